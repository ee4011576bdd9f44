// The site address (the update server's base address), and the fetch that probes the
// server and brings the self-update version file.
#pragma once
#include <QFile>
#include <QObject>
#include <string>

#include "common/program_context.h"

namespace quelta {

class Http_Transfer;
namespace platform {
class Event_Flag;
}

inline constexpr const char* kServerFileName = "server.dat";
inline constexpr const char* kVersionFileName = "filever.dat";

// Copies the first line of server.dat (install folder), trimmed, into [userinfo] sitename.
// A missing or empty file keeps the stored address.
void Site_Load(const Program_Context& ctx);

// What a fetch should do besides asking: only probe, or also save the version file.
enum class Fetch_Mode { Probe, Save_Version };

struct Url_Fetch_Result {
  bool ok = false;       // the server answered status 200
  bool stopped = false;  // the stop flag, set from outside, or Cancel ended the fetch
};

// One GET of url with the transfer, driven by its signals. Save_Version also saves the
// body as filever.dat in the work folder, only when Content-Length is present and not
// 0; a body that does not arrive whole, or larger than a version file can be, is not kept,
// nor is an unsigned one where it must be signed. Every wait is bounded by the transfer's
// idle limit (30 s without data).
class Url_Fetch_Job : public QObject {
  Q_OBJECT
 public:
  Url_Fetch_Job(const Program_Context& ctx, std::string url, Http_Transfer& transfer, Fetch_Mode mode,
                QObject* parent = nullptr);

  // The fetch clears this flag at its start and sets it at its end; a raise of it from
  // outside meanwhile ends the fetch as Cancel does. Before Start.
  void Stop_Flag_Set(platform::Event_Flag* stop) { stop_ = stop; }
  void Start();
  void Cancel();

 signals:
  // Exactly once per Start, always from the event loop.
  void finished(Url_Fetch_Result result);

 private:
  void Answered();
  void Body_Read();
  void Body_End();
  void Finish();

  enum class State { Idle, Headers, Body, Done };
  const Program_Context& ctx_;
  const std::string url_;
  Http_Transfer& transfer_;
  const Fetch_Mode mode_;
  platform::Event_Flag* stop_ = nullptr;
  State state_ = State::Idle;
  bool cancelled_ = false;
  Url_Fetch_Result result_;
  QFile file_;
  std::string path_;
};

}  // namespace quelta
