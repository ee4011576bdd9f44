// The probe of the update server as the agent's parts make it: its stop is the agent's
// download stop flag, and the agent's internet flag takes its answer.
#pragma once
#include <QObject>

#include "common/site.h"
#include "common/program_context.h"

namespace quelta {

struct Agent_State;

// Probes the site address's /fwdrv/check.dat with the agent's download stop flag; the
// internet flag takes the result before the job's finished reaches anyone else. The job
// belongs to parent; the caller may delete it once it has finished.
Url_Fetch_Job* Net_Check_Start(const Program_Context& ctx, Agent_State& agent, Http_Transfer& transfer,
                               QObject* parent);

}  // namespace quelta
