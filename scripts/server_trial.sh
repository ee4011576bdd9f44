#!/usr/bin/env bash
# Installs the quelta-server package with apt-get, starts fwserver the way its systemd unit
# does (the unit's ExecStart with /etc/default/quelta-server, as the quelta-server user, with
# nothing between it and the signal), asks it for a file, the catalogue and a report, ends it
# with SIGTERM, then removes and purges the package. A container without systemd runs the
# unit's line by hand.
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
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null || true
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

# The unit's command with the shipped settings; only the port is a free one.
exec_line=$(sed -n 's/^ExecStart=//p' /usr/lib/systemd/system/quelta-server.service)
(
  set -a
  . /etc/default/quelta-server
  set +a
  LISTEN=127.0.0.1:0
  eval "exec setpriv --reuid=quelta-server --regid=quelta-server --init-groups $exec_line"
) >"$trial/out.log" 2>"$trial/err.log" &
server_pid=$!
port=
for _ in $(seq 1 100); do
  port=$(sed -n 's/^port=//p' "$trial/out.log" 2>/dev/null)
  [ -n "$port" ] && break
  sleep 0.1
done
if [ -z "$port" ]; then
  cat "$trial/err.log"
  fail "fwserver did not start as the unit starts it"
else
  base="http://127.0.0.1:$port"
  curl -fsS "$base/fwdrv/check.dat" >/dev/null || fail "no check.dat"
  curl -fsS "$base/corvell/get_model.asp?model1=QD-2080&uos=XP" | grep -q "model=QD-2080" ||
    fail "no catalogue record"
  curl -fsS "$base/corvell/put_succ_count.asp?u_os=XP&u_model=QD-2080&u_ver=1.05" >/dev/null ||
    fail "the report was not taken"
  kill -TERM "$server_pid"
  code=0
  wait "$server_pid" || code=$?
  server_pid=
  [ "$code" -eq 0 ] || fail "fwserver ended with $code on SIGTERM"
  [ "$(stat -c '%U' /var/lib/quelta-server/reports.sqlite 2>/dev/null)" = quelta-server ] ||
    fail "no report store of the service's own"
  runuser -u quelta-server -- /usr/bin/fwserver --stats --db /var/lib/quelta-server/reports.sqlite \
    /var/lib/quelta-server/data | grep -q "QD-2080" || fail "the report is not in the store"
fi

DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq quelta-server >/dev/null 2>&1 || fail "apt-get remove failed"
[ -e /usr/bin/fwserver ] && fail "/usr/bin/fwserver is left after removal"
[ -e /var/lib/quelta-server/reports.sqlite ] || fail "removal took the reports (only a purge may)"
DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq quelta-server >/dev/null 2>&1 || fail "apt-get purge failed"
[ -e /var/lib/quelta-server ] && fail "/var/lib/quelta-server is left after purge"

if [ "$status" -eq 0 ]; then
  echo "server trial: apt-get install, the unit's start as quelta-server, a report, SIGTERM, remove and purge passed"
else
  cat "$trial/err.log" >&2 || true
fi
exit "$status"
