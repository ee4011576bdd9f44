/*
 * Builds frmMain from skin pictures and labels placed in twips and pixels, then wires up its
 * answers. The window stays hidden until Timer1 fires Notice_Show, which fills in the texts and
 * either shows the notice or, when no notice file exists, answers "0" without showing anything.
 * Clicks on the option marks and their texts pass through eventFilter to Choice_Set. OK, the
 * hidden default key button, the close mark and a window-manager close all end in Answer, which
 * passes a value to the callback only the first time.
 */
#include "consent/consent_window.h"

#include <QCloseEvent>
#include <QMouseEvent>
#include <QPushButton>

#include "common/activity_log.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "consent/notice.h"
#include "platform/text.h"

namespace quelta {
namespace {

constexpr int kWidth = 9405, kHeight = 5745;  // twips

QString Text_Of(const Program_Context& ctx, Msg_Key key) {
  return QString::fromStdString(Msg_Text(ctx, key));
}

}  // namespace

QPoint Consent_Window::Heading_Place(Language lang) {
  // The heading is placed at y 72 pixels for Kor, Ptg and Fra and at 78 for every other language;
  // x is 152 in all cases.
  const bool higher = lang == Language::Kor || lang == Language::Ptg || lang == Language::Fra;
  return {152, higher ? 72 : 78};
}

Consent_Window::Consent_Window(Program_Context& ctx, std::function<void(const std::string&)> answer)
    : Skin_Window(ctx, "frmMain"), answer_(std::move(answer)) {
  Skin_Background(skin::kUserBack, kWidth, kHeight);
  // The dialog has one look: its title strip is always there.
  Add_Picture("img_Plus", skin::kConPlus, {skin::kPlusLeft, skin::kPlusTop});
  QLabel* title_label = Add_Title("lbl_Title", Twips_Rect(900, 165, 3195, 240));
  // The close mark records "0", the same as not agreeing.
  Add_Exit(Twips_Rect(8940, 180, 255, 240), [this] { Answer("0"); });

  QLabel* heading = Add_Label("Label1", QRect(Heading_Place(Ctx().language), QSize(Px(6405), Px(435))), 9,
                              true, ink::kPurple);
  heading->setWordWrap(true);
  // The logo lies on the page, behind the notice.
  Add_Picture("img_Quelta", skin::kLogo, {Px(4005), Px(2520)});
  QLabel* notice = Add_Label("lblTxt", Twips_Rect(720, 2040, 7935, 2415), 9);
  notice->setWordWrap(true);
  notice->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  notice->setTextFormat(Qt::PlainText);  // a file's text, never markup

  // The looks of the option marks.
  Hidden_Picture("Image1", skin::kOptionOff);
  Hidden_Picture("Image3", skin::kOptionOn);
  Hidden_Picture("Image4", skin::kOptionOff);
  Hidden_Picture("Image5", skin::kOptionOn);
  first_mark_ = Add_Label("Image6", Twips_Rect(720, 4815, 180, 180));
  second_mark_ = Add_Label("Image7", Twips_Rect(720, 5085, 180, 180));
  QLabel* first_text = Add_Label("Label3", Twips_Rect(960, 4815, 6000, 240), 9);
  QLabel* second_text = Add_Label("Label4", Twips_Rect(960, 5085, 6000, 240), 9);
  // Each mark and its text select the same answer; eventFilter looks the control up in choices_
  // and uses its bool.
  for (auto [control, first] : {std::pair<QWidget*, bool>{first_mark_, true},
                                {first_text, true},
                                {second_mark_, false},
                                {second_text, false}}) {
    control->setCursor(Hand_Cursor());
    control->installEventFilter(this);
    choices_.push_back({control, first});
  }

  Button ok = Add_Button("Image2", "Label2", Twips_Rect(7260, 4860, 1260, 405), skin::kButtonFace,
                         skin::kButtonHover, [this] { Ok_Clicked(); });
  Button_Label_Place(ok, false);
  ok.label->setText(Text_Of(Ctx(), msg::butt1));
  QPushButton* key =
      Add_Key_Button("cmd_Yes", "OK", Twips_Rect(7260, 6000, 1260, 405));  // below the visible area
  Key_Picture(key, ok.image);
  key->setDefault(true);
  connect(key, &QPushButton::clicked, this, [this] { Ok_Clicked(); });
  Apply_Language_Font({heading, notice, key, first_text, second_text, title_label, ok.label});
  // This must come after the hidden pictures and the marks exist, because Choice_Set looks them up
  // by name; it also draws both marks for the starting first answer.
  Choice_Set(true);

  Centre_On_Screen();
  timer1_.setObjectName("Timer1");
  timer1_.setParent(this);
  timer1_.setSingleShot(true);
  // The notice loads 100 ms after Consent_Program::Start starts the timer.
  timer1_.setInterval(100);
  connect(&timer1_, &QTimer::timeout, this, &Consent_Window::Notice_Show);
}

void Consent_Window::Notice_Show() {
  // Stopping the timer keeps a pending tick from running this a second time if it was called
  // directly.
  timer1_.stop();
  findChild<QLabel*>("Label1")->setText(Text_Of(Ctx(), msg::desc82));
  findChild<QLabel*>("Label3")->setText(Text_Of(Ctx(), msg::desc83));
  findChild<QLabel*>("Label4")->setText(Text_Of(Ctx(), msg::desc84));
  const std::string file = Notice_File(Ctx(), Ctx().language);
  if (!File_Exists(file)) {
    // Nothing was shown, so nothing was agreed to: recorded as not agreed, and the log says
    // why, since the user never saw a choice.
    Log_Folder_Make(Ctx());
    // The path is cut to 511 bytes for the log line.
    Log_Write(Ctx(), "consent = not agreed, no notice to show: " + platform::Cut_Utf8(file, 511));
    Answer("0");
    return;
  }
  // A file that exists but cannot be read is still shown, with empty text, because Notice_Read
  // then returns "".
  findChild<QLabel*>("lblTxt")->setText(QString::fromStdString(Notice_Read(file)));
  show();
  raise();
  activateWindow();
  Snapshot();
}

void Consent_Window::Choice_Set(bool first) {
  first_chosen_ = first;
  first_mark_->setPixmap(findChild<QLabel*>(first ? "Image3" : "Image1")->pixmap());
  second_mark_->setPixmap(findChild<QLabel*>(first ? "Image4" : "Image5")->pixmap());
}

void Consent_Window::Ok_Clicked() { Answer(first_chosen_ ? "1" : "0"); }

void Consent_Window::Answer(const std::string& value) {
  // Only the first answer counts: OK, the close mark and a window close can all arrive, and the
  // callback ends the program.
  if (answered_) return;
  answered_ = true;
  answer_(value);
}

bool Consent_Window::eventFilter(QObject* watched, QEvent* event) {
  auto choice =
      std::find_if(choices_.begin(), choices_.end(), [&](const auto& c) { return c.first == watched; });
  // Only the four answer controls are handled here; every other watched object goes to
  // Skin_Window's filter.
  if (choice == choices_.end()) return Skin_Window::eventFilter(watched, event);
  switch (event->type()) {
    // Kept from the window, where a press would start dragging it.
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: return true;
    case QEvent::MouseButtonRelease: {
      auto* me = static_cast<QMouseEvent*>(event);
      // A choice is made only when the left button is released over the control, so pressing and
      // then moving off it chooses nothing.
      if (me->button() == Qt::LeftButton && choice->first->rect().contains(me->position().toPoint()))
        Choice_Set(choice->second);
      return true;
    }
    // Other events, such as paint, still reach the control.
    default: return false;
  }
}

void Consent_Window::closeEvent(QCloseEvent* event) {
  // Closed from outside, by the window manager: as the close mark.
  event->ignore();
  Answer("0");
}

}  // namespace quelta
