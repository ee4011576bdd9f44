#!/usr/bin/env bash
# The user's whole way from logon to installed firmware, in a virtual X server: fwserver
# with the demo data, corvell with update option 1, and clicks where a user clicks (the
# controls' places in twips / 15): the popup, Download, the ready popup, Install, Yes for
# each drive, OK on the summary and Yes to power off. Then, with the agent started again,
# the install history and the program information from the tray icon's menu. It saves a
# picture of every window, checks what the run left behind and prints where everything is.
# With "keys" the same way goes by the keyboard alone, once each window has come up: Return
# on the popups, Download, Install, the summary and the history (each window starts on that
# control), Shift+Tab and Space for Yes (a drive question starts on No), Escape on the
# program information.
# Exit status 0 when every step and check passed.
# Usage: scripts/journey.sh [build folder] [language code] [keys]   (the programs of
# <build>/bin; default build and eng; kor, jpn, deu ... run it in that language)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
lang=${2:-eng}
by=${3:-clicks}
case "$lang" in
  kor) langid=1042 ;; jpn) langid=1041 ;; deu) langid=1031 ;; esn) langid=3082 ;; fra) langid=1036 ;;
  ita) langid=1040 ;; plk) langid=1045 ;; ptg) langid=2070 ;; *) lang=eng langid=1033 ;;
esac
export QUELTA_UI_LANGID=$langid

. scripts/demo_sandbox.sh
. scripts/x_session.sh
journey_start journey "$build" "journey"

# press <window> <x> <y> <key>...: a click at the control's place in twips, or by keys the keys.
press() {
  if [ "$by" = keys ]; then
    window_keys "$1" "${@:4}"
  else
    click_twips "$1" "$2" "$3"
  fi
}

x_display "$sandbox/xvfb.log" || fail "the virtual X server did not start"
tray_area

demo_server "$build" || fail "fwserver did not start"
# The user agreed to send the computer's configuration with a failure report.
sed -i 's/^\[userinfo\]\r\?$/&\ninfo_ok=1/' "$QUELTA_WINDIR/queltafwup.ini"

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!

w=$(window_of 450x122) || fail "no popup announced the updates"
sleep 2  # it slides in
press "$w" 2400 1000 Return                    # the popup's message
w=$(window_of 627x383) || fail "the download window did not open"
sleep 0.5
press "$w" $((6825 + 920)) $((4860 + 200)) Return  # Download (img_Start)
w=$(window_of 450x122) || fail "no popup announced the downloaded packages"
sleep 2
press "$w" 2400 1000 Return
w=$(window_of 627x383) || fail "the install prompt did not open"
sleep 1.5  # the disc check, after which Install is enabled and has the focus
press "$w" $((7425 + 630)) $((4845 + 200)) Return  # Install (img_OK)
asked=0
while w=$(window_of 500x327 50); do
  asked=$((asked + 1))
  sleep 0.5
  press "$w" $((2250 + 690)) $((3990 + 200)) shift+Tab space  # Yes (img_OK)
  sleep 1.5
  [ "$asked" -ge 5 ] && break
done
w=$(window_of 627x383) || fail "the install summary did not open"
sleep 0.5
press "$w" $((7425 + 630)) $((4845 + 200)) Return  # OK (img_OK)
# The installed package wants a restart: the question to power off, answered Yes.
question=$(other_window "$w")
[ -n "$question" ] || fail "no question to power off"
sleep 0.5
window_keys "$question" Return  # Yes, the box's default answer
for _ in $(seq 1 100); do kill -0 "$agent_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$agent_pid" 2>/dev/null && fail "the agent did not end after the summary"
agent_pid=""
[ "$(cat "$sandbox/shutdown.txt" 2>/dev/null)" = "shutdown requested" ] || fail "the power-off command did not run exactly once"

# The agent again, as at the next logon: the tray icon's menu opens the history and the
# program information (keys down the menu: Home, history, information).
"$sandbox/install/corvell" 2>>"$sandbox/corvell.err" &
agent_pid=$!
tray_menu 2 || fail "no tray icon"
w=$(window_of 627x383) || fail "the install history did not open"
sleep 1
press "$w" $((7260 + 630)) $((4860 + 200)) Return  # OK (img_OK)
tray_menu 3 || fail "no tray icon"
w=$(window_of 500x141) || fail "the program information did not open"
sleep 0.5
press "$w" $((7050 + 127)) $((180 + 120)) Escape  # the close mark (img_Exit)
sleep 0.5
window_of 500x141 1 >/dev/null && fail "the program information did not close"
kill "$agent_pid" 2>/dev/null; wait "$agent_pid" 2>/dev/null
agent_pid=""

# What the run left behind.
log=$(ls "$sandbox"/install/fwlog/*.dat)
for line in "down window=click" "QD-2080 download = ok" "QD-4120 download = ok" "update window=click" \
  "QD-2080 update = user select" "QD-2080 update = OK" "QD-4120 update = user select" "QD-4120 update = NG" \
  "QD-4120 update errcode= 7" \
  "User_Process_Current = installed" "========== e n d =========="; do
  grep -q "^$line" "$log" || fail "the log lacks \"$line\""
done
# The run trusts the sandbox key only: every catalogue, manifest and file passed its checks.
! grep -q "refused" "$log" || fail "the log shows a refused reply or file"
[ "$asked" -eq 2 ] || fail "expected 2 questions, saw $asked"
results=$(tr '\017' '|' < "$sandbox/install/fwresult.dat")
echo "$results" | grep -q "^model=QD-2080|ver=1.05|$lang=.*|result=OK|date=[0-9]\{6\}" || fail "history line of QD-2080"
echo "$results" | grep -q "^model=QD-4120|ver=2.10|$lang=.*|result=NG|date=[0-9]\{6\}" || fail "history line of QD-4120"
grep -qi '^ret=NG' "$sandbox/install/fwins.ini" || fail "install record"
reports=$("$build/bin/fwserver" --reports "$sandbox/server" | cut -f2-)
echo "$reports" | grep -qx 'put_succ_count.asp	u_os=[A-Z0-9]*	u_model=QD-2080	u_ver=1.05' || fail "success report"
# The user agreed, so the failure carries the error code and the computer's profile.
echo "$reports" | grep -q '^put_fail_info.asp	u_os=[A-Z0-9]*	u_model=QD-4120	u_ver=2.10	u_err=7	u_key=	u_dos=[A-Z0-9-]*	u_lang=' \
  || fail "failure report"
for picture in msgShow frmDown frmDownTmp frmUpdate_Start frmMsgShow frmUpdating frmUpdate_End frmInsCont frmInfo; do
  [ -s "$sandbox/screens/$picture.png" ] || fail "no picture of $picture"
done

echo "== What happened (activity log, fields separated by | here):"
tr '\017' '|' < "$log" | sed 's/\r$//; s/^/   /'
echo
echo "== The journey from the popup to the installed firmware and its history passed ($lang, by $by)"
echo "   questions answered: $asked"
echo "   activity log:   $log"
echo "   history:        $sandbox/install/fwresult.dat"
echo "   install record: $sandbox/install/fwins.ini"
echo "   pictures:       $sandbox/screens/ ($(ls "$sandbox/screens" | tr '\n' ' '))"
echo "   requests:       $sandbox/fwserver.log"
echo "   reports:        $(pwd)/$build/bin/fwserver --reports $sandbox/server"
