/*
 * Builds the install prompt and runs its disc check as a chain of timed steps. The constructor
 * lays out the skin pictures, the notes with their bullets and the picture buttons, then arms
 * Timer1, whose tick runs Disc_Check. The check goes Check_Pass (close trays), Check_Look (list
 * drives holding a disc, show a box), Check_Look_Again (open their trays), then Check_Pass again,
 * until no drive holds a disc or a fourth look refuses. Every delayed step goes through After, so
 * none runs once Unload has begun. Install, Detail, Exit and a close after the check all end in
 * Unload.
 */
#include "install/frm_update_start.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPushButton>

#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/activity_log.h"
#include "common/messages.h"
#include "common/settings.h"
#include "common/skin_pictures.h"
#include "discovery/drive_inventory.h"
#include "install/install_boxes.h"
#include "platform/optical.h"

namespace quelta {
namespace {

constexpr int kWidth = 9405, kHeight = 5745;  // twips

// Under these languages Button_Label_Place gets the small flag for both picture buttons.
bool Small_Button_Text(Language lang) {
  return lang == Language::Ptg || lang == Language::Plk || lang == Language::Ita;
}

// The systems whose drives need a long rest after a tray move.
bool Slow_Tray_System(Os_Code os) {
  return os == Os_Code::Os_98SE || os == Os_Code::Os_ME || os == Os_Code::Not_Supported;
}

// Splits the busy list on commas, trims each path, skips empty ones and moves each tray in list
// order. Only trays that did not move are recorded. Example: busy "a, b" with b locked gives
// locked "b" and failed "".
Tray_Moves Trays(const std::string& busy, bool open) {
  Tray_Moves moves;
  // The separator goes only between entries, so one drive gives "a" and two give "a, b".
  auto add = [](std::string& list, const std::string& path) { list += (list.empty() ? "" : ", ") + path; };
  for (const std::string& entry : Split(busy, ',')) {
    const std::string path = Trim(entry);
    if (path.empty()) continue;
    const platform::Tray_Move move =
        open ? platform::Optical_Tray_Open(path) : platform::Optical_Tray_Close(path);
    if (move == platform::Tray_Move::Locked) add(moves.locked, path);
    if (move == platform::Tray_Move::Failed) add(moves.failed, path);
  }
  return moves;
}

}  // namespace

Tray_Moves CD_All_Open(const std::string& busy) { return Trays(busy, true); }
Tray_Moves CD_All_Close(const std::string& busy) { return Trays(busy, false); }

Frm_Update_Start::Frm_Update_Start(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell,
                                   Disc_Check_Timing timing)
    : Skin_Window(ctx, "frmUpdate_Start"), agent_(agent), shell_(shell), timing_(timing) {
  Accessible_Role_Set(QAccessible::AlertMessage);  // it comes up asking to install
  Skin_Background(skin::kInssBack, kWidth, kHeight);
  const bool def = Ctx().Skin_Is_Def();
  // Pictures are drag areas, as the background is.
  Add_Picture("img_Left", def ? std::string() : skin::kInssLeft, {skin::kInssLeftLeft, skin::kInssLeftTop});
  Add_Overlay("img_Plus", skin::kInssTop, {skin::kPlusLeft, skin::kPlusTop});
  Add_Picture("Image2", skin::kNotesPanel, {Px(2790), Px(1320)});

  QLabel* title_label = Add_Title("lbl_Title", QRect(60, 8, 500, 20));

  QLabel* label1 = Add_Label("Label1", Twips_Rect(2760, 900, 6135, 255), 9, true, ink::kBlue);
  QLabel* label2 = Add_Label("Label2", Twips_Rect(2760, 1155, 6135, 255), 9);
  label2->hide();  // the design keeps desc9 out of sight; the notes say it all
  QLabel* head = Add_Picture("Image4", skin::kNoteHead, {Px(2940), Px(1215)});
  head->setScaledContents(true);
  QLabel* label9 = Add_Label("Label9", Twips_Rect(3000, 1230, 4000, 255), 9, true, ink::kRed);
  label9->setProperty("autoSize", true);
  std::vector<QWidget*> texts{title_label, label1, label2, label9};
  // Each note sits 400 twips below the last, and its bullet 30 twips below the note's top. For i =
  // 4 that is Label8 at 3160 and Shape5 at 3190.
  for (int i = 0; i < 5; ++i) {
    QLabel* note = Add_Label("Label" + std::to_string(4 + i), Twips_Rect(3120, 1560 + i * 400, 5625, 255), 9,
                             false, ink::kRed);
    note->setWordWrap(true);
    note->setProperty("autoSize", true);
    texts.push_back(note);
    auto* bullet = new QLabel(this);
    bullet->setObjectName(QString("Shape%1").arg(i + 1));
    bullet->setGeometry(Twips_Rect(2880, 1590 + i * 400, 135, 135));
    bullet->setStyleSheet("QLabel { background: #FF0000; border: 1px solid #0000FF; border-radius: 4px; }");
  }

  const bool small = Small_Button_Text(Ctx().language);
  // Returns the label so it joins texts and gets the language font.
  auto place = [&](Button b) {
    Button_Label_Place(b, small);
    return b.label;
  };
  texts.push_back(place(Add_Button("img_Det", "lbl_Det", Twips_Rect(5940, 4845, 1260, 405), skin::kButtonFace,
                                   skin::kButtonHover, [this] { Detail_Clicked(); })));
  texts.push_back(place(Add_Button("img_OK", "lbl_OK", Twips_Rect(7425, 4845, 1260, 405), skin::kButtonFace,
                                   skin::kButtonHover, [this] { Install_Clicked(); })));
  // Both the push buttons and the picture buttons call the same handlers. Buttons_Enable acts only
  // on the push buttons.
  detail_ = new QPushButton("Detail", this);
  detail_->setObjectName("cmd_detail");
  detail_->setGeometry(Twips_Rect(6240, 6960, 1200, 360));  // below the visible area
  install_ = new QPushButton("Install", this);
  install_->setObjectName("cmdinstall");
  install_->setGeometry(Twips_Rect(7560, 6960, 1200, 360));
  connect(detail_, &QPushButton::clicked, this, [this] { Detail_Clicked(); });
  connect(install_, &QPushButton::clicked, this, [this] { Install_Clicked(); });
  Key_Picture(detail_, findChild<QLabel*>("img_Det"));
  Key_Picture(install_, findChild<QLabel*>("img_OK"));
  Add_Exit(Twips_Rect(8940, 180, 255, 240), [this] { Exit_Clicked(); });
  Apply_Language_Font(texts);

  // Timer1 fires once after 50 ms. The window is shown only then, in Disc_Check.
  Centre_On_Screen();
  Set_Topmost(true);
  timer1_.setObjectName("Timer1");
  timer1_.setParent(this);
  timer1_.setSingleShot(true);
  timer1_.setInterval(50);
  connect(&timer1_, &QTimer::timeout, this, &Frm_Update_Start::Disc_Check);
  timer1_.start();
}

void Frm_Update_Start::Buttons_Enable(bool enabled) {
  install_->setEnabled(enabled);
  detail_->setEnabled(enabled);
}

void Frm_Update_Start::After(int ms, std::function<void()> step) {
  // A box the check put up may have let the prompt go meanwhile.
  steps_.After(ms, [this, step = std::move(step)] {
    if (!unloading_) step();
  });
}

void Frm_Update_Start::Disc_Check() {
  timer1_.stop();
  // A second tick or call during a running check would start a second chain. checking_ stops it
  // until Check_Done or the refusal clears the flag.
  if (checking_) return;
  checking_ = true;
  Set_Topmost(false);
  // The text of Label1 and Label2 is announced, one line each, even though Label2 is hidden.
  QString said;
  for (const char* name : {"Label1", "Label2"})
    if (auto* label = findChild<QLabel*>(name)) said += label->text() + "\n";
  Announce(said.trimmed());
  show();
  Snapshot();
  // With busy_ empty, the first Check_Pass closes no tray, because CD_All_Close of "" moves
  // nothing.
  attempts_ = 0;
  busy_.clear();
  After(100, [this] { Check_Pass(true); });
}

void Frm_Update_Start::Check_Pass(bool first) {
  Trays_Told(CD_All_Close(busy_), "closed");
  // The extra pause comes only after trays have moved, so the first pass never waits.
  if (!first && Slow_Tray_System(agent_.os_code))
    return After(timing_.old_system_extra_ms, [this] { Check_Look(); });
  Check_Look();
}

void Frm_Update_Start::Check_Look() {
  busy_ = CD_Ready_List();
  if (busy_.empty()) return Check_Done();
  unsetCursor();
  Buttons_Enable(false);
  // The first three looks that find a disc each show a box. The fourth refuses. With the default
  // timing a round is the box, 1000 ms, a look again, 5000 ms with trays open, the close, a
  // further 15000 ms on slow systems, then the next look.
  if (++attempts_ > 3) {
    checking_ = false;
    // checking_ is cleared first. Refuse unloads, and disc_checked still fires because deleteLater
    // only deletes once control is back in the event loop.
    Refuse();
    emit disc_checked();
    return;
  }
  shell_.Message_Box(
      {Msg_Text(Ctx(), msg::desc73) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc72_0) + " : " + busy_,
       windowTitle().toStdString(), Box_Icon::Information, Box_Buttons::Ok});
  // The wait starts once Message_Box returns.
  After(timing_.after_box_ms, [this] { Check_Look_Again(); });
}

void Frm_Update_Start::Check_Look_Again() {
  busy_ = CD_Ready_List();
  // If the user took every disc out while the box was up, the check ends here and no tray moves.
  if (busy_.empty()) return Check_Done();
  setCursor(Qt::WaitCursor);
  // The trays stay open for trays_open_ms. Check_Pass(false) then closes the same drives, which
  // busy_ still lists.
  Trays_Told(CD_All_Open(busy_), "opened");
  After(timing_.trays_open_ms, [this] { Check_Pass(false); });
}

void Frm_Update_Start::Trays_Told(const Tray_Moves& moves, const char* done) {
  // Failed moves are only logged. Locked drives are logged and also shown to the user in a box.
  if (!moves.failed.empty()) Log_Write(Ctx(), std::string("tray = not ") + done + ": " + moves.failed);
  if (moves.locked.empty()) return;
  // Never taken for an open tray: the user learns why the disc stays in.
  Log_Write(Ctx(), "tray = locked, a disc in use: " + moves.locked);
  shell_.Message_Box(
      {Msg_Text(Ctx(), msg::desc314) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc72_0) + " : " + moves.locked,
       windowTitle().toStdString(), Box_Icon::Information, Box_Buttons::Ok});
}

void Frm_Update_Start::Check_Done() {
  unsetCursor();
  Buttons_Enable(true);
  // The push buttons are shown here, only after a passed check. Focus goes to Install only while
  // it is enabled.
  install_->show();
  detail_->show();
  // ready_ is what lets closeEvent unload the window.
  ready_ = true;
  checking_ = false;
  if (install_->isEnabled()) install_->setFocus();
  emit disc_checked();
}

void Frm_Update_Start::Refuse() {
  shell_.Message_Box(Disc_Refusal_Box(Ctx(), windowTitle().toStdString()));
  Unload(true);
}

void Frm_Update_Start::Install_Clicked() {
  if (unloading_) return;
  // The drives are looked at again on the click itself, so a disc put in after the check still
  // refuses.
  if (!CD_Ready_List().empty()) return Refuse();
  agent_.pending_tray_action = Tray_Action::None;
  Unload(false);
  shell_.Open_Updating();
}

void Frm_Update_Start::Detail_Clicked() {
  if (unloading_) return;
  Unload(false);
  shell_.Open_Detail();
}

void Frm_Update_Start::Exit_Clicked() {
  if (!unloading_) Unload(true);
}

void Frm_Update_Start::Unload(bool dismissed) {
  // A disc check still going stops here: its trays stay as they are.
  unloading_ = true;
  steps_.Stop();
  hide();
  agent_.dismissed = dismissed;
  shell_.Tray_Refresh();
  deleteLater();
}

void Frm_Update_Start::closeEvent(QCloseEvent* event) {
  // From the system menu: only once the disc check is done.
  if (unloading_) return event->accept();
  // Before the check is done the close is ignored. After it, Qt's close is ignored and Unload
  // hides and deletes the window instead.
  if (!ready_) return event->ignore();
  event->ignore();
  Unload(true);
}

}  // namespace quelta
