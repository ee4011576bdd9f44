/*
 * Frm_Down_Tmp is the batch's progress window, a skinned window with labels for the explanation,
 * package, caption, percent and sizes, and a bar drawn over a track. Setters write text into
 * labels they look up by object name, and Progress_Set sizes the bar from the counters. Show
 * places the window in the bottom-right corner of the screen area above other windows. It then
 * starts Timer1, which 100 ms later makes it topmost again and calls Snapshot. The OK button, the
 * exit and an off-screen cancel button all only hide the window, and so does closing it.
 */
#include "download/frm_down_tmp.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/progress_picture.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

constexpr int kWidth = 7500, kHeight = 4905;  // twips
// The gap in pixels kept from the right and bottom edges of the screen area: 120 twips, converted
// by integer division.
constexpr int kCornerMargin = 120 / kTwipsPerPixel;

// The explanation label's top in twips, passed through Px: 885 for Fra, 990 for Ita, 1065 for any
// other language.
int Label_Top_Twips(Language lang) {
  if (lang == Language::Fra) return 885;
  if (lang == Language::Ita) return 990;
  return 1065;
}

}  // namespace

Frm_Down_Tmp::Frm_Down_Tmp(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell)
    : Skin_Window(ctx, "frmDownTmp"), agent_(agent), shell_(shell) {
  Skin_Background(skin::kDownload, kWidth, kHeight);
  QLabel* plus = Add_Overlay("img_Plus", skin::kDownPlus, {skin::kPlusLeft, skin::kPlusTop});
  QLabel* title_label = Add_Title("lbl_TitleD", QRect(60, 8, 390, 20));

  const Language lang = Ctx().language;
  QLabel* what = Add_Label("lbl_label", QRect(41, Px(Label_Top_Twips(lang)), 418, 36), 9, true, ink::kPurple);
  what->setWordWrap(true);
  QLabel* package = Add_Label("lbl_Title", QRect(41, 120, 418, 18), 9, true);
  QLabel* caption = Add_Label("lbl_downPro", QRect(41, 142, 418, 18));
  // Plain text, so package names and captions are shown as given and are never read as markup.
  for (QLabel* l : {what, package, caption}) l->setTextFormat(Qt::PlainText);

  // The bar's track, so the bar reads as part of a whole.
  auto* track = new QLabel(this);
  track->setObjectName("Pic_Track");
  track->setGeometry(50, 189, 401, 11);
  track->setStyleSheet("QLabel { background: #eef3f6; border: 1px solid #c6d5de; border-radius: 2px; }");
  // The bar starts with no width and hidden; Progress_Set and Bar_Visible_Set change it later.
  bar_ = new Progress_Picture(this);
  bar_->setObjectName("Pic_PicPrg");
  bar_->setPixmap(Skin_Picture(Ctx(), skin::kProgressBar));
  bar_->setScaledContents(false);
  bar_->setGeometry(51, 190, 0, 9);
  bar_->hide();

  QLabel* per = Add_Label("lbl_Per", QRect(51, 206, 120, 18), 9, true);
  per->setText("0 %");
  QLabel* sizes = Add_Label("lbl_Downsize", QRect(230, 206, 220, 18));
  sizes->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

  const bool deu = lang == Language::Deu;
  Button ok = Add_Button("img_OK", "lbl_OK", QRect(208, 272, 84, 27), skin::kButtonFace, skin::kButtonHover,
                         [this] { Close_Clicked(); });
  QFont f = ok.label->font();
  // German gets a 9-point caption moved down by Px(105); every other language gets 10 points and
  // Px(90), below the top of the button image.
  f.setPointSize(deu ? 9 : 10);
  ok.label->setFont(f);
  ok.label->setGeometry(ok.image->geometry().adjusted(0, Px(deu ? 105 : 90), 0, 0));
  ok.label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  // This button shares the OK button's caption through Close_Caption_Set and, like it, only hides
  // the window.
  cancel_ = new QPushButton(this);
  cancel_->setObjectName("cmd_DownCancel");
  cancel_->setGeometry(-300, -300, 80, 24);  // outside the visible area
  connect(cancel_, &QPushButton::clicked, this, [this] { Close_Clicked(); });
  Add_Exit(QRect(463, 12, 17, 16), [this] { Close_Clicked(); });

  Apply_Language_Font({title_label, what, package, caption, per, sizes, ok.label, cancel_});
  Add_Drag_Area(plus);

  // Corner_Place reads width() and height(), so the position follows the window's size at this
  // point.
  move(Corner_Place());
  Set_Topmost(true);
  timer1_.setObjectName("Timer1");
  timer1_.setParent(this);
  timer1_.setSingleShot(true);
  timer1_.setInterval(100);
  // One shot, 100 ms after each Show: the window is made topmost again and Snapshot runs.
  connect(&timer1_, &QTimer::timeout, this, [this] {
    Set_Topmost(true);
    Snapshot();
  });
}

// For example, with a 1920x1040 area at the origin, a 500x327 window and a margin of 8, the
// top-left corner is at (1412, 705).
QPoint Frm_Down_Tmp::Corner_Place() const {
  const QRect area = Screen_Area();
  return {area.x() + area.width() - width() - kCornerMargin,
          area.y() + area.height() - height() - kCornerMargin};
}

QLabel* Frm_Down_Tmp::Text(const char* name) const { return findChild<QLabel*>(name); }

void Frm_Down_Tmp::Label_Set(const std::string& text) {
  Text("lbl_label")->setText(QString::fromStdString(text));
}
void Frm_Down_Tmp::Title_Set(const std::string& text) {
  Text("lbl_Title")->setText(QString::fromStdString(text));
}
void Frm_Down_Tmp::Down_Pro_Set(const std::string& text) {
  Text("lbl_downPro")->setText(QString::fromStdString(text));
}
void Frm_Down_Tmp::Close_Caption_Set(const std::string& text) {
  Text("lbl_OK")->setText(QString::fromStdString(text));
  cancel_->setText(QString::fromStdString(text));
}
void Frm_Down_Tmp::Percent_Set(const std::string& text) {
  Text("lbl_Per")->setText(QString::fromStdString(text));
}
void Frm_Down_Tmp::Down_Size_Set(const std::string& text) {
  Text("lbl_Downsize")->setText(QString::fromStdString(text));
}

// Gives the bar both the percent and a pixel width out of kBarFullWidth, each computed from done
// of total.
void Frm_Down_Tmp::Progress_Set(int64_t done, int64_t total) {
  bar_->Value_Set(Percent_Of(done, total), Bar_Width(done, total, kBarFullWidth));
}

void Frm_Down_Tmp::Bar_Visible_Set(bool visible) { bar_->setVisible(visible); }

// The window is placed again on every Show, so it follows any change in the screen area, and
// Timer1 restarts.
void Frm_Down_Tmp::Show() {
  move(Corner_Place());
  show();
  raise();
  timer1_.start();
}

void Frm_Down_Tmp::Close() { hide(); }

bool Frm_Down_Tmp::Is_Visible() const { return isVisible(); }

std::string Frm_Down_Tmp::Caption() const { return windowTitle().toStdString(); }

void Frm_Down_Tmp::Message_Box(const std::string& text, const std::string& title) {
  shell_.Message_Box({text, title, Box_Icon::Information, Box_Buttons::Ok});
}

void Frm_Down_Tmp::Close_Clicked() { hide(); }

void Frm_Down_Tmp::closeEvent(QCloseEvent* event) {
  // Closing only hides the window; the batch goes on.
  event->ignore();
  hide();
}

}  // namespace quelta
