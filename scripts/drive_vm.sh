#!/usr/bin/env bash
# Our programs against real drives under Debian's kernel: boots the installed kernel in QEMU
# with a busybox initramfs made here, the host's root shared read-only into the guest over
# 9p (so <build>/bin and its libraries run there unchanged) and the CD/DVD drives of the
# table below. tests/vm/init runs tests/vm/guest_checks.sh in the guest; the guest asks for
# hot-plug, eject and medium changes over a virtio-serial port, which tests/vm/host_channel.py
# carries out with QMP. One boot runs every check.
# Exit status 0 when every check passed and the guest finished; else the guest's console tail.
# Usage: scripts/drive_vm.sh <build folder>
#   QUELTA_VM_ACCEL=tcg   plain emulation even where /dev/kvm opens
#   QUELTA_VM_KVM_WAIT=<s> how long KVM may take to start the guest's first process before
#                         plain emulation is used instead (default 6)
#   QUELTA_VM_TIMEOUT=<s> the whole guest's time (default 300); QEMU is killed after it
#   QUELTA_VM_KEEP=1      keep the temporary folder (console, channel log) for a look
set -uo pipefail
cd "$(dirname "$0")/.." || exit 1
repo=$(pwd)
[ $# -eq 1 ] || { echo "usage: scripts/drive_vm.sh <build folder>" >&2; exit 2; }

# The drives the machine starts with, one a line (at most 5, the agent's drive slots):
#   qdev id | bus | vendor | product | revision | serial | disc
# vendor, product, revision and serial are what the guest must read back.
# bus: scsi  scsi-cd on virtio-scsi
#      ata   ide-cd on the q35 machine's AHCI. QEMU's ATAPI drive answers INQUIRY as vendor
#            QEMU, product QEMU DVD-ROM whatever its model; its IDENTIFY model is $ata_model
#      usb   usb-bot on xhci with a scsi-cd lun; the serial is the USB device's
#      uas   usb-uas on xhci, the same (left out when the kernel has no uas module)
# disc: "iso" for a drive holding the small disc image made below, "empty" for none.
# The two cd_twin drives are one model with two serials.
drives=(
  "cd_twin1|scsi|ORVANTE|DVR-7730|3.17|ORV7730A01|empty"
  "cd_twin2|scsi|ORVANTE|DVR-7730|3.17|ORV7730A02|iso"
  "cd_ata|ata|QEMU|QEMU DVD-ROM|1.0B|TSK48AT0315|iso"
  "cd_usb|usb|MIRRAVEN|PORTA CD-5|0.92|MRV5C00042|empty"
  "cd_uas|uas|MIRRAVEN|SWIFT BD-U3|2.40|MRVU300077|empty"
)
ata_model="TESKOLD DH-48"
# The drive the hot-plug check adds and removes again (same fields, on virtio-scsi).
hotplug="cd_hot|scsi|KESTRIN|HOTBAY CD-9|9.01|KST9H00005|empty"

fail() {
  echo "drive_vm: $*" >&2
  exit 1
}

build=$(realpath -e "$1") || fail "no build folder $1"
[ -x "$build/bin/drvprobe" ] || fail "$build/bin has no drvprobe: build first"
for tool in qemu-system-x86_64 cpio genisoimage /usr/bin/python3; do
  command -v "$tool" >/dev/null || fail "$tool is missing (scripts/bootstrap.sh installs it)"
done
[ -x /bin/busybox ] && ! ldd /bin/busybox >/dev/null 2>&1 || fail "no static /bin/busybox (busybox-static)"
[ -x /sbin/modprobe ] || fail "no /sbin/modprobe (kmod)"

# Debian's kernel: the newest /boot/vmlinuz-* whose modules are installed.
kernel="" kver=""
for image in $(ls /boot/vmlinuz-* 2>/dev/null | sort -V); do
  version=${image#/boot/vmlinuz-}
  [ -f "/lib/modules/$version/modules.dep" ] && kernel=$image kver=$version
done
[ -n "$kernel" ] || fail "no /boot/vmlinuz-* with modules in /lib/modules (linux-image-amd64)"
[ -r "$kernel" ] || fail "$kernel is not readable"
moddir=/lib/modules/$kver

tmp=$(mktemp -d /tmp/quelta-vm.XXXXXX) || fail "no temporary folder"
qemu_pid="" channel_pid=""
cleanup() {
  [ -n "$channel_pid" ] && kill "$channel_pid" 2>/dev/null
  [ -n "$qemu_pid" ] && kill -9 "$qemu_pid" 2>/dev/null
  wait 2>/dev/null
  if [ "${QUELTA_VM_KEEP:-}" = 1 ]; then echo "drive_vm: kept $tmp"; else rm -rf "$tmp"; fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# ---- the initramfs: busybox, tests/vm/init and the modules that mount the host's root -----

root=$tmp/initramfs
mkdir -p "$root"/{bin,modules,vm}
cp /bin/busybox "$root/bin/busybox"
cp tests/vm/init "$root/init"

# The module's line of modules.dep ("path: dependencies"); names match with "-" as "_".
dep_line() {
  awk -F: -v want="$1" '{
    name = $1; sub(/.*\//, "", name); sub(/\.ko(\.[a-z]+)?$/, "", name); gsub(/-/, "_", name)
    if (name == want) { print; exit }
  }' "$moddir/modules.dep"
}
packed=()
pack_module() {  # <path under moddir>: decompressed into the initramfs, once
  local path=$1 name
  name=$(basename "$path")
  name=${name%.xz} name=${name%.zst} name=${name%.gz}
  for done_name in "${packed[@]}"; do [ "$done_name" = "$name" ] && return 0; done
  case "$path" in
    *.xz) xz -dc "$moddir/$path" ;;
    *.zst) zstd -qdc "$moddir/$path" ;;
    *.gz) gzip -dc "$moddir/$path" ;;
    *) cat "$moddir/$path" ;;
  esac > "$root/modules/$name" || fail "cannot unpack $path"
  packed+=("$name")
  echo "$name" >> "$root/modules/order"
}
: > "$root/modules/order"
for module in virtio_pci 9pnet_virtio 9p; do
  line=$(dep_line "$module")
  if [ -z "$line" ]; then
    grep -q "/${module//_/[-_]}\.ko" "$moddir/modules.builtin" 2>/dev/null && continue
    fail "kernel $kver has no module $module"
  fi
  read -r -a deps <<< "${line#*:}"
  # modules.dep lists every dependency, the one to load first last.
  for ((i = ${#deps[@]} - 1; i >= 0; i--)); do pack_module "${deps[i]}"; done
  pack_module "${line%%:*}"
done

# ---- drives ----------------------------------------------------------------------------------

# A disc only has to be there: one small file on it.
mkdir "$tmp/disc"
echo "drive test disc" > "$tmp/disc/readme.txt"
genisoimage -quiet -V QUELTA_DISC -o "$tmp/disc.iso" "$tmp/disc" 2>"$tmp/genisoimage.err" ||
  fail "genisoimage: $(cat "$tmp/genisoimage.err")"
have_uas=0
[ -n "$(dep_line uas)" ] && have_uas=1

drive_args=()
listed=()
ata_port=0
for row in "${drives[@]}"; do
  IFS='|' read -r id bus vendor product rev serial disc <<< "$row"
  [ "$bus" = uas ] && [ "$have_uas" = 0 ] && continue
  medium=""
  if [ "$disc" = iso ]; then
    drive_args+=(-drive "if=none,id=disc_$id,media=cdrom,format=raw,readonly=on,file=$tmp/disc.iso")
    medium=",drive=disc_$id"
  fi
  inquiry="vendor=$vendor,product=$product,ver=$rev"
  case "$bus" in
    scsi) drive_args+=(-device "scsi-cd,bus=vscsi.0,id=$id,$inquiry,serial=$serial$medium") ;;
    ata)
      drive_args+=(-device "ide-cd,bus=ide.$ata_port,id=$id,model=$ata_model,ver=$rev,serial=$serial$medium")
      ata_port=$((ata_port + 1))
      ;;
    usb | uas)
      holder=$([ "$bus" = usb ] && echo usb-bot || echo usb-uas)
      drive_args+=(-device "$holder,bus=xhci.0,id=${id}_port,serial=$serial")
      drive_args+=(-device "scsi-cd,bus=${id}_port.0,scsi-id=0,lun=0,id=$id,$inquiry$medium")
      ;;
    *) fail "unknown bus $bus in the drive table" ;;
  esac
  listed+=("$row")
done

# What the guest needs to know: where the tree is, the drives and the disc image's host path.
{
  printf 'VM_REPO=%q\nVM_BUILD=%q\nVM_DRIVES=%q\n' "$repo" "$build" "${#listed[@]}"
} > "$root/vm/env"
printf '%s\n' "${listed[@]}" > "$root/vm/drives"
printf '%s\n' "$hotplug" > "$root/vm/hotplug"
printf '%s\n' "$tmp/disc.iso" > "$root/vm/disc"
(cd "$root" && find . | cpio -o -H newc --quiet) > "$tmp/initramfs.cpio" || fail "cpio"

# ---- the machine -----------------------------------------------------------------------------

machine=(
  -M q35 -smp 2 -m 1024 -nodefaults -nographic -no-reboot
  -serial "file:$tmp/console.log" -monitor none -nic none
  -kernel "$kernel" -initrd "$tmp/initramfs.cpio"
  -append "console=ttyS0 panic=-1 loglevel=${QUELTA_VM_LOGLEVEL:-4}"
  -qmp "unix:$tmp/qmp.sock,server=on,wait=off"
  -fsdev "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap"
  -device "virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot"
  -device virtio-serial-pci,id=vserial
  -chardev "socket,id=channel,path=$tmp/channel.sock,server=on,wait=off"
  -device "virtserialport,bus=vserial.0,chardev=channel,name=host"
  -device virtio-scsi-pci,id=vscsi
  -device qemu-xhci,id=xhci
  "${drive_args[@]}"
)
booted() { grep -q "^vm guest: $1" "$tmp/console.log" 2>/dev/null; }
boot() {  # <accelerator options...>: QEMU and the host's end of the channel, in the background
  accel=("$@")
  rm -f "$tmp/console.log" "$tmp/qmp.sock" "$tmp/channel.sock"
  started=$SECONDS
  qemu-system-x86_64 "${accel[@]}" "${machine[@]}" > "$tmp/qemu.out" 2>&1 < /dev/null &
  qemu_pid=$!
  /usr/bin/python3 tests/vm/host_channel.py "$tmp/qmp.sock" "$tmp/channel.sock" 2> "$tmp/channel.log" &
  channel_pid=$!
}
halt() {
  kill -9 "$qemu_pid" 2>/dev/null
  wait "$qemu_pid" 2>/dev/null
  qemu_pid=""
  kill "$channel_pid" 2>/dev/null
  wait "$channel_pid" 2>/dev/null
  channel_pid=""
}

echo "drive_vm: kernel $kver, ${#listed[@]} drives"
# KVM where /dev/kvm opens; a KVM that does not bring the kernel as far as its first process
# (as some nested hosts do) is given up for plain emulation.
if [ "${QUELTA_VM_ACCEL:-}" != tcg ] && (exec 3<>/dev/kvm) 2>/dev/null; then
  boot -enable-kvm -cpu host
  kvm_wait=${QUELTA_VM_KVM_WAIT:-6}
  while ! booted start && kill -0 "$qemu_pid" 2>/dev/null && [ $((SECONDS - started)) -lt "$kvm_wait" ]; do
    sleep 0.2
  done
  if ! booted start; then
    echo "drive_vm: under KVM the kernel did not start its first process within $kvm_wait s: plain emulation"
    halt
  fi
fi
[ -n "$qemu_pid" ] || boot -accel tcg
echo "drive_vm: ${accel[*]}"

limit=${QUELTA_VM_TIMEOUT:-300}
ready_at="" timed_out=0
while kill -0 "$qemu_pid" 2>/dev/null; do
  [ -z "$ready_at" ] && booted ready && ready_at=$SECONDS
  if [ $((SECONDS - started)) -ge "$limit" ]; then
    timed_out=1
    break
  fi
  sleep 0.5
done
ended_at=$SECONDS
halt
[ -z "$ready_at" ] && booted ready && ready_at=$ended_at

console=$(tr -d '\r' < "$tmp/console.log" 2>/dev/null)
grep -E "^vm (check|checks|guest):" <<< "$console"
status=0
why=""
if [ "$timed_out" = 1 ]; then
  why="the guest did not finish within $limit s"
elif ! grep -q "^vm checks: done" <<< "$console"; then
  why="the guest ended before its checks were done"
elif grep -q "^vm check: .*: FAILED" <<< "$console"; then
  why="$(grep -c "^vm check: .*: FAILED" <<< "$console") check(s) failed"
elif ! grep -q "^vm check: .*: ok" <<< "$console"; then
  why="no check passed"
fi
if [ -n "$why" ]; then
  status=1
  echo "=== console tail"
  tail -n 80 <<< "$console"
  echo "=== QEMU"
  tail -n 20 "$tmp/qemu.out"
  echo "=== channel"
  tail -n 20 "$tmp/channel.log"
  echo "drive_vm: FAILED: $why" >&2
fi
boot_s="?" checks_s="?"
[ -n "$ready_at" ] && boot_s=$((ready_at - started)) checks_s=$((ended_at - ready_at))
echo "drive_vm: boot ${boot_s} s, checks ${checks_s} s, whole run ${SECONDS} s (${accel[*]})"
exit "$status"
