#!/usr/bin/env bash
# The self-update from end to end: the updater installed as version 1.0.0, the local update
# server offering 1.0.1 (data/demo/server/fwnewau, published from data/demo/release). The
# agent sees the newer version and starts pellix, which stops the agent, fetches the changed
# files, places them and starts the agent again. Prints what changed and where to look.
# Usage: scripts/self_update_demo.sh [build folder]   (after a build; scripts/demo.sh
# self-update builds first)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
. scripts/demo_sandbox.sh
demo_sandbox self-update "$build" 1.0.0 || { echo "self-update demo: setup failed" >&2; exit 1; }
# Without a desktop the windows are drawn off screen (their pictures are saved).
[ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && export QT_QPA_PLATFORM=offscreen

server_pid=""
cleanup() {
  pkill -f "^$sandbox/install/" 2>/dev/null
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null
  true
}
trap cleanup EXIT
fail() {
  echo "self-update demo: FAILED: $*" >&2
  echo "self-update demo: sandbox $sandbox" >&2
  exit 1
}
demo_server "$build" || fail "fwserver did not start"
settings="$QUELTA_WINDIR/queltafwup.ini"
setting() { sed -n "/^\[userinfo\]/,/^\[/{s/^$1=//p}" "$settings" | tr -d '\r' | head -1; }

echo
echo "== Quelta self-update demo"
echo "   sandbox:  $sandbox"
echo "   server:   $site, offering version $(head -1 "$sandbox/server/fwnewau/filever.dat" | tr -d '\r')"
echo "   installed version: $(setting filever)"
echo
# Started as at logon (with "auto" the agent skips the version check: pellix starts it so).
"$sandbox/install/corvell" 2>"$sandbox/corvell.err" &

# The agent ends itself once pellix runs; pellix starts it again when the files are in place.
for _ in $(seq 1 300); do
  [ "$(setting filever)" = "1.0.1" ] && ! pgrep -f "^$sandbox/install/pellix" >/dev/null && \
    pgrep -f "^$sandbox/install/corvell" >/dev/null && break
  sleep 0.2
done
[ "$(setting filever)" = "1.0.1" ] || fail "the new version was not recorded"
pgrep -f "^$sandbox/install/corvell" >/dev/null || fail "the agent did not come back"
sleep 2

log=$(ls "$sandbox"/install/fwlog/*.dat)
starts=$(grep -c "= start =" "$log")
[ "$starts" -ge 2 ] || fail "the agent started $starts time(s), expected 2"
# The run trusts the sandbox key only: every catalogue, manifest and file passed its checks.
! grep -q "refused" "$log" || fail "the log shows a refused reply or file"
for f in read_eng.txt doc/changes.txt image/update_badge.svg; do
  cmp -s "data/demo/release/APP_DIR/$f" "$sandbox/install/$f" || fail "$f was not placed"
done
cmp -s "data/demo/release/Program Files/Quelta/support.txt" "$sandbox/drive/Program Files/Quelta/support.txt" \
  || fail "support.txt was not placed"

echo "== The agent saw version 1.0.1, pellix replaced the files and the agent came back"
echo "   version in the settings: $(setting filever)"
echo "   uninstall entry:         $(grep -A3 'Uninstall' "$QUELTA_REGISTRY" | grep -i displayversion | tr -d '\r' | sed 's/^ *//')"
echo "   files placed:"
echo "     $sandbox/install/read_eng.txt"
echo "     $sandbox/install/doc/changes.txt"
echo "     $sandbox/install/image/update_badge.svg"
echo "     $sandbox/drive/Program Files/Quelta/support.txt"
echo "   manifests left:          $(cd "$sandbox/install" && ls filedate*.ini update.dat 2>/dev/null | tr '\n' ' ')"
echo "   the agent's log ($log), fields separated by | here:"
tr '\017' '|' < "$log" | sed 's/\r$//; s/^/     /'
echo "   requests the server saw: $sandbox/fwserver.log"
echo "   pellix's window:         $sandbox/screens/frmMain.png"
