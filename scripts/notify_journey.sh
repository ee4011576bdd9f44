#!/usr/bin/env bash
# The agent on a desktop without a notification area, in a virtual X server without one: a
# private session bus with a notification server (notify_standin), the demo data, update
# option 1. The "updates available" notification arrives (summary, body, the actions default
# and open, the desktop entry quelta), and no window opens on its own; the notification's
# default action, taken as a click on it, opens the update list. A second start of corvell
# opens the menu window, whose history entry opens
# the install history and whose Exit ends the agent (pressed through the accessibility bus,
# as a screen reader's user does, since no place of them is fixed). In a run after that, a
# start by the user opens the menu window at once, and a notification area that comes up once
# the agent runs (trayer) gets the icon back. The log
# says how the agent showed itself in each run. Saves the windows' pictures as journey.sh does.
# Exit status 0 when every step and check passed.
# Usage: scripts/notify_journey.sh [build folder]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUELTA_UI_LANGID=1033

. scripts/demo_sandbox.sh
. scripts/x_session.sh
. scripts/dbus_session.sh
journey_start notify "$build" "notify journey"
trap 'journey_end; dbus_session_end' EXIT

# until <fifths of a second> <command>...: runs the command until it succeeds, at most that long.
until_true() {
  local n=$1
  shift
  for _ in $(seq 1 "$n"); do
    "$@" && return 0
    sleep 0.2
  done
  "$@"
}
json() { /usr/bin/python3 -c "import json, sys; d = json.load(sys.stdin); print($1)"; }
press() { /usr/bin/python3 scripts/a11y_press.py corvell "$1" 10; }
no_window() { [ -z "$(xdotool search --onlyvisible --name Quelta 2>/dev/null)" ]; }
# faces: the log's "shown as" lines so far, one word each (tray, notifications, windows).
faces() { sed -n 's/^shown as = \([a-z]*\).*/\1/p' "$sandbox"/install/fwlog/*.dat 2>/dev/null | tr '\n' ' '; }
agent_ended() { until_true 50 eval '! kill -0 "$agent_pid" 2>/dev/null'; }

x_display "$sandbox/xvfb.log" || fail "the virtual X server did not start"
dbus_session "$sandbox/bus" || fail "the session bus did not start"
dbus_standin "$build" notify_standin "$sandbox/notes" || fail "the notification server stand-in did not start"
# The accessibility bus, through which the menu window's entries are pressed.
dbus_a11y || fail "the accessibility bus did not start"
export QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
demo_server "$build" || fail "fwserver did not start"

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!
until_true 150 test -s "$sandbox/notes" || fail "no notification announced the updates"
note=$(head -1 "$sandbox/notes")
id=$(echo "$note" | json 'd["id"]')
[ -n "$(echo "$note" | json 'd["summary"].strip()')" ] || fail "the notification has no summary: $note"
[ -n "$(echo "$note" | json 'd["body"].strip()')" ] || fail "the notification has no body: $note"
[ "$(echo "$note" | json '" ".join(d["actions"][0::2])')" = "default open" ] ||
  fail "the notification's actions are not default and open: $note"
[ "$(echo "$note" | json 'd["hints"].get("desktop-entry")')" = quelta ] || fail "the notification names no desktop entry quelta: $note"
[ "$(faces)" = "notifications " ] || fail "the log does not say once that the agent shows itself by notifications: $(faces)"
# A start of its own (auto, as after a program update) stays out of sight: no menu window.
window_of 500x141 5 >/dev/null && fail "an automatic start opened the menu window"

# A click on the notification.
dbus-send --session --print-reply --dest=org.freedesktop.Notifications /org/freedesktop/Notifications \
  org.quelta.Test.Invoke uint32:"$id" string:default >/dev/null || fail "the notification's default action could not be taken"
w=$(window_of 627x383) || fail "the update list did not open from the notification"
sleep 1
# Every window closed.
for w in $(xdotool search --onlyvisible --name Quelta 2>/dev/null); do window_keys "$w" Escape; done
until_true 25 no_window || fail "a window did not close with Escape: $(xdotool search --onlyvisible --name Quelta | xargs -r -n1 xdotool getwindowname)"

# A second start, as from the desktop's menu entry: the running agent opens its menu window.
# second_start: a start while the agent runs, which asks it to open the window and ends.
second_start() { timeout 20 "$sandbox/install/corvell" 2>>"$sandbox/corvell.err"; }
second_start || fail "the second start did not end by itself (status $?)"
window_of 500x141 >/dev/null || fail "the second start opened no menu window"
press "Installation history" || fail "the menu window has no Installation history"
w=$(window_of 627x383) || fail "the install history did not open from the menu window"
sleep 1
window_keys "$w" Escape
# The menu window may close once an entry is chosen: then a start opens it again.
if ! press Exit; then
  second_start || fail "a further start did not end by itself (status $?)"
  press Exit || fail "the menu window has no Exit"
fi
agent_ended || fail "the agent did not end after Exit in the menu window"
agent_pid=""

# The next run: a notification area comes up while the agent runs, and the icon comes back.
"$sandbox/install/corvell" 2>>"$sandbox/corvell.err" &
agent_pid=$!
until_true 150 eval '[ "$(faces)" = "notifications notifications " ]' ||
  fail "the second run did not say it shows itself by notifications: $(faces)"
grep -qx 'shown=1' "$QUELTA_TRAY_STATE" 2>/dev/null && fail "the icon shows without a notification area"
# Started by the user where no icon shows: the menu window is the agent's face.
window_of 500x141 >/dev/null || fail "a start by the user without a notification area opened no menu window"
tray_area
until_true 150 grep -qx 'shown=1' "$QUELTA_TRAY_STATE" || fail "the icon did not come back with the notification area"
until_true 25 eval '[ "$(faces)" = "notifications notifications tray " ]' ||
  fail "the log does not say the agent shows its tray icon now: $(faces)"
kill "$agent_pid" 2>/dev/null; wait "$agent_pid" 2>/dev/null
agent_pid=""
for picture in frmDown frmMenu frmInsCont; do
  [ -s "$sandbox/screens/$picture.png" ] || fail "no picture of $picture"
done

echo "== The journey without a notification area passed"
echo "   notification:   $note"
echo "   shown as:       $(faces)"
echo "   activity log:   $(ls "$sandbox"/install/fwlog/*.dat)"
echo "   pictures:       $sandbox/screens/ ($(ls "$sandbox/screens" | tr '\n' ' '))"
