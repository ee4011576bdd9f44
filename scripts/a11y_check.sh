#!/usr/bin/env bash
# What a screen reader sees, through the accessibility bus (AT-SPI) in a virtual X server: the
# agent with the demo data opens the download window, then, by keys, a drive question. Their
# tick boxes, picture buttons, texts and the question's announcement must carry the names and
# roles a user hears, and the popups, the install prompt and the question must be announced
# as they come up, the way notifications and alerts are. Exit status 0 when every check passed.
# Usage: scripts/a11y_check.sh [build folder]
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
build=${1:-build}
export QUELTA_UI_LANGID=1033

. scripts/demo_sandbox.sh
. scripts/x_session.sh
journey_start a11y "$build" "a11y check"
bus_pids="" listener_pid=""
trap 'kill $listener_pid $bus_pids 2>/dev/null; journey_end' EXIT

# What the screen reader sees now, saved under the given name.
tree() {
  /usr/bin/python3 scripts/a11y_tree.py corvell >"$sandbox/$1.tree" 2>>"$sandbox/atspi.log"
}
# seen <tree> <role> <name>: the tree shows an object of that role and exactly that name.
seen() {
  awk -F'\t' -v role="$2" -v name="$3" '$2 == role && $3 == name { found = 1 } END { exit !found }' \
    "$sandbox/$1.tree" || fail "$1: no $2 named \"$3\" (see $sandbox/$1.tree)"
}
# heard <window> <role> <event> <text>: the screen reader got that event from an object of that
# role (a showing that begins, not one that ends) whose name or description holds the text.
heard() {
  awk -F'\t' -v role="$2" -v ev="$3" -v text="$4" '
    $1 == ev && $3 == role && (ev != "object:state-changed:showing" || $2 == 1) &&
      (index($4, text) || index($5, text)) { found = 1 }
    END { exit !found }' "$sandbox/events.log" ||
    fail "$1: no $3 from an object of role $2 saying \"$4\" (see $sandbox/events.log)"
}

x_display "$sandbox/xvfb.log" || fail "the virtual X server did not start"
tray_area
demo_server "$build" || fail "fwserver did not start"
# A session bus and its accessibility bus, as a desktop session starts them.
read -r DBUS_SESSION_BUS_ADDRESS dbus_pid < <(dbus-daemon --session --fork --print-address=1 --print-pid=1 | tr '\n' ' ')
export DBUS_SESSION_BUS_ADDRESS
bus_pids=$dbus_pid
/usr/libexec/at-spi-bus-launcher --launch-immediately >"$sandbox/atspi.log" 2>&1 &
bus_pids="$bus_pids $!"
sleep 1
# The desktop's switch for assistive technology, which a session with a screen reader turns on.
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
# A screen reader listens before the agent starts, as one does from logon.
/usr/bin/python3 scripts/a11y_tree.py --events corvell 120 >"$sandbox/events.log" 2>"$sandbox/listener.log" &
listener_pid=$!
for _ in $(seq 1 50); do grep -q listening "$sandbox/listener.log" && break; sleep 0.1; done
grep -q listening "$sandbox/listener.log" || fail "the event listener did not start (see $sandbox/listener.log)"

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!
w=$(window_of 450x122) || fail "no popup announced the updates"
sleep 2
window_keys "$w" Return || fail "the popup took no keys"
window_of 627x383 >/dev/null || fail "the download window did not open"
sleep 1
tree download
seen download check\ box "1. Model : QD-2080, Firmware version 1.05, Size 355 bytes"
seen download check\ box "2. Model : QD-4120, Firmware version 2.10, Size 356 bytes"
for name in "Select all" "Clear all" "Download" "Close" "Skin"; do seen download push\ button "$name"; done
seen download label "Select the firmware updates to download, then click Download."
# The hidden keyboard targets are not named a second time.
awk -F'\t' '$2 == "push button" { n[$3]++ } END { for (k in n) if (n[k] > 1) exit 1 }' "$sandbox/download.tree" ||
  fail "download: a button is named twice"

w=$(window_of 627x383 1)
window_keys "$w" Return || fail "the download window took no keys"
w=$(window_of 450x122) || fail "no popup announced the downloaded packages"
sleep 2
window_keys "$w" Return || fail "the ready popup took no keys"
w=$(window_of 627x383) || fail "the install prompt did not open"
sleep 1.5
window_keys "$w" Return || fail "the install prompt took no keys"
window_of 500x327 >/dev/null || fail "no drive question"
sleep 1
tree question
for name in "Yes" "No" "Close"; do seen question push\ button "$name"; done
seen question label "'QD-2080' will now receive the new firmware."
awk -F'\t' '$1 == 0 && $2 == "alert" && $4 ~ /QD-2080.* will now receive the new firmware/ { found = 1 } END { exit !found }' \
  "$sandbox/question.tree" || fail "question: the window is no alert that announces its question"
kill "$listener_pid" 2>/dev/null && wait "$listener_pid"
listener_pid=""

# What a screen reader hears as each window comes up: the role it is announced as, the event
# the screen reader reacts to (a notification is spoken as it shows, an alert as it shows and
# when it takes the keyboard) and the text read with it, the object's name or description.
while IFS='|' read -r window role event text; do
  heard "$window" "$role" "$event" "$text"
done <<'TABLE'
popup|notification|object:state-changed:showing|New firmware is available for your optical drive.
ready popup|notification|object:state-changed:showing|The new firmware has been downloaded.
install prompt|alert|object:state-changed:showing|The new firmware is ready to be installed.
install prompt|alert|window:activate|The new firmware is ready to be installed.
drive question|alert|object:state-changed:showing|'QD-2080' will now receive the new firmware.
drive question|alert|window:activate|'QD-2080' will now receive the new firmware.
TABLE

echo "a11y check: passed: the download window's rows and buttons and the drive question, by name and role;"
echo "a11y check: the popups, the install prompt and the drive question announced as they come up"
echo "a11y check: trees in $sandbox/download.tree and $sandbox/question.tree, events in $sandbox/events.log"
