// The catalogue query: asks the server which firmware exists for the drives' models and
// saves the reply's text as norrid.dat in the install folder.
#pragma once
#include <QObject>
#include <string>

#include "common/program_context.h"
#include "common/os_info.h"

namespace quelta {

struct Drive_Inventory;
struct Page_Fetch;
class Page_Text_Job;

// This PC's number 0..99 for staged releases, [userinfo] bucket: drawn once, uniformly from
// the system's random source, and kept in the settings file for good; a stored value that is
// not a whole number 0..99 is drawn again.
int Pc_Bucket(const Program_Context& ctx);

// True when the text begins with a catalogue record ("model=", any case).
bool Reply_Is_Catalog(const std::string& text);

// Sends get_model.asp with the five drive models, the OS code and the PC's bucket. A reply that does not
// begin with a record is asked for once more, and that second reply is saved whatever it
// holds. Each request waits at most kPageTimeoutMs; one that runs out counts as empty.
// finished comes once, from the event loop, after the reply is saved; a cancelled query
// saves nothing and does not finish.
class Model_Query_Job : public QObject {
  Q_OBJECT
 public:
  Model_Query_Job(const Program_Context& ctx, const std::string& site_address, Os_Code os_code,
                  const Drive_Inventory& inventory, QObject* parent = nullptr);
  void Start();
  void Cancel();
  // After finished: why the saved reply is no answer of the catalogue, "" when it is one
  // (records, or none for these models): the request failed or was refused, or the server
  // sent some other page.
  const std::string& Failure() const { return failure_; }
  // After finished: the reply failed its signature check ("signature refused = ..." in
  // Failure()), so norrid.dat was left as it was.
  bool Refused() const { return refused_; }

 signals:
  void finished();

 private:
  const Program_Context& ctx_;
  void Ask();
  void Answered(const Page_Fetch& page);

  std::string url_;
  int asked_ = 0;
  Page_Text_Job* page_ = nullptr;
  std::string failure_;
  bool refused_ = false;
};

// Replaces the file (read-only or not) with the text followed by CR LF.
bool Write_File(const Program_Context& ctx, const std::string& path, const std::string& text);

}  // namespace quelta
