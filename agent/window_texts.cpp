/*
 * Fills the agent's windows with texts from the message table by control name, and for the install
 * prompt also sizes and stacks its note lines. Each setter hands a list of name-key pairs to
 * Set_Texts. Start_Texts_Set then sizes labels from the new texts, so it must run after them,
 * widens Image4 from the heading, and lays the notes out top to bottom.
 */
#include "agent/window_texts.h"

#include <QLabel>
#include <QWidget>
#include <utility>

#include "common/messages.h"
#include "common/skin_window.h"

namespace quelta {
namespace {

using Texts = std::initializer_list<std::pair<const char*, Msg_Key>>;

// Control name to message key; a control the window lacks is passed over.
void Set_Texts(const Program_Context& ctx, QWidget& window, Texts texts) {
  // findChild searches the whole widget tree for the first QLabel of that object name; a name that
  // is missing or names a non-label is skipped.
  for (auto [control, key] : texts)
    if (auto* label = window.findChild<QLabel*>(control))
      label->setText(QString::fromStdString(Msg_Text(ctx, key)));
}

}  // namespace

void Down_Texts_Set(const Program_Context& ctx, QWidget& w) {
  Set_Texts(ctx, w,
            {{"Label2", msg::desc68},
             {"lbl_AllS", msg::desc62},
             {"lbl_AllC", msg::desc63},
             {"lbl_Start", msg::butt4}});
}

void Detail_Texts_Set(const Program_Context& ctx, QWidget& w) {
  Set_Texts(ctx, w,
            {{"Label1", msg::desc8},
             {"lbl_AllS", msg::desc62},
             {"lbl_AllC", msg::desc63},
             {"lbl_Start", msg::butt3}});
}

void Start_Texts_Set(const Program_Context& ctx, QWidget& w) {
  Set_Texts(ctx, w,
            {{"Label1", msg::desc8},
             {"Label2", msg::desc9},
             {"Label9", msg::desc10},
             {"Label4", msg::desc10_1},
             {"Label5", msg::desc10_2},
             {"Label6", msg::desc86},
             {"Label7", msg::desc10_3},
             {"Label8", msg::desc10_4},
             {"lbl_Det", msg::butt5},
             {"lbl_OK", msg::butt3}});

  // Labels the window sizes to their text ("autoSize"): the heading takes its text's width;
  // each note keeps its width and takes the height its wrapped text needs.
  auto sized = [&w](const char* name) {
    auto* label = w.findChild<QLabel*>(name);
    // Only labels flagged autoSize are resized; the others keep their designed size.
    return label && label->property("autoSize").toBool() ? label : nullptr;
  };
  if (auto* heading = sized("Label9")) heading->adjustSize();
  for (const char* name : {"Label4", "Label5", "Label6", "Label7", "Label8"})
    if (auto* note = sized(name)) note->setFixedHeight(note->heightForWidth(note->width()));

  QWidget* image4 = w.findChild<QWidget*>("Image4");
  QWidget* label9 = w.findChild<QWidget*>("Label9");
  // Uses the heading's width after adjustSize, so this must follow it.
  if (image4 && label9) image4->resize(label9->width() + Px(150), image4->height());

  const int gap = Px(Note_Line_Gap(ctx.language));
  int top = Px(1560);
  const char* lines[] = {"Label4", "Label5", "Label6", "Label7", "Label8"};
  for (int i = 0; i < 5; ++i) {
    QWidget* line = w.findChild<QWidget*>(lines[i]);
    if (!line) continue;
    line->move(line->x(), top);
    // Bullets are named Shape1..Shape5 in the order of the lines and sit Px(30) below their note's
    // top.
    if (QWidget* bullet = w.findChild<QWidget*>(QString("Shape%1").arg(i + 1)))
      bullet->move(bullet->x(), top + Px(30));
    top += line->height() + gap;
  }
}

void Updating_Texts_Set(const Program_Context& ctx, QWidget& w) {
  Set_Texts(ctx, w, {{"Label1", msg::desc12}, {"Label2", msg::desc13}});
}

void End_Texts_Set(const Program_Context& ctx, QWidget& w) {
  Set_Texts(ctx, w, {{"Label1", msg::desc14}, {"Label2", msg::desc15}, {"lbl_OK", msg::butt1}});
}

}  // namespace quelta
