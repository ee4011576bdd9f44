/*
 * Starts a server probe that stops when download_stop is set and stores in the agent state whether
 * it got through.
 */
#include "shell/net_check.h"

#include "common/server_paths.h"
#include "shell/agent_state.h"

namespace quelta {

Url_Fetch_Job* Net_Check_Start(const Program_Context& ctx, Agent_State& agent, Http_Transfer& transfer,
                               QObject* parent) {
  auto* job = new Url_Fetch_Job(ctx, Probe_Url(agent.site_address), transfer, Fetch_Mode::Probe, parent);
  job->Stop_Flag_Set(&agent.download_stop);
  QObject::connect(job, &Url_Fetch_Job::finished, job,
                   [&agent](const Url_Fetch_Result& result) { agent.internet = result.ok; });
  job->Start();
  return job;
}

}  // namespace quelta
