// frmMain of the self-updater: the log of its steps, the new version, the file being
// fetched, the amounts received and the bar. Hidden until files are replaced.
#pragma once
#include <string>

#include "common/skin_window.h"
#include "download/progress_view.h"
#include "common/program_context.h"

class QPlainTextEdit;

namespace quelta {

class Progress_Picture;

class Download_Shell;

class Frm_Main : public Skin_Window, public Progress_View {
  Q_OBJECT
 public:
  // The bar's width at 100 %, in pixels.
  static constexpr int kBarFullWidth = 399;

  explicit Frm_Main(Program_Context& ctx, Download_Shell& shell);

  // One more line of the log: a line break, a blank and the text; the last line stays in view.
  void Log_Append(const std::string& text);
  void Log_Set(const std::string& text);
  std::string Log() const;
  void Version_Set(const std::string& text);       // Label4
  void File_Caption_Set(const std::string& text);  // Label5

  // Progress_View: the counters drive the percent, the amounts and the bar.
  void Label_Set(const std::string&) override {}
  void Title_Set(const std::string&) override {}
  void Down_Pro_Set(const std::string& text) override;
  void Close_Caption_Set(const std::string&) override {}
  void Percent_Set(const std::string&) override {}
  // The window writes the amounts itself, in its own size texts, from Progress_Set.
  void Down_Size_Set(const std::string&) override {}
  void Progress_Set(int64_t done, int64_t total) override;
  void Bar_Visible_Set(bool visible) override;
  void Show() override;
  void Close() override;
  bool Is_Visible() const override { return isVisible(); }
  std::string Caption() const override { return windowTitle().toStdString(); }
  void Message_Box(const std::string& text, const std::string& title) override;

 signals:
  // The close mark was clicked or the window was asked to close: the run is to stop. The
  // window stays until the run hides it.
  void close_requested();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  Download_Shell& shell_;
  QPlainTextEdit* log_ = nullptr;
  Progress_Picture* bar_ = nullptr;
};

}  // namespace quelta
