#!/usr/bin/env bash
# The way from the popup to the installed firmware with the keyboard alone, in a virtual X
# server: fwserver with the demo data, corvell with update option 1, and only keys where a
# user would press them once a window has come up: Return on the popup's message, Return on
# Download (the window starts there), Return on the ready popup and on Install, Shift+Tab and
# Space for Yes on each drive question (it starts on No), Return on the summary's OK and on the
# question to power off. Then it checks what the run left behind.
# Exit status 0 when every step and check passed.
# Usage: scripts/keys_journey.sh [build folder]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUELTA_UI_LANGID=1033

. scripts/demo_sandbox.sh
. scripts/x_session.sh
journey_start keys "$build"

fail() {
  echo "keys journey: FAILED: $*" >&2
  echo "keys journey: sandbox $sandbox" >&2
  tr '\017' '|' < "$sandbox"/install/fwlog/*.dat 2>/dev/null | sed 's/^/   /' >&2
  exit 1
}

x_display "$sandbox/xvfb.log" || fail "the virtual X server did not start"
tray_area
demo_server "$build" || fail "fwserver did not start"

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!

w=$(window_of 450x122) || fail "no popup announced the updates"
sleep 2  # it slides in
window_keys "$w" Return || fail "the popup took no keys"
w=$(window_of 627x383) || fail "Return on the popup opened no download window"
sleep 0.5
window_keys "$w" Return || fail "the download window took no keys"
w=$(window_of 450x122) || fail "Return on Download brought no ready popup"
sleep 2
window_keys "$w" Return || fail "the ready popup took no keys"
w=$(window_of 627x383) || fail "the install prompt did not open"
sleep 1.5  # the disc check, then the focus goes to Install
window_keys "$w" Return || fail "the install prompt took no keys"
asked=0
while w=$(window_of 500x327 50); do
  asked=$((asked + 1))
  sleep 0.5
  window_keys "$w" shift+Tab space || fail "the drive question took no keys"
  sleep 1.5
  [ "$asked" -ge 5 ] && break
done
w=$(window_of 627x383) || fail "the install summary did not open"
sleep 0.5
window_keys "$w" Return || fail "the summary took no keys"
question=$(other_window "$w")
[ -n "$question" ] || fail "Return on the summary brought no question to power off"
sleep 0.5
window_keys "$question" Return
for _ in $(seq 1 100); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$agent_pid" 2>/dev/null && fail "the agent did not end after the summary"
agent_pid=""

log=$(ls "$sandbox"/install/fwlog/*.dat)
for line in "down window=click" "QD-2080 download = ok" "QD-4120 download = ok" "update window=click" \
  "QD-2080 update = user select" "QD-2080 update = OK" "QD-4120 update = user select" "QD-4120 update = NG" \
  "User_Process_Current = installed" "========== e n d =========="; do
  grep -q "^$line" "$log" || fail "the log lacks \"$line\""
done
[ "$asked" -eq 2 ] || fail "expected 2 questions, saw $asked"
[ "$(cat "$sandbox/shutdown.txt" 2>/dev/null)" = "shutdown requested" ] || fail "the power-off command did not run"
echo "keys journey: passed: popup, download, install prompt, $asked questions, summary and power-off by keys alone"
echo "keys journey: sandbox $sandbox"
