#!/usr/bin/env bash
# The journey's first steps in a Wayland session, under a real compositor (weston) with its
# X server (XWayland), where the programs run as X clients: corvell with update option 1 and
# a session bus without a notification service, clicked where a user clicks with the
# compositor's own pointer: the popup, which must lie inside the output, its message,
# Download, and the popup that the packages are ready. Then the agent in a Wayland session
# without an X server, as a native Wayland client: its popup must come up and finish sliding
# in. A picture of the compositor's whole output at every step, in the sandbox's screens/.
# Exit status 0 when every step and check passed.
# Usage: scripts/wayland_journey.sh [build folder]   (the programs of <build>/bin; default build)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUELTA_UI_LANGID=1033

. scripts/demo_sandbox.sh
. scripts/x_session.sh
. scripts/dbus_session.sh
journey_start wayland "$build"
wayland_pids=""
trap 'journey_end; dbus_session_end; kill $wayland_pids 2>/dev/null' EXIT

# inside <window>: the window lies wholly inside the compositor's 1280x800 output.
inside() {
  local X Y WIDTH HEIGHT
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y|WIDTH|HEIGHT)=')"
  [ "$X" -ge 0 ] && [ "$Y" -ge 0 ] && [ $((X + WIDTH)) -le 1280 ] && [ $((Y + HEIGHT)) -le 800 ]
}

wayland_display "$sandbox/weston.log" x || fail "the compositor with XWayland did not start"
# The desktop's session bus, on which nobody offers notifications: the agent shows its popup.
dbus_session "$sandbox/bus" || fail "the session bus did not start"
demo_server "$build" || fail "fwserver did not start"

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!
# Found among XWayland's windows: the agent chose the X server the session offers.
w=$(window_of 450x122) || fail "no popup announced the updates among XWayland's windows"
sleep 2  # it slides in
inside "$w" || fail "the popup lies outside the output: $(xdotool getwindowgeometry "$w" | tr '\n' ' ')"
output_picture wayland_popup || fail "no picture of the output"
seat_click "$w" 2400 1000  # the popup's message
w=$(window_of 627x383) || fail "the download window did not open"
sleep 1
output_picture wayland_download || fail "no picture of the output"
seat_click "$w" $((6825 + 920)) $((4860 + 200))  # Download (img_Start)
w=$(window_of 450x122) || fail "no popup announced the downloaded packages"
sleep 2
inside "$w" || fail "the ready popup lies outside the output: $(xdotool getwindowgeometry "$w" | tr '\n' ' ')"
output_picture wayland_ready || fail "no picture of the output"
kill "$agent_pid" 2>/dev/null; wait "$agent_pid" 2>/dev/null
agent_pid=""
log=$(ls "$sandbox"/install/fwlog/*.dat)
for line in "down window=click" "QD-2080 download = ok" "QD-4120 download = ok"; do
  grep -q "^$line" "$log" || fail "the log lacks \"$line\""
done

# No X server: the agent is a native Wayland client, placed by the compositor. The popup
# pictures itself when its slide has ended.
kill $wayland_pids 2>/dev/null; wait $wayland_pids 2>/dev/null
wayland_display "$sandbox/weston-native.log" || fail "the compositor without XWayland did not start"
rm -f "$sandbox/screens/msgShow.png"
"$sandbox/install/corvell" auto 2>>"$sandbox/corvell.err" &
agent_pid=$!
for _ in $(seq 1 100); do [ -s "$sandbox/screens/msgShow.png" ] && break; sleep 0.2; done
[ -s "$sandbox/screens/msgShow.png" ] || fail "no popup came up as a native Wayland client"
kill -0 "$agent_pid" 2>/dev/null || fail "the agent ended as a native Wayland client"
output_picture wayland_native || fail "no picture of the output"

echo "== The journey's first steps passed in a Wayland session (XWayland, then native Wayland)"
echo "   activity log:   $log"
echo "   pictures:       $sandbox/screens/ ($(ls "$sandbox/screens" | tr '\n' ' '))"
echo "   compositor:     $sandbox/weston.log, $sandbox/weston-native.log"
