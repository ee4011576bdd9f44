/*
 * Sets up the shared list frame for the install selection and handles its buttons. Timer1_Tick
 * fills and shows the list. Start_Clicked writes the ticked sections and their positions into the
 * update catalogue and hands over to the updating window. Every exit goes through Unload, which
 * marks the form as unloading, records whether it was dismissed, refreshes the tray and schedules
 * deletion.
 */
#include "install/frm_update_detail.h"

#include "shell/agent_shell.h"
#include "shell/agent_state.h"
#include "common/messages.h"
#include "common/settings.h"
#include "discovery/drive_inventory.h"
#include "discovery/update_list.h"
#include "install/install_boxes.h"

namespace quelta {
namespace {

List_Frame::Design Detail_Design(const Program_Context& ctx) {
  const Language lang = ctx.language;
  return {"frmUpdate_Detail",
          List_Window::Detail,
          "Label1",
          1170,
          "cmdinstall",
          "Install",
          lang == Language::Ptg || lang == Language::Plk || lang == Language::Fra};
}

}  // namespace

Frm_Update_Detail::Frm_Update_Detail(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell)
    : List_Frame(ctx, Detail_Design(ctx)), agent_(agent), shell_(shell) {}

void Frm_Update_Detail::Timer1_Tick() {
  List_Fill();
  Show_Filled();
}

void Frm_Update_Detail::Start_Clicked() {
  // Deletion is only scheduled, so the Unloading flag turns a click that arrives after Unload into
  // a no-op.
  if (Unloading()) return;
  const Chosen chosen = Ticked_Rows();
  if (chosen.sections.empty()) {
    shell_.Message_Box(
        {Msg_Text(Ctx(), msg::desc64), windowTitle().toStdString(), Box_Icon::Information, Box_Buttons::Ok});
    return;
  }
  if (!CD_Ready_List().empty()) {
    shell_.Message_Box(Disc_Refusal_Box(Ctx(), windowTitle().toStdString()));
    Unload(true);
    return;
  }
  (void)Catalog_Write(Ctx(), kUpdateSection, catalog::update, chosen.sections);
  (void)Catalog_Write(Ctx(), kUpdateSection, catalog::up_seq, chosen.positions);
  agent_.pending_tray_action = Tray_Action::None;
  Unload(false);
  shell_.Open_Updating();
}

void Frm_Update_Detail::Exit_Clicked() {
  if (!Unloading()) Unload(true);
}

void Frm_Update_Detail::Unload(bool dismissed) {
  Unloading_Set();
  hide();
  agent_.dismissed = dismissed;
  shell_.Tray_Refresh();
  deleteLater();
}

}  // namespace quelta
