/*
 * Chooses how the agent shows itself: the tray when the icon has an area, else desktop
 * notifications when they are available, else its windows alone. The choice is made again on every
 * area_changed and logged only when it changes. Popup_Notify and Summary_Notify send notifications
 * only under the Notifications face. showing_ records which notification is up, so an action, a
 * dismissal or a failure for the popup leads to Popup_Taken, Popup_Dismissed or the window
 * fallback, while for the summary it only clears the record.
 */
#include "agent/presence.h"

#include "agent/popup.h"
#include "common/activity_log.h"
#include "common/messages.h"
#include "common/skin_pictures.h"

namespace quelta {
namespace {

// The name of the desktop entry the package installs.
constexpr const char* kDesktopEntry = "quelta";

}  // namespace

std::string Face_Text(Face face) {
  switch (face) {
    case Face::Tray: return "tray icon";
    case Face::Notifications: return "notifications (no tray)";
    case Face::Windows: return "windows only (no tray, no notifications)";
  }
  // Only for a value outside the enum.
  return "";
}

Agent_Presence::Agent_Presence(Agent_Context& context, platform::Tray_Icon& icon,
                               std::function<void(Popup_Kind)> popup_window)
    : context_(context), icon_(icon), popup_window_(std::move(popup_window)) {
  connect(&icon_, &platform::Tray_Icon::area_changed, this, &Agent_Presence::Decide);
  connect(&notes_, &platform::Desktop_Notifications::action_taken, this, [this](const QString&) {
    // The record is copied and cleared before acting, so a later signal for the same notification
    // finds Nothing and does nothing.
    const Showing what = showing_;
    showing_ = Showing::Nothing;
    if (what == Showing::Popup) Popup_Taken(context_);
  });
  connect(&notes_, &platform::Desktop_Notifications::dismissed, this, [this] {
    // A summary that is dismissed only clears the record.
    if (showing_ == Showing::Popup) Popup_Dismissed(context_);
    showing_ = Showing::Nothing;
  });
  connect(&notes_, &platform::Desktop_Notifications::failed, this, [this](const QString& why) {
    Log_Write(context_.program, "notification failed = " + why.toStdString());
    const Showing what = showing_;
    showing_ = Showing::Nothing;
    // Said once: the popup shows instead.
    if (what == Showing::Popup && popup_window_) popup_window_(context_.state.popup_kind);
  });
}

void Agent_Presence::Decide() {
  // Until the icon has settled (a logon start waits for the panel) there is nothing to say.
  if (!icon_.Settled()) return;
  Face now = Face::Windows;
  if (icon_.Area())
    now = Face::Tray;
  else if (notes_.Available())
    now = Face::Notifications;
  // The first decision is always taken and logged; after that, only a change is.
  if (decided_ && now == face_) return;
  decided_ = true;
  face_ = now;
  // Any face but the tray sets no_tray, and Show_Kind reads it to drop the "later from the tray
  // icon" line.
  context_.state.no_tray = now != Face::Tray;
  Log_Write(context_.program, "shown as = " + Face_Text(now));
}

bool Agent_Presence::Popup_Notify(Popup_Kind kind) {
  // Under the Tray or Windows face, the caller has to show the popup window.
  if (face_ != Face::Notifications) return false;
  const Program_Context& ctx = context_.program;
  Agent_State& a = context_.state;
  const bool start = kind == Popup_Kind::Down_Start;
  a.popup_kind = start ? Popup_Kind::Down_Start : Popup_Kind::Down_End;
  // What a click on the icon would open stays open to the menu window meanwhile.
  a.pending_tray_action = start ? Tray_Action::Down : Tray_Action::Inst;
  a.dismissed = false;
  const std::string label = Msg_Text(ctx, start ? msg::butt4 : msg::butt3);
  platform::Notification n;
  n.summary = Msg_Text(ctx, start ? msg::desc51 : msg::desc54);
  n.body = Msg_Text(ctx, start ? msg::desc52 : msg::desc55);
  // Both actions carry the same label, and the action_taken handler ignores the id, so either one
  // takes the update.
  n.actions = {{"default", label}, {"open", label}};
  Show(n, Showing::Popup);
  context_.shell.Tray_Refresh();
  return true;
}

void Agent_Presence::Summary_Notify(const Install_Summary& s) {
  if (face_ != Face::Notifications) return;
  const Program_Context& ctx = context_.program;
  platform::Notification n;
  if (s.any_failure) {
    n.summary = Msg_Text(ctx, msg::desc58);
    // The failure body ends with the failed models in parentheses.
    n.body = Msg_Text(ctx, msg::desc202) + "\n(" + Msg_Text(ctx, msg::desc1) + " = " + s.failed_models + ")";
  } else if (s.not_installed == 0) {
    n.summary = Msg_Text(ctx, msg::desc14);
    // When no restart question is due, the body stays empty.
    if (Restart_Question_Due(s)) n.body = Msg_Text(ctx, msg::desc77);
  } else {
    n.summary = Msg_Text(ctx, msg::desc71);
    // Lines are joined by newlines, with none before the first.
    for (const std::string& line : s.not_installed_lines) n.body += (n.body.empty() ? "" : "\n") + line;
  }
  // No action: the agent ends with the summary's OK, and nothing would answer a click.
  Show(n, Showing::Summary);
}

void Agent_Presence::Show(const platform::Notification& n, Showing what) {
  platform::Notification full = n;
  full.app_name = Msg_Text(context_.program, msg::title);
  // The icon is always the standard idle tray picture, whatever the OS code.
  full.icon = context_.program.install_folder + skin::kImageFolder + skin::kTrayIdle;
  full.desktop_entry = kDesktopEntry;
  // The kind is recorded before notes_.Show, so any signal it sends finds the right record.
  showing_ = what;
  notes_.Show(full);
}

}  // namespace quelta
