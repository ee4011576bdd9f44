// frmMain of the consent dialog: the notice about sending the computer's configuration with
// failure reports, the two answers with their option marks, and OK. It loads hidden and
// shows itself once the notice is in.
#pragma once
#include <QTimer>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/skin_window.h"
#include "common/messages.h"
#include "common/program_context.h"

namespace quelta {

class Consent_Window : public Skin_Window {
  Q_OBJECT
 public:
  // answer receives what is to be recorded in info_ok: "1" or "0". It is called once.
  explicit Consent_Window(Program_Context& ctx, std::function<void(const std::string&)> answer);

  // Where the heading goes, in pixels: a few languages draw it higher.
  static QPoint Heading_Place(Language lang);

  // Timer1's one tick: the texts, then the notice and the window; without a notice file
  // "0" at once, unseen, with a line in the activity log.
  void Notice_Show();
  // The first or the second answer; both option marks follow.
  void Choice_Set(bool first);
  bool First_Chosen() const { return first_chosen_; }
  // OK: the chosen answer.
  void Ok_Clicked();
  QTimer& Timer1() { return timer1_; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Answer(const std::string& value);

  std::function<void(const std::string&)> answer_;
  bool answered_ = false;
  bool first_chosen_ = true;
  QLabel* first_mark_ = nullptr;   // Image6
  QLabel* second_mark_ = nullptr;  // Image7
  // The marks and texts of the answers, each with whether it is the first answer's.
  std::vector<std::pair<QWidget*, bool>> choices_;
  QTimer timer1_;
};

}  // namespace quelta
