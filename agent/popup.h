// msgShow: the popup that slides up at the lower right, above the task bar, to say that
// updates are available or that downloads are complete.
#pragma once
#include <QTimer>
#include <string>

#include "agent/agent_context.h"
#include "common/skin_window.h"

namespace quelta {

class Msg_Show : public Skin_Window {
  Q_OBJECT
 public:
  explicit Msg_Show(Agent_Context& context);

  // Fills the message for the kind and shows the popup.
  void Show_Kind(Popup_Kind kind);
  // The top the slide ends at, and where the popup starts, in global pixels.
  QPoint Final_Place() const;
  QPoint Start_Place() const;
  void Slide_Tick();

  void Close_Clicked();
  // Hides the popup and lets it go; a later Popup_Show loads a new one.
  void Unload();
  bool Unloaded() const { return unloaded_; }
  void Message_Clicked();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  Agent_Context& context_;
  QTimer slide_;
  int offset_ = 0;
  bool unloaded_ = false;
};

// What the popup's close mark and its message do, wherever the message was shown (the popup
// or a desktop notification): put off to the tray, or taken now.
void Popup_Dismissed(Agent_Context& context);
void Popup_Taken(Agent_Context& context);

}  // namespace quelta
