#!/usr/bin/env bash
# Sets everything up, builds, installs the updater into a fresh sandbox and runs the tray
# agent against a local update server with four simulated optical drives: on the desktop for
# the user to click through, else as the journey in a virtual X server.
# "scripts/demo.sh self-update" shows the program updating its own files instead.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default

if [ "${1:-}" = "self-update" ]; then
  exec scripts/self_update_demo.sh build
fi

# Without a desktop the demo goes the whole way in a virtual X server and clicks through
# the windows itself, as a user would.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec scripts/journey.sh build
fi

. scripts/demo_sandbox.sh
demo_sandbox demo build
where="on your desktop: watch the tray and the lower right corner of the screen"

server_pid=""
agent_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The update server on a free loopback port.
demo_server build

echo
echo "== Quelta ODD firmware updater demo"
echo "   sandbox:  $sandbox"
echo "   server:   $site (fwserver, demo catalogue, metadata signed with $sandbox/keys/secret.key)"
echo "   drives:   four simulated drives (two need new firmware, one is current, one is an OEM drive)"
echo "   running:  corvell $where"
echo

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!

log="$sandbox/install/fwlog/fwlog_$(date +%y%m%d).dat"
echo "   Click the popup, Download, the next popup, Install, Yes for each drive and OK on the"
echo "   summary (a Yes to power off only writes $sandbox/shutdown.txt);"
echo "   the demo goes on when the agent has ended (or press Ctrl+C)."
wait "$agent_pid" 2>/dev/null || true
agent_pid=""

cp "$sandbox/tray.ini" "$sandbox/tray-seen.ini" 2>/dev/null || true

tr '\017' '|' < "$log" > "$sandbox/fwlog.txt"
echo "== What happened (activity log, fields separated by | here):"
sed 's/\r$//; s/^/   /' "$sandbox/fwlog.txt"
echo
echo "== The tray showed last:"
sed -n 's/^icon=/   icon: /p; s/^tip=/   tip:  /p' "$sandbox/tray-seen.ini"
echo
echo "== Update list in the catalogue ($sandbox/install/norrid.ini):"
sed -n '/^\[update\]/,/^$/p' "$sandbox/install/norrid.ini" | sed 's/^/   /'
echo
echo "== Downloaded packages:"
find "$sandbox/install/update" -type f -printf '   %P (%s bytes)\n' 2>/dev/null | sort
echo
echo "== Requests the server saw:"
sed 's/^/   /' "$sandbox/fwserver.log"
echo
echo "== Where to look"
echo "   activity log:   $log"
echo "   settings:       $QUELTA_WINDIR/queltafwup.ini"
echo "   catalogue:      $sandbox/install/norrid.ini (server reply: norrid.dat)"
echo "   packages:       $sandbox/install/update/"
echo "   history:        $sandbox/install/fwresult.dat (record: fwins.ini)"
echo "   pictures:       $sandbox/screens/"
echo "   Everything the demo started has been stopped."
