#!/usr/bin/env bash
# Installs the quelta package and tries its polkit action with a real polkitd: pkaction shows
# the action as shipped, another user is refused, privtest (asking pkcheck) counts the user the
# rule lets in as able to install and that other user not, and a new user whom a rule lets in
# without a password runs flashrun through pkexec on a package in the user's data folder, as
# the agent does: the package runs as root and the result file belongs to the user.
# Needs root, a machine without quelta installed, and pkexec, polkitd and dbus-daemon (CI);
# elsewhere it says so and passes. It starts a system bus and polkitd only when none answers.
# Usage: scripts/polkit_trial.sh [build dir]   (after scripts/package_test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
action=org.quelta.flashrun
flashrun=/usr/lib/quelta/flashrun
polkitd=/usr/lib/polkit-1/polkitd
bus_socket=/run/dbus/system_bus_socket

skip() {
  echo "polkit trial: skipped ($*)"
  exit 0
}
[ "$(id -u)" -eq 0 ] || skip "needs root"
dpkg-query -W -f='${Status}' quelta 2>/dev/null | grep -q "install ok" && skip "quelta is installed"
for tool in pkexec pkaction dbus-daemon dbus-send runuser; do
  command -v "$tool" >/dev/null || skip "no $tool"
done
[ -x "$polkitd" ] || skip "no $polkitd"

deb=$(readlink -f "$build"/packages/quelta_*.deb)
trial=$(mktemp -d /tmp/quelta-polkit.XXXXXX)
user="qpolkit$$"
rule=/etc/polkit-1/rules.d/00-quelta-trial-$user.rules
started=()  # the bus and polkitd when this trial started them, in start order
own_bus=0
made_node=
status=0
fail() {
  echo "polkit trial: $*" >&2
  status=1
}
cleanup() {
  local i
  for ((i = ${#started[@]} - 1; i >= 0; i--)); do
    kill "${started[i]}" 2>/dev/null || true
    wait "${started[i]}" 2>/dev/null || true
  done
  # The bus leaves its socket behind, which would look like a bus to those who come after.
  [ "$own_bus" -eq 0 ] || rm -f "$bus_socket"
  rm -f "$rule" "$(dirname "$flashrun")/release.keys" ${made_node:+"$made_node"}
  userdel -r "$user" >/dev/null 2>&1 || true
  dpkg-query -W quelta >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quelta >/dev/null
  rm -rf "$trial"
}
trap cleanup EXIT

bus() { dbus-send --system --print-reply --dest=org.freedesktop.DBus / "org.freedesktop.DBus.$1" "${@:2}"; }
polkit_on_bus() { bus NameHasOwner string:org.freedesktop.PolicyKit1 2>/dev/null | grep -q "boolean true"; }
wait_for() {  # wait_for <command>...: true once the command succeeds, false after 20 s
  for _ in $(seq 1 100); do
    "$@" >/dev/null 2>&1 && return 0
    sleep 0.2
  done
  return 1
}
show_logs() {
  for log in "$trial"/*.log; do
    echo "=== $log" >&2
    sed 's/^/   /' "$log" >&2
  done
}
give_up() {
  show_logs
  echo "polkit trial: $*" >&2
  exit 1
}

# The user and the rule come first, so that polkitd finds the rule when it starts.
useradd -m -d "$trial/home" -s /bin/sh "$user"
home="$trial/home"
chmod 755 "$trial"
cat >"$rule" <<EOF
// The polkit trial's user may run the firmware installer without a password.
polkit.addRule(function(action, subject) {
  if (action.id == "$action" && subject.user == "$user") return polkit.Result.YES;
});
EOF
chmod 644 "$rule"

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$trial/install.log" 2>&1 ||
  { cat "$trial/install.log"; exit 1; }
[ -x "$flashrun" ] || fail "no $flashrun after install"

# A plain system bus and polkitd, as their units would start them, unless the machine runs
# them. polkitd is started before anyone asks for it, so the bus never starts one of its own.
if ! bus GetId >/dev/null 2>&1; then
  mkdir -p "$(dirname "$bus_socket")"
  dbus-daemon --system --nofork --nopidfile >"$trial/dbus.log" 2>&1 &
  started+=($!)
  own_bus=1
  wait_for bus GetId || give_up "the system bus did not answer"
fi
if ! polkit_on_bus; then
  "$polkitd" --no-debug >"$trial/polkitd.log" 2>&1 &
  started+=($!)
  wait_for polkit_on_bus || give_up "polkitd did not come up on the system bus"
fi
wait_for pkaction --action-id "$action" --verbose || give_up "pkaction does not know $action"

shown=$(LC_ALL=C pkaction --action-id "$action" --verbose)
for line in "annotation: *org.freedesktop.policykit.exec.path -> $flashrun" "implicit any: *no" \
  "implicit inactive: *no" "implicit active: *auth_admin_keep"; do
  grep -qE "^ *$line\$" <<<"$shown" || fail "pkaction does not show '$line' for $action"
done

# The package the agent downloaded into the user's data folder: the user's file, not
# executable, as the download leaves it. It writes its user id where only root may write.
work="$home/.local/share/quelta"
package="$work/update/QD-2080-20261120103000/QD-2080.sh"
ran="$trial/ran"
mkdir -m 700 "$ran"
runuser -u "$user" -- mkdir -p "$(dirname "$package")"
printf '#!/bin/sh\nid -u >%s/uid\necho "$QUELTA_DRIVE $QUELTA_DRIVE_MODEL" >%s/drive\n' "$ran" "$ran" |
  runuser -u "$user" -- sh -c "umask 022 && cat >'$package'"
size=$(stat -c %s "$package")
sha256=$(sha256sum "$package" | cut -d' ' -f1)
# flashrun run as root for a user writes only a real CD/DVD drive of the record's model, which
# this machine lacks: the trial shows it one as the kernel would, a block node of the CD-ROM
# major at /dev/sr0 (made when there is none, removed at the end) and sysfs's entries for it,
# which a mount namespace of the trial's own puts over /sys/block and /sys/dev/block.
drive_view="$trial/sys"
mkdir -p "$drive_view/block/sr0/device" "$drive_view/dev/block"
printf 'QD-2080\n' >"$drive_view/block/sr0/device/vendor"
printf '\n' >"$drive_view/block/sr0/device/model"
printf '1.02\n' >"$drive_view/block/sr0/device/rev"
ln -s ../../block/sr0 "$drive_view/dev/block/11:0"
if [ ! -e /dev/sr0 ]; then
  mknod -m 660 /dev/sr0 b 11 0
  made_node=/dev/sr0
fi
run_as() {  # run_as <user> <home> <command>...: the command as that user, in a bare environment
  unshare -m --propagation private sh -c \
    'mount --bind "$0/block" /sys/block && mount --bind "$0/dev/block" /sys/dev/block && exec "$@"' \
    "$drive_view" runuser -u "$1" -- env -i HOME="$2" PATH=/usr/bin:/bin LC_ALL=C "${@:3}"
}

# The maker's record of the package, signed with a release key made here as a maker's build
# has one: the record as flashrun takes it (--record, the base64 of what the signature covers)
# and the signature, which sign-release writes into catalog.sig.
"$build/bin/fwserver" keygen --release "$trial/release" >/dev/null || fail "no release key made"
mkdir -p "$trial/maker"
printf '[a]\nmodel=QD-2080\nver=1.05\nfilename=QD-2080.sh\nfilesize=%s\nsha256=%s\ndate=20261120\ntime=103000\n' \
  "$size" "$sha256" >"$trial/maker/catalog.ini"
"$build/bin/fwserver" sign-release --key "$trial/release/secret.key" "$trial/maker" >/dev/null ||
  fail "the record could not be signed"
signature=$(grep -v '^;' "$trial/maker/catalog.sig" | head -1 | cut -d= -f2-)
record=$(printf 'quelta-firmware-record-1\nmodel=QD-2080\nver=1.05\nverfield=\nfolder=\nfilename=QD-2080.sh\nfilesize=%s\nsha256=%s\nfilepar=\ndate=20261120\ntime=103000\nreboot=\n' \
  "$size" "$sha256" | base64 -w0)
call=(pkexec "$flashrun" --work "$work" --record "$record" --signature "$signature" --drive /dev/sr0 "$package")

# A package built without a release key never runs a package as root: flashrun refuses (1012).
ended=0
run_as "$user" "$home" "${call[@]}" >"$trial/pkexec-nokey.log" 2>&1 || ended=$?
[ -e "$ran/uid" ] && fail "the package ran as root without a release key installed"
grep -q '^ERRORCODE=1012' "$work/queltafwup.txt" 2>/dev/null || fail "flashrun without a release key did not refuse with 1012"
rm -f "$work/queltafwup.txt"
install -m 644 "$trial/release/public.key" "$(dirname "$flashrun")/release.keys"

# A user the rule does not name is refused, since outside an active session the action's
# answer is no, and the package does not run.
refused=0
run_as nobody / "${call[@]}" >"$trial/pkexec-nobody.log" 2>&1 || refused=$?
[ "$refused" -eq 126 ] || [ "$refused" -eq 127 ] || fail "pkexec as nobody ended $refused, not refused"
[ -e "$ran/uid" ] && fail "the package ran for a user the action does not let in"

# privtest asks the real polkit about a user in no administrator group: the trial's user, whom
# the rule lets in, may install; nobody, outside any session, may not.
privtest_word() {  # privtest_word <user> <home>: the word privtest writes for the user
  local settings="$trial/privtest-$1"
  install -d -o "$1" "$settings"
  run_as "$1" "$2" QUELTA_WINDIR="$settings" "$(dirname "$flashrun")/privtest" >"$trial/privtest-$1.log" 2>&1 ||
    return 0
  sed -n 's/^GROUP=//p' "$settings/queltafwup.ini" | tr -d '\r'
}
word=$(privtest_word "$user" "$home")
[ "$word" = ADMIN ] || fail "privtest wrote '$word' for $user, whom polkit lets in, not ADMIN"
word=$(privtest_word nobody /)
[ "$word" = "$(id -gn nobody)" ] || fail "privtest wrote '$word' for nobody, whom polkit refuses, not its group"

ended=0
run_as "$user" "$home" "${call[@]}" >"$trial/pkexec.log" 2>&1 || ended=$?
case "$ended" in 126 | 127) fail "pkexec refused $user despite the rule (ended $ended)" ;; esac
result="$work/queltafwup.txt"
[ "$ended" -eq 0 ] || fail "pkexec $flashrun ended $ended"
[ "$(cat "$ran/uid" 2>/dev/null)" = 0 ] || fail "the package did not run as root"
[ "$(cat "$ran/drive" 2>/dev/null)" = "/dev/sr0 QD-2080" ] || fail "the package was not told its drive: '$(cat "$ran/drive" 2>/dev/null)'"
grep -q '^STATUS=OK' "$result" 2>/dev/null || fail "$result does not say STATUS=OK"
[ -e "$result" ] && [ "$(stat -c %U "$result")" != "$user" ] && fail "$result is not owned by $user"

# The agent's own install as this user, through pkexec and the rule above: its installer run
# (tests/bin/install_as_user, every drive question answered yes) on a downloaded package of
# the user's catalogue. The package runs as root; the result, the record and the log land in
# the user's data folder, written by the user.
install_as_user() {
  local probe="$trial/install_as_user" optical="$trial/optical.ini" said owner
  cp "$build/tests/bin/install_as_user" "$probe"
  chmod 755 "$probe"
  printf '[sr0]\nmodel=QD-2080\nrev=1.02\nserial=S1\noem=\ndisc=0\ntray=closed\n' >"$optical"
  chmod 644 "$optical"
  rm -f "$ran/uid" "$result"
  runuser -u "$user" -- mkdir -p "$home/.config/quelta"
  printf '[autoplay]\ninst_path=/usr/lib/quelta/\n' |
    runuser -u "$user" -- sh -c "umask 022 && cat >'$home/.config/quelta/queltafwup.ini'"
  printf '[update]\nupdate=QD-2080\nup_seq=1\n[QD-2080]\nmodel=QD-2080\nver=1.05\ndate=20261120\ntime=103000\nfilename=QD-2080.sh\nfilesize=%s\nsha256=%s\nrelsig=%s\ndownload=1\nsetupselect=1\nsetup=0\nrunsetup=0\n' \
    "$size" "$sha256" "$signature" | runuser -u "$user" -- sh -c "umask 022 && cat >'$work/norrid.ini'"
  said=$(run_as "$user" "$home" QT_QPA_PLATFORM=offscreen QUELTA_OPTICAL="$optical" "$probe" \
    2>"$trial/install_as_user.log") || fail "the installer run as $user ended $?"
  [ "$said" = "QD-2080 OK 0" ] || fail "the installer run as $user recorded '$said', not 'QD-2080 OK 0'"
  [ "$(cat "$ran/uid" 2>/dev/null)" = 0 ] || fail "the agent's install did not run the package as root"
  grep -q '^upver=1.05' "$work/fwins.ini" 2>/dev/null || fail "no install record in $work/fwins.ini"
  grep -q "QD-2080 update = OK" "$work"/fwlog/fwlog_*.dat 2>/dev/null || fail "the log in $work says no OK"
  for owner in "$work/fwins.ini" "$work/norrid.ini" "$result"; do
    [ "$(stat -c %U "$owner" 2>/dev/null)" = "$user" ] || fail "$owner is not $user's"
  done
}
install_as_user

if [ "$status" -eq 0 ]; then
  echo "polkit trial: the action shown by pkaction, refused to others, privtest's answer from pkcheck, run as root by pkexec for $user, and an install as $user recorded in the user's data folder passed"
else
  show_logs
fi
exit "$status"
