# Sourced by the journeys: a virtual X server and a user's clicks in it.
#
#   x_display <log file>          starts Xvfb on a free display; sets $xvfb_pid and $DISPLAY
#   window_of <WxH> [fifths]      prints the visible window of that size (every window has
#                                 the program's title), waiting up to the given number of
#                                 fifths of a second (30 s by default)
#   click_twips <window> <x> <y>  clicks at a place of the window given in twips, as the
#                                 windows are laid out
# Each returns non-zero when it failed.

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

click_twips() {
  local X Y
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + $2 / 15)) $((Y + $3 / 15)) click 1
  sleep 0.3
}
