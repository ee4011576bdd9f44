#!/usr/bin/env bash
# Sets everything up, builds and runs every test, builds and checks the Debian packages; then
# builds and runs the tests again with the address and undefined-behaviour sanitizers, and
# runs the fuzz targets.
set -euo pipefail
cd "$(dirname "$0")/.."
# Each step's start, with the seconds gone so far, so that a slow run tells where it went.
step() { echo "=== test: $* (${SECONDS} s)"; }
step bootstrap
scripts/bootstrap.sh
# Every C++ file as clang-format writes it, and no compiler warning in either build.
step scripts/format_check.sh
scripts/format_check.sh
cmake --preset default -DQUELTA_WARNINGS_AS_ERRORS=ON
step cmake --build --preset default
cmake --build --preset default
step ctest --preset default
QT_QPA_PLATFORM=offscreen ctest --preset default
# The Debian packages built from that tree: their files, dependencies and lintian.
step scripts/package_test.sh build
scripts/package_test.sh build
# The package installed with apt-get, started by a new user, removed (root on a clean machine).
step scripts/package_trial.sh build
scripts/package_trial.sh build
# The firmware installer's polkit action with a real polkitd: pkexec runs flashrun as root, and
# an install as a new user lands in that user's data folder.
step scripts/polkit_trial.sh build
scripts/polkit_trial.sh build
# The server package installed with apt-get and started as its systemd unit starts it.
step scripts/server_trial.sh build
scripts/server_trial.sh build
# The whole way a user goes, clicked in a virtual X server, in Korean (the language with
# the most of its own on the windows).
step scripts/journey.sh build kor
scripts/journey.sh build kor
# The same way with the keyboard alone: keys only, once each window has come up.
step scripts/journey.sh build eng keys
scripts/journey.sh build eng keys
# What a screen reader sees of the download window and a drive question (AT-SPI).
step scripts/a11y_check.sh build
scripts/a11y_check.sh build
# The consent dialog clicked in the same way: the second answer, OK, and the agent started.
step scripts/consent_journey.sh build
scripts/consent_journey.sh build
# Cancel from the tray menu during a download: the agent gone within a second, the part
# kept, and resumed at the next start.
step scripts/cancel_journey.sh build
scripts/cancel_journey.sh build
# The tray icon as a StatusNotifierItem on a private session bus: what a panel reads of it,
# its menu over dbusmenu idle and while downloading, and clicks there.
step scripts/sni_check.sh build
scripts/sni_check.sh build
# The agent without a notification area: a desktop notification whose action opens the update
# list, the menu window from a second start, and the icon back once an area comes up.
step scripts/notify_journey.sh build
scripts/notify_journey.sh build
# The first steps in a Wayland session under weston: on XWayland, clicked with the
# compositor's own pointer, then the agent as a native Wayland client.
step scripts/wayland_journey.sh build
scripts/wayland_journey.sh build
# The program updating its own files: agent, self-updater, agent again.
step scripts/self_update_demo.sh build
scripts/self_update_demo.sh build
# Real drives under Debian's kernel in QEMU: every kind of drive with its identity, drives
# plugged in and pulled out, discs, a locked tray, and packages each told their own drive.
step scripts/drive_vm.sh build
scripts/drive_vm.sh build

# The sanitizers write their reports to build-asan/*-report.<pid> (see CMakePresets.json),
# so that a report from a program a test started is not lost with that program's stderr.
cmake --preset asan -DQUELTA_WARNINGS_AS_ERRORS=ON
rm -f build-asan/asan-report.* build-asan/ubsan-report.*
step cmake --build --preset asan
cmake --build --preset asan
status=0
step ctest --preset asan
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
step scripts/fuzz.sh build-asan "${QUELTA_FUZZ_SECONDS:-10}"
scripts/fuzz.sh build-asan "${QUELTA_FUZZ_SECONDS:-10}" || status=1
step end
exit "$status"
