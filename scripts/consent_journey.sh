#!/usr/bin/env bash
# The consent dialog in a virtual X server, clicked where a user clicks (the controls' places
# in twips / 15): norrid from the sandbox's install folder, the second answer (Label4), then
# OK (Image2). The settings must then hold info_ok=0 and serverput=0, and the install
# folder's corvell (here a stand-in that writes down how it was started) must have been
# started without arguments in the install folder. Exit status 0 when all of it held.
# Usage: scripts/consent_journey.sh [build folder]   (the programs of <build>/bin; default build)
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUELTA_UI_LANGID=1033

. scripts/demo_sandbox.sh
. scripts/x_session.sh
journey_start consent "$build"


x_display "$sandbox/xvfb.log" || fail "the virtual X server did not start"

ini="$QUELTA_WINDIR/queltafwup.ini"
started="$sandbox/corvell.started"
printf '#!/bin/sh\necho "[$*] $(pwd)" >> "%s"\n' "$started" >"$sandbox/install/corvell"
chmod 755 "$sandbox/install/corvell"
# An earlier answer, which the user's new one must replace.
sed -i 's/^\[userinfo\]\r\?$/&\ninfo_ok=1\nserverput=1/' "$ini"

"$sandbox/install/norrid" 2>"$sandbox/norrid.err" &
norrid_pid=$!

w=$(window_of 627x383 50) || fail "the consent dialog did not appear"
sleep 0.3
click_twips "$w" $((960 + 600)) $((5085 + 120))   # the second answer (Label4)
click_twips "$w" $((7260 + 630)) $((4860 + 200))  # OK (Image2)
for _ in $(seq 1 50); do kill -0 "$norrid_pid" 2>/dev/null || break; sleep 0.2; done
kill -0 "$norrid_pid" 2>/dev/null && fail "norrid did not end after OK"
wait "$norrid_pid"
status=$?
norrid_pid=""
[ "$status" -eq 0 ] || fail "norrid ended with status $status"

setting() { tr -d '\r' <"$ini" | sed -n "s/^$1=//p"; }
[ "$(setting info_ok)" = 0 ] || fail "info_ok is \"$(setting info_ok)\", not 0"
[ "$(setting serverput)" = 0 ] || fail "serverput is \"$(setting serverput)\", not 0"
for _ in $(seq 1 25); do [ -s "$started" ] && break; sleep 0.2; done
[ "$(cat "$started" 2>/dev/null)" = "[] $sandbox/install" ] || fail "corvell was not started once, without arguments, in the install folder"
[ -s "$sandbox/screens/frmMain.png" ] || fail "no picture of the dialog"

echo "== The consent dialog recorded the second answer and started the agent"
echo "   settings:        info_ok=$(setting info_ok) serverput=$(setting serverput) ($ini)"
echo "   corvell started: $(cat "$started")   ([arguments] working folder)"
echo "   picture:         $sandbox/screens/frmMain.png"
