/*
 * Composes a tray tip: the key's text alone, or title, detail and the key's text joined by blanks.
 */
#include "shell/agent_shell.h"

#include "common/messages.h"

namespace quelta {

std::string Tip_Msg_Text(const Program_Context& ctx, Msg_Key key, const std::string& detail) {
  if (detail.empty()) return Msg_Text(ctx, key);
  return Msg_Text(ctx, msg::title) + " " + detail + " " + Msg_Text(ctx, key);
}

}  // namespace quelta
