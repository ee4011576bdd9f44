/*
 * Builds a modal QMessageBox from a Message_Box_Request and maps the button clicked back to a
 * Box_Answer.
 */
#include "common/message_box.h"

#include <QMessageBox>

namespace quelta {

Box_Answer Qt_Message_Boxes::Ask(const Message_Box_Request& box) {
  QMessageBox::Icon icon = box.icon == Box_Icon::Critical   ? QMessageBox::Critical
                           : box.icon == Box_Icon::Question ? QMessageBox::Question
                                                            : QMessageBox::Information;
  QMessageBox::StandardButtons buttons =
      box.buttons == Box_Buttons::Yes_No ? QMessageBox::Yes | QMessageBox::No : QMessageBox::Ok;
  QMessageBox message(icon, QString::fromStdString(box.title), QString::fromStdString(box.text), buttons);
  message.setObjectName("MsgBox");
  // With plain text format, markup-like characters in a message are shown as typed and not
  // rendered as rich text.
  message.setTextFormat(Qt::PlainText);
  message.setWindowFlag(Qt::WindowStaysOnTopHint);
  const int answer = message.exec();
  // An Ok box answers Ok however it was closed; a Yes/No box closed any way other than Yes counts
  // as No.
  if (box.buttons == Box_Buttons::Ok) return Box_Answer::Ok;
  return answer == QMessageBox::Yes ? Box_Answer::Yes : Box_Answer::No;
}

}  // namespace quelta
