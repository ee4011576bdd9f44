# Sourced by the journeys: a virtual X server and a user's clicks in it.
#
#   journey_start <name> <build> [label]
#                                 the journey's sandbox (demo_sandbox.sh, sourced before),
#                                 with Qt left to find the X server; at exit every process
#                                 still named in agent_pid, norrid_pid, tray_pid, server_pid
#                                 or xvfb_pid is ended
#   fail <message>                says the journey (the label, "<name> journey" by default)
#                                 failed and why, with the sandbox, its activity log and what
#                                 the programs wrote on standard error, and exits 1
#   x_display <log file>          starts Xvfb on a free display; sets $xvfb_pid and $DISPLAY
#   window_of <WxH> [fifths]      prints the visible window of that size (every window has
#                                 the program's title), waiting up to the given number of
#                                 fifths of a second (30 s by default)
#   click_twips <window> <x> <y>  clicks at a place of the window given in twips, as the
#                                 windows are laid out
#   window_keys <window> <key>... gives the window the keyboard (as a click on its task bar
#                                 button or Alt+Tab does), then presses the keys there
#   tray_area                     a notification area at the foot of the screen, as a desktop
#                                 has one; sets $tray_pid
#   other_window <window>         prints a visible window of the program other than this one
#                                 (a message box it raised), waiting up to 10 s
#   tray_menu <n>                 opens the agent's tray icon menu with a right click and
#                                 takes its n-th item from the top with the keyboard
# Each returns non-zero when it failed.

journey_start() {
  demo_sandbox "$1" "$2" || { echo "$1 journey: setup failed" >&2; exit 1; }
  unset QT_QPA_PLATFORM WAYLAND_DISPLAY
  agent_pid="" norrid_pid="" tray_pid="" server_pid="" xvfb_pid=""
  journey_label=${3:-"$1 journey"}
  trap journey_end EXIT
}

fail() {
  echo "$journey_label: FAILED: $*" >&2
  echo "$journey_label: sandbox $sandbox" >&2
  cat "$sandbox"/install/fwlog/*.dat 2>/dev/null | tr '\017' '|' | sed 's/^/   /' >&2
  for err in "$sandbox"/*.err; do
    [ -s "$err" ] && sed 's/^/   /' "$err" >&2
  done
  exit 1
}

journey_end() {
  for pid in $agent_pid $norrid_pid $tray_pid $server_pid $xvfb_pid; do
    kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  done
  true
}

x_display() {
  local display
  # A free display: the server names it on the descriptor it is given.
  exec 5<> <(:)
  Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$1" 2>&1 &
  xvfb_pid=$!
  read -r -t 10 display <&5 || return 1
  export DISPLAY=":$display"
}

window_of() {
  for _ in $(seq 1 "${2:-150}"); do
    for w in $(xdotool search --onlyvisible --name "Quelta" 2>/dev/null); do
      [ "$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/{print $2}')" = "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done
  return 1
}

window_keys() {
  xdotool windowfocus --sync "$1" || return 1
  sleep 0.3
  xdotool key --delay 150 "${@:2}"
  sleep 0.5
}

tray_area() {
  trayer --edge bottom --align right --widthtype pixel --width 120 --heighttype pixel --height 32 \
    --transparent false >"$sandbox/trayer.log" 2>&1 &
  tray_pid=$!
}

other_window() {
  for _ in $(seq 1 50); do
    for b in $(xdotool search --onlyvisible --name "Quelta" 2>/dev/null); do
      [ "$b" != "$1" ] && { echo "$b"; return 0; }
    done
    sleep 0.2
  done
  return 1
}

click_twips() {
  local X Y
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + $2 / 15)) $((Y + $3 / 15)) click 1
  sleep 0.3
}

tray_menu() {
  local icon="" X Y
  for _ in $(seq 1 150); do
    # The icon is the agent's small window inside the notification area.
    for i in $(xdotool search --onlyvisible --classname corvell 2>/dev/null); do
      xdotool getwindowgeometry "$i" | awk '/Geometry/{split($2, s, "x"); exit !(s[1] <= 48 && s[2] <= 48)}' && icon=$i
    done
    [ -n "$icon" ] && break
    sleep 0.2
  done
  [ -n "$icon" ] || return 1
  eval "$(xdotool getwindowgeometry --shell "$icon" | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + 8)) $((Y + 8)) click 3
  sleep 0.8
  for _ in $(seq 1 "$1"); do xdotool key Down; sleep 0.1; done
  xdotool key Return
}
