// frmDownTmp: the progress window of a download batch, in the lower right corner. It is the
// batch's progress view; its close buttons only hide it, the tray shows it again.
#pragma once
#include <QTimer>
#include <string>

#include "common/skin_window.h"
#include "download/progress_view.h"
#include "common/program_context.h"

class QLabel;
class QPushButton;

namespace quelta {

class Progress_Picture;

class Agent_Shell;
struct Agent_State;

class Frm_Down_Tmp : public Skin_Window, public Progress_View {
  Q_OBJECT
 public:
  Frm_Down_Tmp(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell);

  void Label_Set(const std::string& text) override;
  void Title_Set(const std::string& text) override;
  void Down_Pro_Set(const std::string& text) override;
  void Close_Caption_Set(const std::string& text) override;
  void Percent_Set(const std::string& text) override;
  void Down_Size_Set(const std::string& text) override;
  void Progress_Set(int64_t done, int64_t total) override;
  void Bar_Visible_Set(bool visible) override;
  void Show() override;
  void Close() override;
  bool Is_Visible() const override;
  std::string Caption() const override;
  void Message_Box(const std::string& text, const std::string& title) override;

  // The lower right corner of the screen's usable area, 120 twips in.
  QPoint Corner_Place() const;
  // The close buttons: the window goes, the batch goes on.
  void Close_Clicked();

  static constexpr int kBarFullWidth = 399;  // pixels of Pic_PicPrg at 100 %

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  QLabel* Text(const char* name) const;
  Agent_State& agent_;
  Agent_Shell& shell_;
  Progress_Picture* bar_ = nullptr;
  QPushButton* cancel_ = nullptr;
  QTimer timer1_;
};

}  // namespace quelta
