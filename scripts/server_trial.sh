#!/usr/bin/env bash
# Installs the quelta-server package with apt-get, checks its unit with systemd-analyze (it
# verifies, and its exposure is 2.0 or below), starts fwserver the way its systemd unit does
# (the unit's ExecStart with /etc/default/quelta-server, as the quelta-server user, with
# nothing between it and the signal) inside as much of the unit's confinement as can be had
# without systemd, asks it for a file, the catalogue and a report, ends it with SIGTERM, does
# the same with a throw-away PostgreSQL reached through its socket, then removes and purges
# the package. A container without systemd runs the unit's line by hand.
# Needs root and a machine without quelta-server installed (CI); elsewhere it says so and passes.
# Usage: scripts/server_trial.sh [build dir]   (after scripts/package_test.sh)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
if [ "$(id -u)" -ne 0 ] || dpkg-query -W -f='${Status}' quelta-server 2>/dev/null | grep -q "install ok"; then
  echo "server trial: skipped (needs root and no quelta-server installed)"
  exit 0
fi
deb=$(ls "$build"/packages/quelta-server_*.deb)
trial=$(mktemp -d /tmp/quelta-server-trial.XXXXXX)
status=0
server_pid=
fail() { echo "server trial: $*" >&2; status=1; }
pg_dir=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
  if [ -n "$pg_dir" ]; then
    scripts/pg_cluster.sh stop "$pg_dir/pg" >/dev/null 2>&1 || true
    rm -rf "$pg_dir"
  fi
  dpkg-query -W quelta-server >/dev/null 2>&1 && DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quelta-server >/dev/null
  rm -rf "$trial"
}
trap cleanup EXIT

DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >"$trial/install.log" 2>&1 ||
  { cat "$trial/install.log"; exit 1; }
getent passwd quelta-server >/dev/null || fail "no quelta-server user after install"
[ "$(stat -c '%U %a' /var/lib/quelta-server)" = "quelta-server 750" ] || fail "/var/lib/quelta-server is not the service's own"
[ "$(stat -c '%U' /var/lib/quelta-server/data)" = "quelta-server" ] || fail "the data folder is not the service's own"

# The demo's data as a maker would publish it.
cp -r data/demo/server/. /var/lib/quelta-server/data/
chown -R quelta-server:quelta-server /var/lib/quelta-server/data

unit=/usr/lib/systemd/system/quelta-server.service
systemd-analyze verify --man=no "$unit" >"$trial/verify.log" 2>&1 ||
  { cat "$trial/verify.log"; fail "systemd-analyze verify refuses the unit"; }
# --threshold counts in tenths: 20 is an exposure of 2.0.
exposure=$(systemd-analyze security --offline=true "$unit" 2>&1 | sed -n 's/.*Overall exposure level for .*: \([0-9.]*\) .*/\1/p')
systemd-analyze security --offline=true --threshold=20 "$unit" >/dev/null 2>&1 ||
  fail "the unit's exposure is ${exposure:-unknown}, above 2.0"

# The unit's confinement as far as it goes without systemd, in a mount namespace of its own:
# every mount read-only but /proc, /sys, /dev and the unit's ReadWritePaths (ProtectSystem=
# strict), /home, /root and /run/user empty (ProtectHome), /tmp and /var/tmp its own
# (PrivateTmp), a /dev of the plain devices only (PrivateDevices), /proc showing only its own
# processes (ProtectProc=invisible, ProcSubset=pid); then the service user with no capability
# in any set and no new privileges, a user namespace of its own (PrivateUsers) and the unit's
# UMask. The system call filter, the address families and the rest are systemd's own; the
# score above judges them.
cat >"$trial/confine.sh" <<'CONFINE'
set -euo pipefail
rw=$1 mask=$2
shift 2
mount --make-rprivate /
for path in $rw; do mount --bind "$path" "$path"; done
findmnt -rno TARGET | while read -r target; do
  case "$target" in /proc | /proc/* | /sys | /sys/* | /dev | /dev/*) continue ;; esac
  for path in $rw; do [ "$target" = "$path" ] && continue 2; done
  mount -o remount,bind,ro "$target" 2>/dev/null || true
done
for path in /home /root /run/user; do
  [ -d "$path" ] && mount -t tmpfs -o ro,mode=0755,nosuid,nodev tmpfs "$path"
done
for path in /tmp /var/tmp; do mount -t tmpfs -o mode=1777,nosuid,nodev tmpfs "$path"; done
mount -t tmpfs -o mode=0755,nosuid,noexec tmpfs /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
mknod -m 666 /dev/full c 1 7
mknod -m 666 /dev/random c 1 8
mknod -m 666 /dev/urandom c 1 9
mount -t proc -o hidepid=invisible,subset=pid proc /proc
# What the unit writes nowhere else must stay unwritten here.
if touch /usr/.quelta-trial 2>/dev/null || touch /etc/.quelta-trial 2>/dev/null; then
  echo "confinement: the system folders are writable" >&2
  exit 3
fi
none=(--bounding-set=-all --inh-caps=-all --ambient-caps=-all)
# A new user namespace starts with every capability in its own bounding set: they go again
# inside it.
users=(unshare --user --map-current-user --keep-caps -- setpriv "${none[@]}" --)
if ! setpriv --reuid=quelta-server --regid=quelta-server --init-groups "${users[@]}" true 2>/dev/null; then
  echo "confinement: no user namespaces here, PrivateUsers not tried" >&2
  users=()
fi
umask "$mask"
exec setpriv --reuid=quelta-server --regid=quelta-server --init-groups --no-new-privs "${none[@]}" -- \
  "${users[@]}" "$@"
CONFINE
read_write=$(sed -n 's/^ReadWritePaths=//p' "$unit")
umask_value=$(sed -n 's/^UMask=//p' "$unit")

# The unit's command with the shipped settings inside the confinement; only the port is a
# free one, and the store is $1 when given. Sets server_pid and port (empty: it did not start).
exec_line=$(sed -n 's/^ExecStart=//p' "$unit")
start_confined() {
  local db=${1:-}
  (
    set -a
    . /etc/default/quelta-server
    set +a
    LISTEN=127.0.0.1:0
    [ -z "$db" ] || DB=$db
    eval "exec unshare --mount -- bash \"\$trial/confine.sh\" \"\$read_write\" \"\$umask_value\" $exec_line"
  ) >"$trial/out.log" 2>"$trial/err.log" &
  server_pid=$!
  port=
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^port=//p' "$trial/out.log" 2>/dev/null)
    [ -n "$port" ] && return 0
    sleep 0.1
  done
  cat "$trial/err.log"
}
# Asks for a file, the catalogue and a report of version $1, then ends it with SIGTERM.
serve_and_end() {
  local base="http://127.0.0.1:$port"
  curl -fsS "$base/fwdrv/check.dat" >/dev/null || fail "no check.dat"
  curl -fsS "$base/corvell/get_model.asp?model1=QD-2080&uos=XP" | grep -q "model=QD-2080" ||
    fail "no catalogue record"
  curl -fsS "$base/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=$1" >/dev/null ||
    fail "the report was not taken"
  kill -TERM "$server_pid"
  local code=0
  wait "$server_pid" || code=$?
  server_pid=
  [ "$code" -eq 0 ] || fail "fwserver ended with $code on SIGTERM"
}

start_confined
if [ -z "$port" ]; then
  fail "fwserver did not start as the unit starts it"
else
  serve_and_end 1.05
  [ "$(stat -c '%U' /var/lib/quelta-server/reports.sqlite 2>/dev/null)" = quelta-server ] ||
    fail "no report store of the service's own"
  [ "$(stat -c '%a' /var/lib/quelta-server/reports.sqlite 2>/dev/null)" = 600 ] ||
    fail "the report store is open to others (the unit's UMask)"
  runuser -u quelta-server -- /usr/bin/fwserver --stats --db /var/lib/quelta-server/reports.sqlite \
    /var/lib/quelta-server/data | grep -q "QD-2080" || fail "the report is not in the store"
fi

# PostgreSQL through its socket in a folder below /run, as /run/postgresql is, from inside the
# confinement.
pg_dir=$(mktemp -d /run/quelta-server-trial-pg.XXXXXX)
chmod 755 "$pg_dir"
if pg=$(scripts/pg_cluster.sh start "$pg_dir/pg"); then
  start_confined "$pg"
  if [ -z "$port" ]; then
    fail "fwserver did not start with PostgreSQL inside the confinement"
  else
    serve_and_end 2.07
    /usr/bin/fwserver --reports --db "$pg" /var/lib/quelta-server/data | grep -q "2.07" ||
      fail "the report is not in PostgreSQL"
  fi
else
  fail "no PostgreSQL cluster for the trial"
fi

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quelta-server >/dev/null 2>&1 || fail "apt-get remove failed"
[ -e /usr/bin/fwserver ] && fail "/usr/bin/fwserver is left after removal"
[ -e /var/lib/quelta-server/reports.sqlite ] || fail "removal took the reports (only a purge may)"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quelta-server >/dev/null 2>&1 || fail "apt-get purge failed"
[ -e /var/lib/quelta-server ] && fail "/var/lib/quelta-server is left after purge"

if [ "$status" -eq 0 ]; then
  echo "server trial: apt-get install, the unit verified with exposure $exposure, its start as quelta-server inside its confinement with SQLite and with PostgreSQL, a report each, SIGTERM, remove and purge passed"
else
  cat "$trial/err.log" >&2 || true
fi
exit "$status"
