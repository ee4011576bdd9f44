#include "common/agent_state.h"

namespace quelta {

Agent_State& Agent() {
  static Agent_State state;
  return state;
}

void Agent_Reset() {
  Agent_State& a = Agent();
  a.start_argument.clear();
  a.admin_failure = false;
  a.site_address.clear();
  a.os_code.clear();
  a.update_option.clear();
  a.pending_tray_action.clear();
  a.dismissed = false;
  a.popup_kind.clear();
  a.saved_update.clear();
  a.saved_up_seq.clear();
  a.internet = false;
  a.download_state.clear();
  a.download_stop.Set();
  a.download_pause.Clear();
  a.percent = 0;
}

}  // namespace quelta
