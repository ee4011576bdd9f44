#!/usr/bin/env bash
# The tray agent's CPU use while it waits: installed in a sandbox against the demo server,
# started as at logon (it waits for a click), and then after a check that found updates and
# put up its popup. Prints the agent's CPU time over BENCH_SECONDS (default 60) as a share of
# one core.
#
#   bench/idle/run.sh [build folder, default build]
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${BENCH_SECONDS:-60}
export QT_QPA_PLATFORM=offscreen
# shellcheck source=scripts/demo_sandbox.sh
source scripts/demo_sandbox.sh
demo_sandbox idle "$build" >/dev/null
demo_server "$build"
trap 'kill $agent_pid $server_pid 2>/dev/null || true; rm -rf "$sandbox"' EXIT

ticks() { awk '{print $14 + $15}' "/proc/$1/stat"; }

measure() {
  "$sandbox/install/corvell" "$@" &
  agent_pid=$!
  sleep 10  # start-up, and the check of an "auto" start
  local hz before after
  hz=$(getconf CLK_TCK)
  before=$(ticks "$agent_pid")
  sleep "$seconds"
  after=$(ticks "$agent_pid")
  kill "$agent_pid"
  wait "$agent_pid" 2>/dev/null || true
  awk -v t=$((after - before)) -v hz="$hz" -v s="$seconds" -v what="$1" \
    'BEGIN { printf "%-8s %.3f %% of one core (%d ticks in %d s)\n", what, 100 * t / hz / s, t, s }'
}

measure vexarun
measure auto
