#!/usr/bin/env bash
# Sets everything up, builds and runs every test, builds and checks the Debian packages; then
# builds and runs the tests again with the address and undefined-behaviour sanitizers, and
# runs the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/bootstrap.sh
# Every C++ file as clang-format writes it, and no compiler warning in either build.
scripts/format_check.sh
cmake --preset default -DQUELTA_WARNINGS_AS_ERRORS=ON
cmake --build --preset default
QT_QPA_PLATFORM=offscreen ctest --preset default
# The Debian packages built from that tree: their files, dependencies and lintian.
scripts/package_test.sh build
# The package installed with apt-get, started by a new user, removed (root on a clean machine).
scripts/package_trial.sh build
# The firmware installer's polkit action with a real polkitd: pkexec runs flashrun as root, and
# an install as a new user lands in that user's data folder.
scripts/polkit_trial.sh build
# The server package installed with apt-get and started as its systemd unit starts it.
scripts/server_trial.sh build
# The whole way a user goes, clicked in a virtual X server, in Korean (the language with
# the most of its own on the windows).
scripts/journey.sh build kor
# The same way with the keyboard alone: keys only, once each window has come up.
scripts/journey.sh build eng keys
# What a screen reader sees of the download window and a drive question (AT-SPI).
scripts/a11y_check.sh build
# The consent dialog clicked in the same way: the second answer, OK, and the agent started.
scripts/consent_journey.sh build
# Cancel from the tray menu during a download: the agent gone within a second, the part
# kept, and resumed at the next start.
scripts/cancel_journey.sh build
# The program updating its own files: agent, self-updater, agent again.
scripts/self_update_demo.sh build

# The sanitizers write their reports to build-asan/*-report.<pid> (see CMakePresets.json),
# so that a report from a program a test started is not lost with that program's stderr.
cmake --preset asan -DQUELTA_WARNINGS_AS_ERRORS=ON
rm -f build-asan/asan-report.* build-asan/ubsan-report.*
cmake --build --preset asan
status=0
QT_QPA_PLATFORM=offscreen ctest --preset asan || status=$?
shopt -s nullglob
reports=(build-asan/asan-report.* build-asan/ubsan-report.*)
for report in "${reports[@]}"; do
  echo "=== $report"
  cat "$report"
done
if [ ${#reports[@]} -ne 0 ]; then
  echo "test: ${#reports[@]} sanitizer report(s) above" >&2
  status=1
fi

# Every parser of outside input, fuzzed for a while under the same sanitizers.
scripts/fuzz.sh build-asan "${QUELTA_FUZZ_SECONDS:-10}" || status=1
exit "$status"
