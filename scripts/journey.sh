#!/usr/bin/env bash
# The user's whole way from logon to installed firmware, in a virtual X server: fwserver
# with the demo data, corvell with update option 1, and clicks where a user clicks (the
# controls' places in twips / 15): the popup, Download, the ready popup, Install, Yes for
# each drive. It saves a picture of every window, checks what the run left behind and
# prints where everything is. Exit status 0 when every step and check passed.
# Usage: scripts/journey.sh [build folder]   (the programs of <build>/bin; default build)
set -uo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=${1:-build}

sandbox=$(mktemp -d /tmp/quelta-journey.XXXXXX)
mkdir -p "$sandbox"/{windows,install,drive,config,data,runtime,screens,server}
chmod 700 "$sandbox/runtime"
export QUELTA_WINDIR="$sandbox/windows" QUELTA_SYSDIR="$sandbox/windows/system"
export QUELTA_DRIVE_ROOT="$sandbox/drive/" QUELTA_REGISTRY="$sandbox/windows/registry.ini"
export XDG_CONFIG_HOME="$sandbox/config" XDG_DATA_HOME="$sandbox/data" XDG_RUNTIME_DIR="$sandbox/runtime"
export QUELTA_TRAY_STATE="$sandbox/tray.ini" QUELTA_SCREENSHOT_DIR="$sandbox/screens"
export QUELTA_SHUTDOWN_COMMAND="sh -c 'echo shutdown requested >> $sandbox/shutdown.txt'"
export QUELTA_OPEN_COMMAND="sh -c 'echo \"\$0\" >> $sandbox/opened.txt'"
cp "$root/data/demo/optical.ini" "$sandbox/optical.ini"
export QUELTA_OPTICAL="$sandbox/optical.ini"
cp -r "$root/data/demo/server/." "$sandbox/server/"
rm -f "$sandbox/server/reports.sqlite"*
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

xvfb_pid="" server_pid="" agent_pid=""
cleanup() {
  for pid in $agent_pid $server_pid $xvfb_pid; do kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null; done
  true
}
trap cleanup EXIT
fail() {
  echo "journey: FAILED: $*" >&2
  echo "journey: sandbox $sandbox" >&2
  tr '\017' '|' < "$sandbox"/install/fwlog/*.dat 2>/dev/null | sed 's/^/   /' >&2
  exit 1
}

# A free display: the server names it on the descriptor it is given.
exec 5<> <(:)
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >"$sandbox/xvfb.log" 2>&1 &
xvfb_pid=$!
read -r -t 10 display <&5 || fail "the virtual X server did not start"
export DISPLAY=":$display"

coproc SERVER { exec "$root/$build/bin/fwserver" "$sandbox/server" 2>"$sandbox/fwserver.log"; }
server_pid=$SERVER_PID
read -r -t 10 first_line <&"${SERVER[0]}" || fail "fwserver did not start"
site="http://127.0.0.1:${first_line#port=}"
"$root/$build/bin/quelta-setup" --programs "$root/$build/bin" --data "$root/data" --images "$root/$build/image" \
  --opt 1 --filever 1.0.1 "$sandbox/install" >/dev/null || fail "setup"
echo "$site" > "$sandbox/install/server.dat"

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!

# The visible window of the given size (every window has the program's title), waiting up to
# the given number of fifths of a second (30 s by default).
window_of() {
  for _ in $(seq 1 "${2:-150}"); do
    for w in $(xdotool search --onlyvisible --name "Quelta" 2>/dev/null); do
      [ "$(xdotool getwindowgeometry "$w" 2>/dev/null | awk '/Geometry/{print $2}')" = "$1" ] && { echo "$w"; return 0; }
    done
    sleep 0.2
  done
  return 1
}
# Clicks at a place of the window given in twips, as the windows are laid out.
click_twips() {
  local X Y
  eval "$(xdotool getwindowgeometry --shell "$1" | grep -E '^(X|Y)=')"
  xdotool mousemove $((X + $2 / 15)) $((Y + $3 / 15)) click 1
  sleep 0.3
}

w=$(window_of 450x122) || fail "no popup announced the updates"
sleep 2  # it slides in
click_twips "$w" 2400 1000                    # the popup's message
w=$(window_of 627x383) || fail "the download window did not open"
sleep 0.5
click_twips "$w" $((6825 + 920)) $((4860 + 200))  # Download (img_Start)
w=$(window_of 450x122) || fail "no popup announced the downloaded packages"
sleep 2
click_twips "$w" 2400 1000
w=$(window_of 627x383) || fail "the install prompt did not open"
sleep 1
click_twips "$w" $((7425 + 630)) $((4845 + 200))  # Install (img_OK)
asked=0
while w=$(window_of 500x327 50); do
  asked=$((asked + 1))
  sleep 0.5
  click_twips "$w" $((2250 + 690)) $((3990 + 200))  # Yes (img_OK)
  sleep 1.5
  [ "$asked" -ge 5 ] && break
done
for _ in $(seq 1 100); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$agent_pid" 2>/dev/null && fail "the agent did not end after the run"
agent_pid=""

# What the run left behind.
log=$(ls "$sandbox"/install/fwlog/*.dat)
for line in "down window=click" "QD-2080 download = ok" "QD-4120 download = ok" "update window=click" \
  "QD-2080 update = user select" "QD-2080 update = OK" "QD-4120 update = NG" "QD-4120 update errcode= 7" \
  "User_Process_Current = installed" "========== e n d =========="; do
  grep -q "^$line" "$log" || fail "the log lacks \"$line\""
done
[ "$asked" -eq 2 ] || fail "expected 2 questions, saw $asked"
results=$(tr '\017' '|' < "$sandbox/install/fwresult.dat")
echo "$results" | grep -q '^model=QD-2080|ver=1.05|eng=.*|result=OK|date=[0-9]\{6\}' || fail "history line of QD-2080"
echo "$results" | grep -q '^model=QD-4120|ver=2.10|eng=.*|result=NG|date=[0-9]\{6\}' || fail "history line of QD-4120"
grep -qi '^ret=NG' "$sandbox/install/fwins.ini" || fail "install record"
reports=$("$root/$build/bin/fwserver" --reports "$sandbox/server" | cut -f2-)
echo "$reports" | grep -qx 'put_succ_count.asp	u_os=[A-Z0-9]*	u_model=QD-2080	u_ver=1.05' || fail "success report"
echo "$reports" | grep -qx 'put_fail_count.asp	u_os=[A-Z0-9]*	u_model=QD-4120	u_ver=2.10' || fail "failure report"
for picture in msgShow frmDown frmDownTmp frmUpdate_Start frmMsgShow frmUpdating; do
  [ -s "$sandbox/screens/$picture.png" ] || fail "no picture of $picture"
done

echo "== What happened (activity log, fields separated by | here):"
tr '\017' '|' < "$log" | sed 's/\r$//; s/^/   /'
echo
echo "== The journey from the popup to the installed firmware passed"
echo "   questions answered: $asked"
echo "   activity log:   $log"
echo "   history:        $sandbox/install/fwresult.dat"
echo "   install record: $sandbox/install/fwins.ini"
echo "   pictures:       $sandbox/screens/ ($(ls "$sandbox/screens" | tr '\n' ' '))"
echo "   requests:       $sandbox/fwserver.log"
echo "   reports:        $root/$build/bin/fwserver --reports $sandbox/server"
