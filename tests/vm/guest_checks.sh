#!/bin/bash
# The checks of the drive test machine (scripts/drive_vm.sh), run by tests/vm/init in the
# guest, chrooted into the host's root. Every function named check_<name> runs, in the order
# of this file, and prints "vm check: <name>: ok" or "vm check: <name>: FAILED: <why>"; a new
# check is a new function. A check fails by "fail <why>", which returns 1, so that
# "<test> || fail <why> || return" ends it. The kernel's log is searched last.
#
# What the guest knows of its drives (written by the host script into /tmp/vm):
#   drives    one line per drive: qdev id|bus|vendor|product|revision|serial|disc
#   hotplug   the drive check_hotplug adds, same fields
#   disc      the host path of the disc image (disc "iso" in the table)
# vm-host (tests/vm/vm-host, in PATH) asks the host for QEMU's actions.
#
# Every program started costs a good part of a second under plain emulation, so the
# routines here use the shell's own commands wherever they can.
# Usage: guest_checks.sh <build folder>
set -uo pipefail
build=$1
cd "$VM_REPO" || exit 1
work=$(mktemp -d /tmp/checks.XXXXXX)
export QT_QPA_PLATFORM=offscreen
mapfile -t drives < /tmp/vm/drives
read -r hotplug < /tmp/vm/hotplug
read -r disc_image < /tmp/vm/disc

reason=""
fail() {  # <why>: on one line, at most 500 characters (it may quote a program's output)
  reason=$*
  reason=${reason//$'\n'/; }
  reason=${reason:0:500}
  return 1
}

# ---- drives of the table ---------------------------------------------------------------------

# Sets id bus vendor product rev serial disc from a table row.
split_row() {
  IFS='|' read -r id bus vendor product rev serial disc <<< "$1"
}
# The drive as drvprobe writes it, one line: MODEL|VER|SN (the model: vendor and product).
identity() {
  local id bus vendor product rev serial disc
  split_row "$1"
  echo "$vendor $product|$rev|$serial"
}
all_identities() {
  local row
  for row in "${drives[@]}"; do identity "$row"; done
}
# The ids of the table's drives holding a disc, in table order.
disc_ids() {
  local row id bus vendor product rev serial disc
  for row in "${drives[@]}"; do
    split_row "$row"
    [ "$disc" = iso ] && echo "$id"
  done
}
sysfs_text() {  # <file>: its first line, trimmed
  local text=""
  IFS= read -r text < "$1" 2> /dev/null
  text=${text#"${text%%[![:space:]]*}"}
  echo "${text%"${text##*[![:space:]]}"}"
}
# The device node of a drive of the table, found by its INQUIRY data in sysfs; drives of one
# model by their unit serial number page.
node_of() {
  local row id="" bus vendor product rev serial disc block page same=0 want=$1
  for row in "${drives[@]}"; do
    [ "${row%%|*}" = "$want" ] && split_row "$row"
  done
  [ "$id" = "$want" ] || return 1
  for row in "${drives[@]}"; do
    [[ "$row" == *"|$vendor|$product|$rev|"* ]] && same=$((same + 1))
  done
  for block in /sys/block/sr*; do
    [ "$(sysfs_text "$block/device/vendor") $(sysfs_text "$block/device/model")" = "$vendor $product" ] || continue
    [ "$(sysfs_text "$block/device/rev")" = "$rev" ] || continue
    if [ "$same" -gt 1 ]; then
      page=$(< "$block/device/vpd_pg80") 2> /dev/null  # the page's NUL bytes dropped
      [[ "$page" == *"$serial"* ]] || continue
    fi
    echo "/dev/${block##*/}"
    return 0
  done
  return 1
}
# Waits until the drive's node is there (1) or gone (0); at most 30 s.
wait_node() {
  local tries
  for ((tries = 0; tries < 150; tries++)); do
    if node_of "$1" > /dev/null; then [ "$2" = 1 ] && return 0; else [ "$2" = 0 ] && return 0; fi
    sleep 0.2
  done
  return 1
}

# drvprobe run in a new folder <folder> (by the user of the further arguments, else root):
# its drives as MODEL|VER|SN lines; its stderr in <folder>/stderr.
probe() {
  local dir=$1 line model="" ver=""
  shift
  (cd "$dir" && "$@" "$build/bin/drvprobe") 2> "$dir/stderr" || return 1
  [ -f "$dir/dummy.txt" ] || return 0
  while IFS= read -r line; do
    line=${line%$'\r'}
    case "$line" in
      MODEL=*) model=${line#MODEL=} ;;
      VER=*) ver=${line#VER=} ;;
      SN=*) echo "$model|$ver|${line#SN=}" ;;
    esac
  done < "$dir/dummy.txt"
}
# Two lists of lines the same whatever their order; else fails naming what is missing and
# what is extra.
same_lines() {  # <what> <got> <wanted>
  local -A count=()
  local line missing="" extra=""
  while IFS= read -r line; do [ -n "$line" ] && count[$line]=$((${count[$line]:-0} + 1)); done <<< "$2"
  while IFS= read -r line; do [ -n "$line" ] && count[$line]=$((${count[$line]:-0} - 1)); done <<< "$3"
  for line in "${!count[@]}"; do
    ((count[$line] > 0)) && extra+="[$line]"
    ((count[$line] < 0)) && missing+="[$line]"
  done
  [ -z "$missing$extra" ] || fail "$1: missing ${missing:-nothing}, unexpected ${extra:-nothing}"
}

# ---- the agent in a sandbox --------------------------------------------------------------------

# The installed programs in a sandbox (scripts/demo_sandbox.sh) against the real drives, and
# fwserver on a port of its choosing serving the demo data plus one signed update for the
# model of the first drive holding a disc, so that an install asks whether discs are in.
sandbox_up() {
  [ -n "${site:-}" ] && return 0
  local rel package first row sum id bus vendor product rev serial disc
  rel=$(realpath --relative-to="$VM_REPO" "$build")
  . scripts/demo_sandbox.sh
  demo_sandbox vm "$rel" > "$work/sandbox.log" 2>&1 || fail "the sandbox was not made" || return
  unset QUELTA_OPTICAL
  first=$(disc_ids)
  first=${first%%$'\n'*}
  for row in "${drives[@]}"; do [ "${row%%|*}" = "$first" ] && split_row "$row"; done
  updated_model="$vendor $product"
  mkdir "$sandbox/server/fwdrv/vmdisc"
  package=$sandbox/server/fwdrv/vmdisc/vmdisc.sh
  # The package notes the drive flashrun told it of, and what the drive itself says of its
  # serial: its unit serial number page, printable bytes only.
  printf '#!/bin/sh\npage=$(tr -cd "[:print:]" < "/sys/block/${QUELTA_DRIVE#/dev/}/device/vpd_pg80")\necho "$QUELTA_DRIVE|$QUELTA_DRIVE_MODEL|$QUELTA_DRIVE_FIRMWARE|$QUELTA_DRIVE_SERIAL|$page" >> %s\n' \
    "$work/package-runs" > "$package"
  sum=$(sha256sum < "$package")
  printf '%s\r\n' "" "[$updated_model]" "model=$updated_model" "ver=9.99" "verfield=0" "folder=vmdisc" \
    "filename=vmdisc.sh" "filesize=$(stat -c %s "$package")" "date=20261201" "time=120000" \
    "filepar=" "reboot=0" "eng=Firmware 9.99 for $updated_model" \
    "sha256=${sum%% *}" >> "$sandbox/server/catalog.ini"
  "$build/bin/fwserver" sign-release --key "$sandbox/release-key/secret.key" "$sandbox/server" \
    >> "$work/sandbox.log" 2>&1 || fail "sign-release failed" || return
  demo_server "$rel" || fail "fwserver did not start" || return
}
# "corvell <arguments> --json" in the sandbox: the document in $work/corvell.json, its exit
# status returned.
corvell_json() {
  "$sandbox/install/corvell" "$@" --json > "$work/corvell.json" 2> "$work/corvell.err"
}
# The drives of corvell's document as model|firmware|serial, with "|update" when one is
# offered. The document has one key a line, each object's keys in alphabetical order (Qt
# writes them so): a drive's "update" comes after its firmware, model and serial.
listed_drives() {
  local line model="" firmware="" serial=""
  while IFS= read -r line; do
    line=${line#"${line%%[! ]*}"}
    line=${line%,}
    case "$line" in
      '"firmware": "'*'"') firmware=${line#'"firmware": "'} firmware=${firmware%'"'} ;;
      '"model": "'*'"') model=${line#'"model": "'} model=${model%'"'} ;;
      '"serial": "'*'"') serial=${line#'"serial": "'} serial=${serial%'"'} ;;
      '"update": null') echo "$model|$firmware|$serial" ;;
      '"update": {') echo "$model|$firmware|$serial|update" ;;
    esac
  done < "$work/corvell.json"
}
# The error of "corvell --install --yes": the drives holding a disc, named before anything
# is written.
install_error() {
  local document
  corvell_json --install --yes
  document=$(< "$work/corvell.json")
  [[ "$document" =~ \"error\":\ \"([^\"]*)\" ]] && echo "${BASH_REMATCH[1]}"
}
disc_error() {  # <nodes...>: that error naming these nodes
  local list=$*
  echo "a disc is in ${list// /, }: take it out before firmware is written"
}
in_system_order() {  # <nodes...>
  local node ordered=()
  for node; do ordered[${node#/dev/sr}]=$node; done
  echo "${ordered[*]}"
}

# ---- checks -------------------------------------------------------------------------------------

# The host's channel answers a request it cannot carry out with an error, so a failed action
# is told from a done one.
check_channel() {
  local said
  said=$(vm-host query-tray no_such_drive 2>&1) && fail "query-tray of no drive: ok $said" && return
  [[ "$said" == *"no block device no_such_drive"* ]] || fail "query-tray of no drive: $said" || return
  said=$(vm-host fly away 2>&1) && fail "an unknown request: ok $said" && return
  [[ "$said" == *"unknown request fly"* ]] || fail "an unknown request: $said"
}

# Every drive with the exact model, revision and serial its emulation was given: SCSI, ATAPI
# (the serial from the identify data) and USB (the USB device's serial).
check_drvprobe() {
  local got
  mkdir "$work/drvprobe"
  got=$(probe "$work/drvprobe") || fail "drvprobe failed: $(< "$work/drvprobe/stderr")" || return
  same_lines "drvprobe" "$got" "$(all_identities)"
}

# The agent lists every drive with its model, firmware and serial, and offers the update to both
# drives of the updated model.
check_list() {
  local status got wanted row
  sandbox_up || return
  corvell_json --list
  status=$?
  [ "$status" = 2 ] || fail "corvell --list ended with $status, not 2 (updates): $(< "$work/corvell.err")" || return
  got=$(listed_drives)
  wanted=$(for row in "${drives[@]}"; do
    row=$(identity "$row")
    [ "${row%%|*}" = "$updated_model" ] && echo "$row|update" || echo "$row"
  done)
  same_lines "corvell --list" "$got" "$wanted"
}

# A user who may not open a node still gets the drive with its model, revision and the
# serial sysfs shows everyone, and drvprobe's stderr names the node it could not read. The
# other drives' nodes are open to everyone and read whole, without such a line.
check_unreadable_node() {
  local got status i node denied=() allowed=()
  for ((i = 0; i < ${#drives[@]}; i++)); do
    node=$(node_of "${drives[i]%%|*}") || fail "no node for ${drives[i]%%|*}" || return
    if ((i % 2 == 0)); then denied+=("$node"); else allowed+=("$node"); fi
  done
  chmod 600 "${denied[@]}" && chmod 666 "${allowed[@]}" && chmod 711 "$work" &&
    mkdir "$work/nobody" && chown nobody "$work/nobody" || fail "no room for nobody" || return
  got=$(probe "$work/nobody" setpriv --reuid=nobody --regid=nogroup --clear-groups)
  status=$?
  chmod 600 "${allowed[@]}"
  [ "$status" = 0 ] || fail "drvprobe as nobody failed: $(< "$work/nobody/stderr")" || return
  same_lines "drvprobe as nobody" "$got" "$(all_identities)" || return
  local said
  said=$(< "$work/nobody/stderr")
  for node in "${denied[@]}"; do
    [[ "$said" == *"drvprobe: $node: "* ]] || fail "drvprobe's stderr does not name $node, which nobody may not open" ||
      return
  done
  for node in "${allowed[@]}"; do
    [[ "$said" != *"drvprobe: $node: "* ]] || fail "drvprobe's stderr names $node, which nobody may open: $said" ||
      return
  done
}

# A drive plugged in while the system runs is listed; once unplugged it is not. The drive
# goes again whatever was found, so that the later checks find the table's drives.
check_hotplug() {
  local id bus vendor product rev serial disc got gone
  split_row "$hotplug"
  mkdir "$work/plugged" "$work/unplugged"
  vm-host device_add "$(printf '{"driver":"scsi-cd","bus":"vscsi.0","id":"%s","vendor":"%s","product":"%s","ver":"%s","serial":"%s"}' \
    "$id" "$vendor" "$product" "$rev" "$serial")" || fail "the host did not add the drive" || return
  drives+=("$hotplug")
  if wait_node "$id" 1; then
    got=$(probe "$work/plugged") || fail "drvprobe failed with the added drive"
    [ -n "$reason" ] || same_lines "drvprobe with the added drive" "$got" "$(all_identities)"
  else
    fail "no node came for the added drive"
  fi
  vm-host device_del "$id" && wait_node "$id" 0
  gone=$?
  unset 'drives[-1]'
  [ -z "$reason" ] || return 1
  [ "$gone" = 0 ] || fail "the removed drive's node stayed" || return
  got=$(probe "$work/unplugged") || fail "drvprobe failed after the removal" || return
  same_lines "drvprobe after the removal" "$got" "$(all_identities)"
}

# Discs: the install refuses while discs are in and names exactly those drives; a disc taken
# out (QEMU's eject, the tray read back open) leaves it off the list. The disc goes back in
# (the tray read back closed); check_mounted_disc reads it there.
check_discs() {
  local ids nodes=() id node got ejected empty back
  sandbox_up || return
  ids=$(disc_ids)
  for id in $ids; do
    node=$(node_of "$id") || fail "no node for $id" || return
    nodes+=("$node")
  done
  [ "${#nodes[@]}" -ge 2 ] || fail "the table needs two drives holding a disc" || return
  got=$(install_error)
  [ "$got" = "$(disc_error "$(in_system_order "${nodes[@]}")")" ] || fail "with every disc in: \"$got\"" || return
  id=${ids%%$'\n'*}
  vm-host eject "$id" || fail "the host did not eject $id" || return
  ejected=$(vm-host query-tray "$id")
  empty=$(install_error)
  vm-host change "$id" "$disc_image" || fail "the host did not put the disc back" || return
  back=$(vm-host query-tray "$id")
  [ "$ejected" = "tray=open locked=no medium=no" ] || fail "after the eject QEMU says $ejected" || return
  [ "$empty" = "$(disc_error "$(in_system_order "${nodes[@]:1}")")" ] || fail "with ${nodes[0]} empty: \"$empty\"" ||
    return
  [ "$back" = "tray=closed locked=no medium=yes" ] || fail "with the disc back QEMU says $back" || return
}

# Two drives of one model, each written by a run of its own: with the discs out the install
# goes through, flashrun (as root) tells each run its own drive, and the drive itself (its
# serial page) says it is that one. The discs go back in for the checks after.
check_install() {
  local ids id status row got wanted node model firmware serial page
  sandbox_up || return
  ids=$(disc_ids)
  for id in $ids; do vm-host eject "$id" > /dev/null || fail "the host did not eject $id" || return; done
  corvell_json --install --yes
  status=$?
  for id in $ids; do vm-host change "$id" "$disc_image" > /dev/null || fail "no disc back in $id" || return; done
  [ "$status" = 0 ] || fail "corvell --install --yes ended with $status: $(< "$work/corvell.json")" || return
  [ -f "$work/package-runs" ] || fail "no package ran" || return
  got=$(while IFS='|' read -r node model firmware serial page; do
    [[ "$page" == *"$serial"* ]] || echo "$node's serial page says $page"
    echo "$node|$model|$firmware|$serial"
  done < "$work/package-runs")
  wanted=$(for row in "${drives[@]}"; do
    local bus vendor product rev disc
    split_row "$row"
    [ "$vendor $product" = "$updated_model" ] && echo "$(node_of "$id")|$vendor $product|$rev|$serial"
  done)
  [ "$(wc -l <<< "$wanted")" -ge 2 ] || fail "the table needs two drives of the updated model" || return
  same_lines "the package runs" "$got" "$wanted"
}

# A running tray agent takes the inventory again at every check: the test in agent_test
# plugs a drive in between two checks (the catalogue query asks about it) and pulls it out
# before a third (it is no longer offered).
check_agent_hotplug() {
  local log=$work/agent_test.log
  "$build/tests/bin/agent_test" --gtest_filter='UpdateCheckTest.ARealDrivePluggedInBetweenTwoChecksIsAskedAbout' \
    > "$log" 2>&1 || fail "$(grep -A4 -E 'Failure|SKIPPED' "$log" | head -n 12)" || return
  grep -q '^\[  PASSED  \] 1 test' "$log" || fail "the agent test did not run: $(tail -n 3 "$log")"
}

# A mounted disc keeps the tray locked: the product's tray move (tests/bin/tray_move, the
# platform layer's own) reports it locked, never done, and QEMU's tray stays closed and
# locked. Unmounted, the same move opens the tray, and it closes again.
check_mounted_disc() {
  local ids id node got tray
  ids=$(disc_ids)
  id=${ids%%$'\n'*}
  node=$(node_of "$id") || fail "no node for $id" || return
  mkdir "$work/mnt"
  mount -t iso9660 -o ro "$node" "$work/mnt" || fail "the disc in $node did not mount" || return
  if [ -f "$work/mnt/readme.txt" ]; then
    got=$("$build/tests/bin/tray_move" "$node" open 2>&1)
    tray=$(vm-host query-tray "$id")
  fi
  umount "$work/mnt"
  [ -n "${tray:-}" ] || fail "the disc mounted in $node has not its file" || return
  [ "$got" = locked ] || fail "the tray of the mounted disc: $got" || return
  [ "$tray" = "tray=closed locked=yes medium=yes" ] || fail "with the disc mounted QEMU says $tray" || return
  got=$("$build/tests/bin/tray_move" "$node" open 2>&1)
  [ "$got" = "done" ] || fail "the tray of the unmounted disc: $got" || return
  got=$(vm-host query-tray "$id")
  [ "$got" = "tray=open locked=no medium=yes" ] || fail "after the tray opened QEMU says $got" || return
  got=$("$build/tests/bin/tray_move" "$node" close 2>&1)
  [ "$got" = "done" ] || fail "closing the tray: $got" || return
  got=$(vm-host query-tray "$id")
  [ "$got" = "tray=closed locked=no medium=yes" ] || fail "after the tray closed QEMU says $got" || return
}

# ---- run --------------------------------------------------------------------------------------

failed=0
mapfile -t checks < <(grep -o '^check_[a-z0-9_]*' "$0")
for check in "${checks[@]}"; do
  reason=""
  began=$SECONDS
  if "$check" && [ -z "$reason" ]; then
    echo "vm check: ${check#check_}: ok ($((SECONDS - began)) s)"
  else
    echo "vm check: ${check#check_}: FAILED: ${reason:-ended with an error}"
    failed=$((failed + 1))
  fi
done
[ -n "${server_pid:-}" ] && kill "$server_pid" 2> /dev/null

# The kernel's log on the console, then searched for what a driver must never print.
kernel_log=$(dmesg)
echo "dmesg: ${kernel_log//$'\n'/$'\n'dmesg: }"
if [[ "$kernel_log" =~ (BUG:|Oops|WARNING:)[^$'\n']* ]]; then
  echo "vm check: dmesg: FAILED: ${BASH_REMATCH[0]}"
  failed=$((failed + 1))
else
  echo "vm check: dmesg: ok"
fi
echo "vm checks: done, $failed failed"
