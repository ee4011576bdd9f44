#!/usr/bin/env bash
# Installs the quelta package with apt-get as a user of the machine would, starts the agent
# as a new user for the first time, then removes the package: the user gets settings, an
# autostart entry and state in the home folder, and the removal leaves those alone.
# Needs root and a machine without quelta installed (CI); elsewhere it says so and passes.
# Usage: scripts/package_trial.sh [build dir]   (after scripts/package_test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ "$(id -u)" -ne 0 ] || dpkg-query -W -f='${Status}' quelta 2>/dev/null | grep -q "install ok"; then
  echo "package trial: skipped (needs root and no quelta installed)"
  exit 0
fi
deb=$(ls "$build"/packages/quelta_*.deb)
trial=$(mktemp -d /tmp/quelta-trial.XXXXXX)
user="qtrial$$"
status=0
fail() { echo "package trial: $*" >&2; status=1; }
cleanup() {
  pkill -u "$user" 2>/dev/null || true
  userdel -r "$user" >/dev/null 2>&1 || true
  dpkg-query -W quelta >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quelta >/dev/null
  rm -rf "$trial"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >"$trial/install.log" 2>&1 ||
  { cat "$trial/install.log"; exit 1; }
[ -x /usr/lib/quelta/corvell ] || fail "no /usr/lib/quelta/corvell after install"
# A desktop user who may administer the machine, as firmware updates ask.
useradd -m -d "$trial/home" -G sudo -s /bin/sh "$user"
home="$trial/home"
cp data/demo/optical.ini "$trial/optical.ini"
chmod 755 "$trial" && chmod 644 "$trial/optical.ini"
before=$(find /usr/lib/quelta -newer "$deb" | sort)

# The first start, as from the menu entry.
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/quelta.desktop)
runuser -u "$user" -- env -i HOME="$home" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen \
  QUELTA_OPTICAL="$trial/optical.ini" $exec_line >"$trial/corvell.log" 2>&1 &
log="$home/.local/share/quelta/fwlog/fwlog_$(date +%y%m%d).dat"
for _ in $(seq 1 100); do grep -q "Odd1=" "$log" 2>/dev/null && break; sleep 0.2; done
pkill -u "$user" corvell 2>/dev/null || true
sleep 0.5

grep -qx 'inst_path=/usr/lib/quelta/' "$home/.config/quelta/queltafwup.ini" || fail "settings lack inst_path"
grep -qx 'Exec=/usr/lib/quelta/corvell vexarun' "$home/.config/autostart/QUELTAODDFU.desktop" ||
  fail "no autostart entry for the agent"
grep -q "Odd1=QD-2080" "$log" 2>/dev/null || fail "no activity log in the user's data folder"
[ "$(find /usr/lib/quelta -newer "$deb" | sort)" = "$before" ] || fail "the agent wrote into /usr/lib/quelta"

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quelta >/dev/null 2>&1 || fail "apt-get remove failed"
[ -e /usr/lib/quelta ] && fail "/usr/lib/quelta is left after removal"
for kept in .config/quelta/queltafwup.ini .config/autostart/QUELTAODDFU.desktop .local/share/quelta/fwlog; do
  [ -e "$home/$kept" ] || fail "removal took the user's ~/$kept"
done

if [ "$status" -eq 0 ]; then
  echo "package trial: apt-get install, first start as a new user, apt-get remove passed"
else
  sed 's/^/   /' "$trial/corvell.log" >&2
fi
exit "$status"
