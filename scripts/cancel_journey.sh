#!/usr/bin/env bash
# Cancel from the tray icon's menu while a package downloads, in a virtual X server: the
# agent (update option 2, so the check downloads at once) fetches a 4 MB package from an
# fwserver that stops sending after 1 MB; the user takes Cancel from the tray menu. The agent
# must be gone within a second of the click, the part on disk kept with its resume note,
# and nothing logged as failed. Started again against a server that sends everything, the
# agent resumes the part and ends with the whole, checked package.
# Exit status 0 when every step and check passed.
# Usage: scripts/cancel_journey.sh [build folder]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUELTA_UI_LANGID=1033

. scripts/demo_sandbox.sh
. scripts/x_session.sh
journey_start cancel "$build"


# A package large enough to be cut: the demo's QD-2080 package, padded to 4 MB, with the
# catalogue's size and digest to match.
package="$sandbox/server/fwdrv/qd2080/qd2080_105.sh"
[ -f "$package" ] || fail "the demo has no QD-2080 package at $package"
head -c $((4 * 1024 * 1024 - $(stat -c %s "$package"))) /dev/zero | tr '\0' '#' >>"$package"
size=$(stat -c %s "$package")
digest=$(sha256sum "$package" | cut -d' ' -f1)
awk -v size="$size" -v digest="$digest" '
  /^\[/ { in2080 = 0 } /^model=QD-2080/ { in2080 = 1 }
  in2080 && /^filesize=/ { $0 = "filesize=" size } in2080 && /^sha256=/ { $0 = "sha256=" digest } { print }
' "$sandbox/server/catalog.ini" >"$sandbox/catalog.tmp" && mv "$sandbox/catalog.tmp" "$sandbox/server/catalog.ini"
# The maker signs the changed record again.
"$build/bin/fwserver" sign-release --key "$sandbox/release-key/secret.key" "$sandbox/server" >/dev/null ||
  fail "the changed catalogue could not be signed"
sed -i 's/^opt=.*/opt=2/' "$QUELTA_WINDIR/queltafwup.ini"
grep -q '^opt=2' "$QUELTA_WINDIR/queltafwup.ini" || fail "could not set update option 2"

x_display "$sandbox/xvfb.log" || fail "the virtual X server did not start"
tray_area

serve() {
  coproc SERVER {
    exec "$build/bin/fwserver" --sign-key "$sandbox/keys/secret.key" "$@" "$sandbox/server" 2>>"$sandbox/fwserver.log"
  }
  server_pid=$SERVER_PID
  local first_line
  read -r -t 10 first_line <&"${SERVER[0]}" || return 1
  echo "http://127.0.0.1:${first_line#port=}" >"$sandbox/install/server.dat"
}
serve --stall-after $((1024 * 1024)) || fail "fwserver did not start"

"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!
part=""
for _ in $(seq 1 150); do
  part=$(ls "$sandbox"/install/update/QD-2080-*/qd2080_105.sh 2>/dev/null | head -1)
  [ -n "$part" ] && [ "$(stat -c %s "$part")" -ge $((512 * 1024)) ] && break
  sleep 0.2
done
[ -n "$part" ] && [ "$(stat -c %s "$part")" -ge $((512 * 1024)) ] || fail "the download did not begin"

# While downloading, the menu shows: program information, Pause, Cancel.
tray_menu 3 || fail "no tray icon"
ended=""
for _ in $(seq 1 10); do
  kill -0 "$agent_pid" 2>/dev/null || { ended=yes; break; }
  sleep 0.1
done
[ -n "$ended" ] || fail "the agent was still running a second after Cancel"
wait "$agent_pid"
status=$?
agent_pid=""
[ "$status" -eq 0 ] || fail "the agent ended with status $status"
kept=$(stat -c %s "$part" 2>/dev/null || echo 0)
[ "$kept" -ge $((512 * 1024)) ] && [ "$kept" -lt "$size" ] || fail "the part was not kept (size $kept)"
[ -s "$part.resume" ] || fail "the part has no resume note"
log=$(ls "$sandbox"/install/fwlog/*.dat)
! grep -q "QD-2080 download = Failure" "$log" || fail "the cancel was logged as a failed download"

# The next start, against a server that sends everything, takes up the part.
kill "$server_pid" 2>/dev/null; wait "$server_pid" 2>/dev/null
serve || fail "fwserver did not start again"
"$sandbox/install/corvell" auto 2>>"$sandbox/corvell.err" &
agent_pid=$!
for _ in $(seq 1 150); do
  grep -q "^QD-2080 download = ok" "$log" && break
  sleep 0.2
done
grep -q "^QD-2080 download = ok" "$log" || fail "the resumed download did not complete"
[ "$(sha256sum "$part" | cut -d' ' -f1)" = "$digest" ] || fail "the resumed package does not match its digest"
[ ! -e "$part.resume" ] || fail "the resume note stayed after the package was whole"
kill "$agent_pid" 2>/dev/null; wait "$agent_pid" 2>/dev/null
agent_pid=""

echo "cancel journey: passed: the agent ended ${kept} bytes into a ${size}-byte package and resumed it"
echo "cancel journey: sandbox $sandbox"
