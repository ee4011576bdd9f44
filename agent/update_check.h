// One update check of the agent: probe, self-update decision, catalogue, update list,
// then tell the user or download as the update option says.
#pragma once

namespace quelta {

class Main_Window;
class Http_Transfer;
struct Agent_State;

// The check itself (run through Main_Window::I_Connect_Chk, which holds off re-entry).
void Update_Check(Main_Window& window);
// True when the server announces a newer program file set than the installed one.
bool Update_Version_Check(Agent_State& agent, Http_Transfer& transfer);

}  // namespace quelta
