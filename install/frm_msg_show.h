// frmMsgShow: the question before each drive's installation. Modal; Yes answers 1, No and
// the close mark answer 0, and so does closing it any other way.
#pragma once
#include <QEventLoop>
#include <string>

#include "common/message_box.h"
#include "common/skin_window.h"
#include "common/program_context.h"

namespace quelta {

class Frm_Msg_Show : public Skin_Window {
  Q_OBJECT
 public:
  explicit Frm_Msg_Show(Program_Context& ctx, const Drive_Question& question);

  // Shows the window and waits, events running, until it is answered; 1 Yes, 0 No.
  int Ask();
  void Yes_Clicked();
  void No_Clicked();
  int Answer() const { return answer_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Answer_With(int answer);
  int answer_ = 0;
  QEventLoop* waiting_ = nullptr;
};

}  // namespace quelta
