#include "download/download_context.h"

#include "shell/agent_state.h"
#include "download/download_job.h"

namespace quelta {

std::string Fetch_Result::Cause() const {
  std::string cause = detail;
  if (status != 0) cause += ", status " + std::to_string(status);
  if (!transport.empty() && cause.find(transport) == std::string::npos) cause += ", " + transport;
  return cause;
}

Download_Context::Download_Context(Program_Context& program_context, Agent_State& agent_state,
                                   Download_Shell& agent_shell)
    : program(program_context), agent(agent_state), shell(agent_shell) {
  // The wait for the server counts probes; a server that takes connections and never
  // answers must not stretch each one to the transfer's long idle limit.
  inet1_.Idle_Limit_Set(kProbeIdleLimitMs);
}

Download_Context::~Download_Context() { delete job_; }

void Download_Context::Cancel() {
  state.stopped = true;
  agent.download_stop.Set();
  inet2_.Cancel();
  inet1_.Cancel();
  if (job_) job_->Cancel();
}

}  // namespace quelta
