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
#   wayland_display <log file> [x]
#                                 starts a Wayland compositor (weston, one 1280x800 output)
#                                 whose socket is in the sandbox's own runtime folder, with
#                                 an X server of its own (XWayland) when "x" is given; sets
#                                 $XDG_SESSION_TYPE, $WAYLAND_DISPLAY and, with XWayland,
#                                 $DISPLAY (else unsets it); the compositor draws into a
#                                 window of a virtual X server ($seat_display), whose pointer
#                                 and keyboard are its seat's; $wayland_pids (the caller ends
#                                 them)
#   seat_click <window> <x> <y>   clicks at a place of an XWayland window given in twips,
#                                 with the seat's pointer, as a user's click reaches it
#   output_picture <name>         saves a picture of the compositor's whole output as
#                                 <name>.png in the sandbox's screens/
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

wayland_display() {
  local display="" seat compositor
  unset DISPLAY
  export WAYLAND_DISPLAY=wayland-0 XDG_SESSION_TYPE=wayland
  # XWayland's socket goes where every X server's does; Xvfb makes the folder, weston not.
  [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix || return 1
  # Weston's headless backend has no input devices, and XWayland sends a click only to the
  # window under the seat's pointer: the compositor draws into a window of a virtual X
  # server instead, from which its seat takes the pointer and keyboard. The screen is a
  # little larger than the output, so that the pointer can enter the output from outside.
  exec 5<> <(:)
  Xvfb -displayfd 5 -screen 0 1300x820x24 -nolisten tcp >"$1.xvfb" 2>&1 &
  wayland_pids=$!
  read -r -t 10 seat <&5 || return 1
  seat_display=":$seat"
  # --debug lets a client take pictures of the output; pixman draws them without a GPU.
  DISPLAY=$seat_display weston --backend=x11-backend.so --use-pixman --width=1280 --height=800 --no-config \
    --idle-time=0 --socket="$WAYLAND_DISPLAY" --debug ${2:+--xwayland} --log="$1" >"$1.err" 2>&1 &
  compositor=$!
  wayland_pids="$wayland_pids $compositor"
  for _ in $(seq 1 50); do
    kill -0 "$compositor" 2>/dev/null || return 1
    if [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ]; then
      [ -z "${2:-}" ] && break
      display=$(sed -n 's/.*xserver listening on display \(:[0-9]*\).*/\1/p' "$1" 2>/dev/null | tail -n 1)
      [ -n "$display" ] && { export DISPLAY=$display; break; }
    fi
    sleep 0.2
  done
  [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] && { [ -z "${2:-}" ] || [ -n "$display" ]; } || return 1
  DISPLAY=$seat_display xdotool mousemove 1290 810 sleep 0.2 mousemove 640 400
}

seat_click() {
  local X Y
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y)=')"
  DISPLAY=$seat_display xdotool mousemove $((X + $2 / 15)) $((Y + $3 / 15)) sleep 0.2 click 1
  sleep 0.3
}

output_picture() {
  local shot
  # The screenshooter names its picture by the time; a folder of its own finds it.
  rm -rf "$sandbox/screens/.output"
  mkdir -p "$sandbox/screens/.output" || return 1
  # An idle compositor draws a window's new content one frame late: the first picture wakes
  # it, the second shows what the programs drew.
  for _ in 1 2; do
    rm -f "$sandbox/screens/.output"/*.png
    (cd "$sandbox/screens/.output" && weston-screenshooter) >/dev/null 2>&1 || return 1
    sleep 0.3
  done
  shot=$(ls "$sandbox/screens/.output"/*.png 2>/dev/null | head -n 1)
  [ -n "$shot" ] && mv "$shot" "$sandbox/screens/$1.png" && rmdir "$sandbox/screens/.output"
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
