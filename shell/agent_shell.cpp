#include "shell/agent_shell.h"

#include "common/messages.h"

namespace quelta {

std::string Tip_Msg_Text(Msg_Key key, const std::string& detail) {
  if (detail.empty()) return Msg_Text(key);
  return Msg_Text(msg::title) + " " + detail + " " + Msg_Text(key);
}

void Download_Shell::Tray_Tip_Msg(Msg_Key key, const std::string& detail) {
  Tray_Tip(Tip_Msg_Text(key, detail));
}

}  // namespace quelta
