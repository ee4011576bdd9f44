// msgShow: the popup that slides up at the lower right, above the task bar, to say that
// updates are available or that downloads are complete.
#pragma once
#include <QTimer>
#include <functional>
#include <string>

#include "common/skin_window.h"

namespace quelta {

class Msg_Show : public Skin_Window {
  Q_OBJECT
 public:
  Msg_Show();

  // Fills the message for the kind ("opt1_msg1" or any other) and shows the popup.
  void Show_Kind(const std::string& kind);
  // The top the slide ends at, and where the popup starts, in global pixels.
  QPoint Final_Place() const;
  QPoint Start_Place() const;
  void Slide_Tick();

  void Close_Clicked();
  // Hides the popup and lets it go; a later Popup_Show loads a new one.
  void Unload();
  void Message_Clicked();

  // Windows a click opens; they come with their own parts of the agent.
  struct Hooks {
    std::function<void()> open_download;  // Down_Texts_Set, then frmDown
    std::function<void()> open_install;   // Start_Texts_Set, then frmUpdate_Start
    std::function<void()> tip_changed;
  };
  static Hooks& Hooks_Of();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QRect Screen_Area() const;
  QTimer slide_;
  int offset_ = 0;
};

// Fills and shows the popup, loading it when needed.
void Popup_Show(const std::string& kind);
// The popup while it is up, else nullptr.
Msg_Show* Popup_Window();

}  // namespace quelta
