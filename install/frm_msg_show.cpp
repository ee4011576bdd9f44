/*
 * Builds the per-drive install question and runs it as a blocking dialog. Ask shows the window
 * application-modal and spins a local QEventLoop. The loop ends when Answer_With records 1 or 0,
 * hides the window and quits it. The picture buttons, the key buttons Command1 and Command2, the
 * exit mark and a close event all lead to Answer_With, so every way out ends the wait.
 */
#include "install/frm_msg_show.h"

#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "common/messages.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

constexpr int kWidth = 7500, kHeight = 4905;  // twips

}  // namespace

Frm_Msg_Show::Frm_Msg_Show(Program_Context& ctx, const Drive_Question& q) : Skin_Window(ctx, "frmMsgShow") {
  Accessible_Role_Set(QAccessible::AlertMessage);  // it comes up asking about the drive
  Skin_Background(skin::kDownload, kWidth, kHeight);
  // Pictures are drag areas, as the background is.
  Add_Overlay("img_Plus", skin::kDownPlus, {skin::kPlusLeft, skin::kPlusTop});
  Add_Picture("Image1", skin::kQuestionPanel, {Px(600), Px(2850)});
  Add_Picture("Image2", skin::kAnswerPanel, {Px(2100), Px(3900)});
  QLabel* title_label = Add_Title("lbl_TitleD", QRect(60, 8, 390, 20));

  QLabel* label1 = Add_Label("Label1", Twips_Rect(2040, 1155, 4800, 255), 9, true, ink::kPurple);
  // The counter reads index / run_count; for example, 2 and 3 give "( 2 / 3 )".
  label1->setText(QString::fromStdString(Msg_Text(Ctx(), msg::desc12) + " ... ( " + std::to_string(q.index) +
                                         " / " + std::to_string(q.run_count) + " )"));
  label1->adjustSize();
  QLabel* label2 = Add_Label("Label2", Twips_Rect(840, 2160, 6015, 615), 9, true, ink::kBlue);
  label2->setWordWrap(true);
  label2->setTextFormat(Qt::PlainText);  // the model comes from the drive
  label2->setText(QString::fromStdString("'" + q.model + "' " + Msg_Text(Ctx(), msg::desc34)));
  QLabel* label3 = Add_Label("Label3", Twips_Rect(840, 2880, 6135, 735), 9);
  label3->setWordWrap(true);
  label3->setText(QString::fromStdString(Msg_Text(Ctx(), msg::desc33)));
  QLabel* label4 = Add_Label("Label4", QRect(40, 400, 200, 20));  // below the visible area
  label4->setText("");

  Button yes = Add_Button("img_OK", "lbl_OK", Twips_Rect(2250, 3990, 1380, 405), skin::kYesNoFace,
                          skin::kYesNoHover, [this] { Yes_Clicked(); });
  Button no = Add_Button("img_NO", "lbl_NO", Twips_Rect(3855, 3990, 1380, 405), skin::kYesNoFace,
                         skin::kYesNoHover, [this] { No_Clicked(); });
  yes.label->setText(QString::fromStdString(Msg_Text(Ctx(), msg::butt7)));
  no.label->setText(QString::fromStdString(Msg_Text(Ctx(), msg::butt8)));
  // Negative coordinates place the key buttons outside the window; they are wired to the same
  // handlers as the Yes and No pictures.
  QPushButton* command1 = Add_Key_Button("Command1", "Yes", QRect(-300, -300, 80, 24));
  QPushButton* command2 = Add_Key_Button("Command2", "No", QRect(-210, -300, 80, 24));
  connect(command1, &QPushButton::clicked, this, [this] { Yes_Clicked(); });
  connect(command2, &QPushButton::clicked, this, [this] { No_Clicked(); });
  Key_Picture(command1, yes.image);
  Key_Picture(command2, no.image);
  Add_Exit(Twips_Rect(6945, 180, 255, 240), [this] { No_Clicked(); });
  Apply_Language_Font({title_label, label1, label2, label3, label4, yes.label, no.label});

  Centre_On_Screen();
}

int Frm_Msg_Show::Ask() {
  // Reset so an answer from an earlier Ask cannot carry over.
  answer_ = 0;
  setWindowModality(Qt::ApplicationModal);
  // The labels are found by the object names set in the constructor; if they were renamed, this
  // lookup would give a null pointer.
  Announce(findChild<QLabel*>("Label2")->text() + "\n" + findChild<QLabel*>("Label3")->text());
  show();
  raise();
  activateWindow();
  // The question starts on the answer that installs nothing.
  findChild<QWidget*>("img_NO")->setFocus();
  Snapshot();
  QEventLoop loop;
  // waiting_ points at this stack loop only while exec runs; Answer_With quits it through the
  // pointer and leaves loops alone when no Ask is waiting.
  waiting_ = &loop;
  loop.exec();
  waiting_ = nullptr;
  return answer_;
}

void Frm_Msg_Show::Answer_With(int answer) {
  answer_ = answer;
  hide();
  if (waiting_) waiting_->quit();
}

void Frm_Msg_Show::Yes_Clicked() { Answer_With(1); }
void Frm_Msg_Show::No_Clicked() { Answer_With(0); }

void Frm_Msg_Show::closeEvent(QCloseEvent* event) {
  // The close is accepted and counted as No, so the window shuts and a pending Ask returns 0.
  event->accept();
  Answer_With(0);
}

}  // namespace quelta
