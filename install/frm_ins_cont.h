// frmInsCont: the install history, one table row per installation, in a browser control.
// It only shows; every opening reads the history again.
#pragma once
#include <QTimer>

#include "common/skin_window.h"
#include "common/program_context.h"

class QTextBrowser;

namespace quelta {

class Frm_Ins_Cont : public Skin_Window {
  Q_OBJECT
 public:
  Frm_Ins_Cont(Program_Context& ctx);

  // Timer1's one tick: the page, then the window.
  void Page_Show();
  void Ok_Clicked();

  QTimer& Timer1() { return timer1_; }
  QTextBrowser* Web_Result() const { return web_; }

 private:
  QTextBrowser* web_ = nullptr;
  QTimer timer1_;
};

}  // namespace quelta
