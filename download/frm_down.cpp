/*
 * Frm_Down is the download window built on List_Frame, which gets its layout from Down_Design and
 * is extended with a skin switch. Timer1_Tick fills the list once, then either shows the window or
 * goes straight to the batch. Start_Clicked saves the previous update list into the agent state
 * and writes the ticked rows to the catalog after a short pause. It then probes the server, and
 * Probed either starts the batch or keeps the window open with a message. starting_ and the
 * unloading mark stop a second start or exit from acting twice.
 */
#include "download/frm_down.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>

#include "common/activity_log.h"
#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/picture_button.h"
#include "common/settings.h"
#include "common/site.h"
#include "common/skin_pictures.h"
#include "discovery/update_list.h"
#include "download/file_down.h"
#include "shell/net_check.h"
#include "common/program_context.h"

namespace quelta {
namespace {

// The full update list is kept this long before the narrowed one is written.
constexpr int kListWritePauseMs = 100;

// Gives 990 for the six listed languages and 1170 for any other, so Fra, for example, gets 1170.
int Explanation_Top(Language lang) {
  for (Language l :
       {Language::Eng, Language::Ptg, Language::Esn, Language::Deu, Language::Plk, Language::Ita})
    if (lang == l) return 990;
  return 1170;
}

// The last field is true only for Ptg, Esn, Plk and Fra; the label top is the only other field
// that depends on the language.
List_Frame::Design Down_Design(const Program_Context& ctx) {
  const Language lang = ctx.language;
  return {"frmDown",
          List_Window::Down,
          "Label2",
          Explanation_Top(lang),
          "cmdStart",
          "Start Download",
          lang == Language::Ptg || lang == Language::Esn || lang == Language::Plk || lang == Language::Fra};
}

}  // namespace

Frm_Down::Frm_Down(Download_Context& down)
    : List_Frame(down.program, Down_Design(down.program)), down_(down) {
  // The key button sits outside the visible area; its click and the picture button's press both
  // lead to Skin_Clicked.
  QPushButton* skin_button = Add_Key_Button("Command1", "Skin", QRect(-130, -300, 80, 24));
  connect(skin_button, &QPushButton::clicked, this, [this] { Skin_Clicked(); });
  // This hidden label only holds the switch picture, which Skin_Pictures_Set copies into img_Skin
  // under a skin other than def.
  auto* skin_picture = new QLabel(this);
  skin_picture->setObjectName("img_Skin_d");
  skin_picture->setPixmap(Skin_Picture(Ctx(), skin::kSkinSwitch));
  skin_picture->hide();
  // A picture button, so the keyboard and a screen reader reach the switch too.
  auto* skin_switch = new Picture_Button(this);
  skin_switch->setObjectName("img_Skin");
  skin_switch->setAccessibleName("Skin");
  connect(skin_switch, &Picture_Button::pressed_by_user, this, [this] { Skin_Clicked(); });
  Key_Picture(skin_button, skin_switch);
  skin_switch->setGeometry(574, 12, 16, 16);
  skin_switch->setCursor(Hand_Cursor());
  // Sends the switch's mouse events through eventFilter, which turns a left click into a skin
  // switch.
  skin_switch->installEventFilter(this);
  // Runs only after img_Skin and img_Skin_d exist, because it looks both up by name.
  Skin_Pictures_Set();
  auto* label3 = new QLabel(this);
  label3->setObjectName("Label3");
  label3->setGeometry(-200, -100, 10, 10);
}

void Frm_Down::Skin_Pictures_Set() {
  const bool def = Ctx().Skin_Is_Def();
  auto* plus = findChild<QLabel*>("img_Plus");
  plus->setPixmap(def ? QPixmap() : Skin_Picture(Ctx(), skin::kConPlus));
  plus->adjustSize();
  findChild<QLabel*>("img_Skin")->setPixmap(def ? QPixmap() : findChild<QLabel*>("img_Skin_d")->pixmap());
}

// With no rows, the window is unloaded as not dismissed before the batch starts, and the window
// deletes itself.
void Frm_Down::Timer1_Tick() {
  List_Fill();
  if (List().Has_Rows()) return Show_Filled();
  Unload(false);
  File_Down_Start(down_, Update_Option_Of(Option_Get(Ctx())));
  deleteLater();
}

void Frm_Down::Start_Clicked() {
  if (Unloading() || starting_) return;
  const Chosen chosen = Ticked_Rows();
  if (chosen.sections.empty()) {
    down_.shell.Message_Box(
        {Msg_Text(Ctx(), msg::desc64), windowTitle().toStdString(), Box_Icon::Information, Box_Buttons::Ok});
    return;
  }
  // The catalog's current update list and sequence are saved in the agent state before the ticked
  // rows overwrite them.
  Agent_State& a = down_.agent;
  a.saved_update = Catalog_Read(Ctx(), kUpdateSection, catalog::update);
  a.saved_up_seq = Catalog_Read(Ctx(), kUpdateSection, catalog::up_seq);
  // Set until Probed runs, so clicks during the pause or the probe are ignored.
  starting_ = true;
  // The timer is bound to this window, so it does not fire once the window is gone; chosen is
  // captured by value for the later write.
  QTimer::singleShot(kListWritePauseMs, this, [this, chosen] {
    (void)Catalog_Write(Ctx(), kUpdateSection, catalog::update, chosen.sections);
    (void)Catalog_Write(Ctx(), kUpdateSection, catalog::up_seq, chosen.positions);
    Url_Fetch_Job* probe = Net_Check_Start(Ctx(), down_.agent, down_.Probe(), this);
    connect(probe, &Url_Fetch_Job::finished, this, [this, probe](const Url_Fetch_Result& result) {
      probe->deleteLater();
      Probed(result);
    });
  });
}

// starting_ is cleared first, so after a failed probe the user can press Start again.
void Frm_Down::Probed(const Url_Fetch_Result& result) {
  starting_ = false;
  if (result.stopped) return;  // the agent is ending
  if (result.ok) {
    down_.agent.pending_tray_action = Tray_Action::None;
    Unload(false);
    File_Down_Start(down_, Update_Option_Of(Option_Get(Ctx())));
    deleteLater();
    return;
  }
  Log_Write(Ctx(), "download error = " + Msg_Text(Ctx(), msg::desc61));
  const std::string progress_caption = down_.View().Caption();
  // The box is titled with the progress window's caption, or with the program title when that
  // caption is empty; the list window stays open.
  down_.shell.Message_Box({Msg_Text(Ctx(), msg::desc60) + "\r\n\r\n" + Msg_Text(Ctx(), msg::desc61),
                           progress_caption.empty() ? Msg_Text(Ctx(), msg::title) : progress_caption,
                           Box_Icon::Information, Box_Buttons::Ok});
}

void Frm_Down::Skin_Clicked() {
  // The setting is written after Skin_Set, so it stores the new skin name.
  Ctx().Skin_Set(Ctx().Skin_Is_Def() ? "plus" : "def");
  (void)Setting_Write(Ctx(), setting::userinfo_user_skin, Ctx().skin);
  Skin_Pictures_Set();
}

void Frm_Down::Exit_Clicked() {
  if (Unloading()) return;
  Unload(true);
  deleteLater();
}

// Unloading_Set comes first, so Start_Clicked and Exit_Clicked do nothing afterwards; the
// dismissed flag tells the agent whether the user left without starting.
void Frm_Down::Unload(bool dismissed) {
  Unloading_Set();
  down_.agent.dismissed = dismissed;
  hide();
  down_.shell.Tray_Refresh();
}

bool Frm_Down::eventFilter(QObject* watched, QEvent* event) {
  if (watched->objectName() == "img_Skin") {
    // The skin switch only changes the cursor under the mouse; a click switches.
    if (event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
      Skin_Clicked();
      return true;
    }
    // Every press on img_Skin is swallowed; a left release switches the skin, and any other event
    // passes on.
    return event->type() == QEvent::MouseButtonPress;
  }
  return List_Frame::eventFilter(watched, event);
}

}  // namespace quelta
