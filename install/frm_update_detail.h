// frmUpdate_Detail: the install selection. The downloaded, not yet installed packages as
// ticked rows; Install narrows the update list to the ticked ones and starts the run.
#pragma once
#include "discovery/list_frame.h"
#include "common/program_context.h"

namespace quelta {

class Agent_Shell;
struct Agent_State;

class Frm_Update_Detail : public List_Frame {
  Q_OBJECT
 public:
  Frm_Update_Detail(Program_Context& ctx, Agent_State& agent, Agent_Shell& shell);

  void Timer1_Tick() override;
  // cmdinstall: refuses while a disc is in a drive, else narrows and starts the run.
  void Start_Clicked() override;
  void Exit_Clicked() override;

 private:
  void Unload(bool dismissed) override;

  Agent_State& agent_;
  Agent_Shell& shell_;
};

}  // namespace quelta
