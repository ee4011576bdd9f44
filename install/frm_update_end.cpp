/*
 * Builds the installation summary with its labels and list hidden, then a 100 ms single-shot
 * Timer1 runs Show_Summary. Show_Summary scans the results, picks the failure, all-installed or
 * partly-installed layout, shows the window and emits summary_shown. Ok_Clicked is the one way
 * out: the OK picture, its key button, the exit mark and any close event all reach it. It may
 * offer a restart, then clears the current setting, removes the tray icon and ends the agent.
 */
#include "install/frm_update_end.h"

#include <QCloseEvent>
#include <QListWidget>
#include <QPushButton>

#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "platform/process.h"

namespace quelta {
namespace {

constexpr int kWidth = 9405, kHeight = 5745;  // twips

}  // namespace

Frm_Update_End::Frm_Update_End(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell, int run_count)
    : Skin_Window(ctx, "frmUpdate_End"), agent_(agent), shell_(shell), run_count_(run_count) {
  Skin_Background(skin::kInssBack, kWidth, kHeight);
  // With the default skin, img_Left gets an empty picture name.
  const bool def = Ctx().Skin_Is_Def();
  Add_Picture("img_Left", def ? std::string() : skin::kInssLeft, {skin::kInssLeftLeft, skin::kInssLeftTop});
  Add_Overlay("img_Plus", skin::kInssTop, {skin::kPlusLeft, skin::kPlusTop});
  QLabel* title_label = Add_Title("lbl_Title", QRect(60, 8, 500, 20));

  QLabel* label1 = Add_Label("Label1", Twips_Rect(2820, 960, 6015, 375), 9, true);
  label1->setWordWrap(true);
  label1->hide();
  QLabel* label2 = Add_Label("Label2", Twips_Rect(2820, 1440, 6015, 1215), 9);
  label2->setWordWrap(true);
  label2->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label2->setTextFormat(Qt::PlainText);  // it names models from the server
  QLabel* label4 = Add_Label("Label4", Twips_Rect(2820, 2880, 6015, 375), 10, true, ink::kTeal);
  label4->setWordWrap(true);
  label4->hide();
  QLabel* label3 = Add_Label("Label3", Twips_Rect(2820, 3360, 6015, 255), 9);
  label3->hide();
  auto* list1 = new QListWidget(this);
  list1->setObjectName("List1");
  list1->setGeometry(Twips_Rect(2820, 3720, 5895, 645));
  list1->hide();

  Button ok = Add_Button("img_OK", "lbl_OK", Twips_Rect(7425, 4845, 1260, 405), skin::kButtonFace,
                         skin::kButtonHover, [this] { Ok_Clicked(); });
  Button_Label_Place(ok, false);
  QPushButton* key =
      Add_Key_Button("cmdOk", "OK", Twips_Rect(7560, 6960, 1200, 360));  // below the visible area
  Key_Picture(key, ok.image);
  key->setDefault(true);
  connect(key, &QPushButton::clicked, this, [this] { Ok_Clicked(); });
  Add_Exit(Twips_Rect(8940, 180, 255, 240), [this] { Ok_Clicked(); });
  Apply_Language_Font({title_label, label1, label2, label3, label4, list1, ok.label});

  Centre_On_Screen();
  Set_Topmost(true);
  timer1_.setObjectName("Timer1");
  timer1_.setParent(this);
  timer1_.setSingleShot(true);
  timer1_.setInterval(100);
  connect(&timer1_, &QTimer::timeout, this, &Frm_Update_End::Show_Summary);
  timer1_.start();
}

void Frm_Update_End::Show_Summary() {
  timer1_.stop();
  Set_Topmost(false);
  summary_ = Install_Summary{};
  // With run_count_ at 0 no scan runs and the summary stays default-built.
  if (run_count_ > 0) summary_ = Install_Summary_Scan(Ctx());
  auto* label1 = findChild<QLabel*>("Label1");
  auto* label2 = findChild<QLabel*>("Label2");
  auto* label4 = findChild<QLabel*>("Label4");
  // The not-installed list is shown independently of the branch below, so a failed run can show it
  // too.
  if (summary_.not_installed > 0) {
    auto* label3 = findChild<QLabel*>("Label3");
    label3->setText(QString::fromStdString(Msg_Text(Ctx(), msg::desc71)));
    label3->adjustSize();
    label3->show();
    auto* list1 = findChild<QListWidget*>("List1");
    list1->clear();
    for (const std::string& line : summary_.not_installed_lines) list1->addItem(QString::fromStdString(line));
    list1->show();
  }
  label4->hide();
  if (summary_.any_failure) {
    label1->hide();
    label2->setText(QString::fromStdString(
        Msg_Text(Ctx(), msg::desc58) + "\n\n" + Msg_Text(Ctx(), msg::desc202) + "\n\n( " +
        Msg_Text(Ctx(), msg::desc1) + " = " + summary_.failed_models + " )"));
    Label_Colour_Set(label2, ink::kRed);
    // Only Kor adds the Label4 line on failure; label4 was hidden just above, so other languages
    // never show it.
    if (Ctx().language == Language::Kor) {
      label4->setText(QString::fromStdString(Msg_Text(Ctx(), msg::desc201)));
      label4->show();
    }
  } else if (summary_.not_installed == 0) {
    label1->show();
    Label_Colour_Set(label2, ink::kBlue);
  } else {
    label1->hide();
    label2->hide();
  }
  show();
  Snapshot();
  emit summary_shown();
}

void Frm_Update_End::Ok_Clicked() {
  // closing_ makes any later call return at once, for example a close event that arrives while the
  // restart question is open.
  if (closing_) return;
  closing_ = true;
  if (Restart_Question_Due(summary_)) {
    const Box_Answer answer =
        shell_.Message_Box({Msg_Text(Ctx(), msg::desc77) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc78),
                            windowTitle().toStdString(), Box_Icon::Question, Box_Buttons::Yes_No});
    // Shutdown is asked for only on Yes; the closing steps below run either way.
    if (answer == Box_Answer::Yes) platform::System_Shutdown();
  }
  hide();
  (void)Setting_Write(Ctx(), setting::userinfo_current, "");
  agent_.download_phase = Download_Phase::None;
  shell_.Tray_Remove();
  deleteLater();
  // The agent ends through its event loop: nothing more here.
  shell_.Agent_End();
}

void Frm_Update_End::closeEvent(QCloseEvent* event) {
  // However the window is closed, the closing steps run.
  event->ignore();
  // Ignoring the event keeps Qt from closing the window itself; Ok_Clicked hides it and
  // deleteLater frees it.
  Ok_Clicked();
}

}  // namespace quelta
