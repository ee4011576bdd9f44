// corvell's text mode, for machines without a desktop and administrators over ssh: the
// drives and their updates, the downloads and the installation, on a terminal or for a
// script. It runs the engine the windows use (start-up's steps, the probe, the catalogue
// query, the update list, the download batch, the installer run) under a QCoreApplication,
// and holds the agent's lock while it runs.
#pragma once
#include "agent/text_mode_args.h"

namespace quelta {

// Exit codes: every drive came through (or is up to date); something failed or could not
// be done; --list found updates.
inline constexpr int kTextExitOk = 0;
inline constexpr int kTextExitFailed = 1;
inline constexpr int kTextExitUpdates = 2;

// Runs the request in the running QCoreApplication's event loop and returns the exit code.
int Text_Mode_Run(const Text_Request& request);

}  // namespace quelta
