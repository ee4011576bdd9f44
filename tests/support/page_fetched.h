// A page request run to its end, for tests that only want what it brought.
#pragma once
#include <string>

#include "discovery/page_text.h"
#include "tests/support/eventually.h"

namespace quelta::test {

inline Page_Fetch Page_Fetched(const std::string& url, int timeout_ms = kPageTimeoutMs,
                               Page_Kind kind = Page_Kind::Plain) {
  Page_Text_Job job(url, timeout_ms, kind);
  Eventually([&job] { return job.Ended(); }, timeout_ms + 5000);
  return job.Result();
}

}  // namespace quelta::test
