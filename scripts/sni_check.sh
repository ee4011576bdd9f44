#!/usr/bin/env bash
# The tray icon as a StatusNotifierItem, as desktops without an X11 notification area show it:
# the agent in a virtual X server without one, a private session bus with a watcher
# (sni_watcher_standin), so Qt offers the icon over D-Bus. Checked as a panel sees it: the
# item registers; its title, tooltip (the tip the agent shows), icon and menu; the icon changes
# while the update check runs (NewIcon or NewToolTip); the menu over com.canonical.dbusmenu
# lists the tray menu's entries with their visibility, "Program information" clicked there
# opens that window and "Exit" ends the agent. Then, while a package downloads from a server
# that stops sending, the menu shows the download's entries, "Pause download" becomes
# "Resume download" and "Cancel download" ends the agent. Last, a logon start before the panel
# is up: the icon goes to the watcher that comes later.
# Exit status 0 when every step and check passed.
# Usage: scripts/sni_check.sh [build folder]
set -uo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
export QUELTA_UI_LANGID=1033

. scripts/demo_sandbox.sh
. scripts/x_session.sh
. scripts/dbus_session.sh
journey_start sni "$build" "sni check"
trap 'journey_end; dbus_session_end' EXIT

# bus <busctl arguments>: busctl on the private bus, its answer as JSON.
bus() { busctl --address="$DBUS_SESSION_BUS_ADDRESS" --json=short -- "$@"; }
# json <python expression of d>: a value of the JSON document on stdin.
json() { /usr/bin/python3 -c "import json, sys; d = json.load(sys.stdin); print($1)"; }
# item_property <name>: the item's property as JSON.
item_property() { bus get-property "$item" "$item_path" org.kde.StatusNotifierItem "$1"; }
menu_call() { bus call "$item" "$menu" com.canonical.dbusmenu "$@"; }
# entries: the menu's entries as "<id>|<visible 0 or 1>|<label>" lines, separators left out,
# as a panel reads them before it shows the menu.
entries() {
  menu_call AboutToShow i 0 >/dev/null || return 1
  menu_call GetLayout iias 0 -1 0 | /usr/bin/python3 -c '
import json, sys
def walk(node):
    id, props, children = node
    if id != 0 and props.get("type", {}).get("data") != "separator":
        visible = props.get("visible", {}).get("data", True)
        label = props.get("label", {}).get("data", "")
        print(f"{id}|{int(visible)}|{label}")
    for child in children:
        walk(child["data"])
walk(json.load(sys.stdin)["data"][1])'
}
# entry_id <label>: the id of the entry with that label.
entry_id() { entries | awk -F'|' -v label="$1" '$3 == label { print $1; exit }'; }
# shows <label> <0 or 1>...: each entry with that label is hidden (0) or visible (1).
shows() {
  local now
  now=$(entries) || fail "the menu did not answer"
  while [ $# -gt 0 ]; do
    echo "$now" | awk -F'|' -v label="$1" -v v="$2" '$3 == label && $2 == v { found = 1 } END { exit !found }' ||
      fail "the menu does not show \"$1\" as $([ "$2" = 1 ] && echo visible || echo hidden): $(echo "$now" | tr '\n' ' ')"
    shift 2
  done
}
click() {
  local id
  id=$(entry_id "$1")
  [ -n "$id" ] || fail "the menu has no entry \"$1\""
  menu_call Event isvu "$id" clicked i 0 0 >/dev/null || fail "the click on \"$1\" was not taken"
}
# item_of_run <n> [record]: the n-th registration of an item (in the watcher's record, items by
# default); sets $item and $item_path.
item_of_run() {
  local line=""
  for _ in $(seq 1 150); do
    line=$(sed -n "${1}p" "$sandbox/${2:-items}" 2>/dev/null)
    [ -n "$line" ] && break
    sleep 0.2
  done
  [ -n "$line" ] || return 1
  item=$(echo "$line" | json 'd["service"]')
  item_path=$(echo "$line" | json 'd["path"]')
}
agent_ended() {
  for _ in $(seq 1 50); do
    kill -0 "$agent_pid" 2>/dev/null || { wait "$agent_pid"; agent_pid=""; return 0; }
    sleep 0.2
  done
  return 1
}

x_display "$sandbox/xvfb.log" || fail "the virtual X server did not start"
dbus_session "$sandbox/bus" || fail "the session bus did not start"
dbus_standin "$build" sni_watcher_standin "$sandbox/items" || fail "the watcher stand-in did not start"
watcher_pid=${dbus_pids%% *}
# What a panel hears of the item.
dbus-monitor --address "$DBUS_SESSION_BUS_ADDRESS" "type='signal',interface='org.kde.StatusNotifierItem'" \
  >"$sandbox/item-signals.log" 2>&1 &
dbus_pids="$! $dbus_pids"
# Every file stalls after 200 bytes: the check's small files pass, a package (over 300) stalls.
demo_server "$build" --stall-after 200 || fail "fwserver did not start"

# The first run: update option 1, the check and its popup, the menu as it is then.
"$sandbox/install/corvell" auto 2>"$sandbox/corvell.err" &
agent_pid=$!
item_of_run 1 || fail "no item registered with the watcher"
menu=$(item_property Menu | json 'd["data"]')
# A busy picture alternates with the idle one while the check runs.
dbus_wait_line "$sandbox/item-signals.log" 'member=New\(Icon\|ToolTip\)' ||
  fail "no NewIcon or NewToolTip while the check ran (see $sandbox/item-signals.log)"
window_of 450x122 >/dev/null || fail "no popup announced the updates"
sleep 1
title=$(item_property Title | json 'd["data"]')
[ -n "$title" ] || fail "the item has no title"
tip=$(item_property ToolTip | json 'd["data"][2]')
grep -qxF "tip=$tip" "$QUELTA_TRAY_STATE" || fail "the item's tooltip \"$tip\" is not the agent's tip ($(grep tip= "$QUELTA_TRAY_STATE"))"
grep -qx 'shown=1' "$QUELTA_TRAY_STATE" || fail "the agent does not record its icon as shown"
icon_name=$(item_property IconName | json 'd["data"]')
pixmaps=$(item_property IconPixmap | json 'len(d["data"])')
[ -n "$icon_name" ] || [ "$pixmaps" -gt 0 ] || fail "the item has neither an icon name nor a picture"
[ "$menu" != /NO_DBUSMENU ] || fail "the item offers no menu (Menu is /NO_DBUSMENU)"
shows "Home page" 1 "Update options" 0 "Installation history" 1 "Program information" 1 "Exit" 1 \
  "Pause download" 0 "Cancel download" 0
click "Program information"
w=$(window_of 500x141) || fail "the program information did not open from the menu"
sleep 0.5
window_keys "$w" Escape
click "Exit"
agent_ended || fail "the agent did not end after Exit from the menu"
[ -s "$sandbox/screens/frmInfo.png" ] || fail "no picture of frmInfo"

# The second run: update option 2, so the check downloads at once, and the package stalls.
sed -i 's/^opt=.*/opt=2/' "$QUELTA_WINDIR/queltafwup.ini"
"$sandbox/install/corvell" auto 2>>"$sandbox/corvell.err" &
agent_pid=$!
item_of_run 2 || fail "the second run's item did not register"
menu=$(item_property Menu | json 'd["data"]')
for _ in $(seq 1 150); do
  ls "$sandbox"/install/update/QD-*/*.sh >/dev/null 2>&1 && break
  sleep 0.2
done
ls "$sandbox"/install/update/QD-*/*.sh >/dev/null 2>&1 || fail "no download began"
shows "Home page" 0 "Installation history" 0 "Program information" 1 "Exit" 0 "Pause download" 1 \
  "Cancel download" 1
click "Pause download"
for _ in $(seq 1 25); do
  entry_id "Resume download" | grep -q . && break
  sleep 0.2
done
shows "Resume download" 1
click "Cancel download"
agent_ended || fail "the agent did not end after Cancel download from the menu"

# The third run: a logon start before the panel is up; the watcher comes two seconds later and
# the icon goes there, with one line in the log for it.
sed -i 's/^opt=.*/opt=1/' "$QUELTA_WINDIR/queltafwup.ini"
kill "$watcher_pid" 2>/dev/null
wait "$watcher_pid" 2>/dev/null
"$sandbox/install/corvell" vexarun 2>>"$sandbox/corvell.err" &
agent_pid=$!
sleep 2
dbus_standin "$build" sni_watcher_standin "$sandbox/items-late" || fail "the late watcher stand-in did not start"
item_of_run 1 items-late || fail "a logon start did not register its item with a watcher that came later"
menu=$(item_property Menu | json 'd["data"]')
click "Exit"
agent_ended || fail "the agent did not end after Exit from the menu"

log=$(ls "$sandbox"/install/fwlog/*.dat)
[ "$(grep -c '^========== e n d ==========' "$log")" -eq 3 ] || fail "the log does not end the three runs"
[ "$(sed -n 's/^shown as = //p' "$log" | tr -d '\r' | tr '\n' '|')" = "tray icon|tray icon|tray icon|" ] ||
  fail "the log does not say once a run that the agent shows its tray icon: $(grep '^shown as' "$log" | tr '\n' '|')"
echo "sni check: passed: the item registered in each run, the third with a watcher that came after a logon start;"
echo "sni check: title \"$title\", tip \"$tip\", menu $menu;"
echo "sni check: the menu's entries and visibility idle and while downloading, Program information, Exit, Pause, Cancel"
echo "sni check: sandbox $sandbox (item signals in item-signals.log)"
