// Requests and fetches run to their end, for tests that only want what they brought. Each
// waits with events running, bounded, as the product's jobs never do.
#pragma once
#include <optional>
#include <string>

#include "shell/agent_state.h"
#include "common/server_paths.h"
#include "common/site.h"
#include "discovery/page_text.h"
#include "download/file_downloading.h"
#include "download/file_fetch.h"
#include "tests/support/eventually.h"

namespace quelta::test {

// Starts the job and waits for its finished; the result it brought.
template <typename Result, typename Job>
Result Finished(Job& job, int ms = 180000) {
  std::optional<Result> result;
  QObject::connect(&job, &Job::finished, [&result](const Result& r) { result = r; });
  job.Start();
  Eventually([&result] { return result.has_value(); }, ms);
  return result.value_or(Result{});
}

inline Page_Fetch Page_Fetched(const Program_Context& ctx, const std::string& url,
                               int timeout_ms = kPageTimeoutMs, Page_Kind kind = Page_Kind::Plain) {
  Page_Text_Job job(ctx, url, timeout_ms, kind);
  Eventually([&job] { return job.Ended(); }, timeout_ms + 5000);
  return job.Result();
}

inline Url_Fetch_Result Url_Fetch(const Program_Context& ctx, const std::string& url, Http_Transfer& transfer,
                                  Fetch_Mode mode, platform::Event_Flag& stop) {
  Url_Fetch_Job job(ctx, url, transfer, mode);
  job.Stop_Flag_Set(&stop);
  return Finished<Url_Fetch_Result>(job);
}

// The probe as the agent makes it; the internet flag takes its result.
inline Url_Fetch_Result Net_Check(const Program_Context& ctx, Agent_State& agent, Http_Transfer& transfer) {
  Url_Fetch_Result result =
      Url_Fetch(ctx, Probe_Url(agent.site_address), transfer, Fetch_Mode::Probe, agent.download_stop);
  agent.internet = result.ok;
  return result;
}

// One attempt at a file, and the file with its retries.
inline Fetch_Result Http_Get_File(Download_Context& down, const std::string& url, const std::string& path) {
  File_Fetch fetch(down, url, path);
  return Finished<Fetch_Result>(fetch);
}
inline Fetch_Result File_Downloading(Download_Context& down, const std::string& url,
                                     const std::string& path) {
  File_Downloading_Job job(down, url, path);
  return Finished<Fetch_Result>(job);
}

}  // namespace quelta::test
