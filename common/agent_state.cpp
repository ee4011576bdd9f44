#include "common/agent_state.h"

namespace quelta {

Agent_State& Agent() {
  static Agent_State state;
  return state;
}

}  // namespace quelta
