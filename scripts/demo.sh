#!/usr/bin/env bash
# Sets everything up, builds, installs the updater into a fresh sandbox and runs the tray
# agent against a local update server with four simulated optical drives: on the desktop for
# the user to click through, else as the journey in a virtual X server.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scripts/bootstrap.sh
cmake --preset default >/dev/null
cmake --build --preset default

# Without a desktop the demo goes the whole way in a virtual X server and clicks through
# the windows itself, as a user would.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  exec scripts/journey.sh build
fi

sandbox=$(mktemp -d /tmp/quelta-demo.XXXXXX)
mkdir -p "$sandbox"/{windows,install,drive,config,data,runtime,screens,server}
chmod 700 "$sandbox/runtime"
export QUELTA_WINDIR="$sandbox/windows"
export QUELTA_SYSDIR="$sandbox/windows/system"
export QUELTA_DRIVE_ROOT="$sandbox/drive/"
export QUELTA_REGISTRY="$sandbox/windows/registry.ini"
export XDG_CONFIG_HOME="$sandbox/config"
export XDG_DATA_HOME="$sandbox/data"
export XDG_RUNTIME_DIR="$sandbox/runtime"
export QUELTA_TRAY_STATE="$sandbox/tray.ini"
export QUELTA_SCREENSHOT_DIR="$sandbox/screens"
export QUELTA_SHUTDOWN_COMMAND="sh -c 'echo shutdown requested >> $sandbox/shutdown.txt'"
cp "$root/data/demo/optical.ini" "$sandbox/optical.ini"
export QUELTA_OPTICAL="$sandbox/optical.ini"
cp -r "$root/data/demo/server/." "$sandbox/server/"
rm -f "$sandbox/server/reports.sqlite"*

where="on your desktop: watch the tray and the lower right corner of the screen"

server_pid=""
agent_pid=""
cleanup() {
  [ -n "$agent_pid" ] && kill "$agent_pid" 2>/dev/null && wait "$agent_pid" 2>/dev/null || true
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
}
trap cleanup EXIT

# The update server on a free loopback port; its first line names the port.
coproc SERVER { exec "$root/build/bin/fwserver" "$sandbox/server" 2>"$sandbox/fwserver.log"; }
server_pid=$SERVER_PID
read -r -t 10 first_line <&"${SERVER[0]}"
port=${first_line#port=}
site="http://127.0.0.1:$port"

# The product's setup, as an installed system has it; the installed program version
# matches the server's, so this run goes straight to the firmware.
"$root/build/bin/quelta-setup" --programs "$root/build/bin" --data "$root/data" \
  --images "$root/build/image" --opt 1 --filever 1.0.1 "$sandbox/install" >/dev/null
echo "$site" > "$sandbox/install/server.dat"

echo
echo "== Quelta ODD firmware updater demo"
echo "   sandbox:  $sandbox"
echo "   server:   $site (fwserver, demo catalogue)"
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
