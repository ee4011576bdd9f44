#!/usr/bin/env bash
# A throw-away PostgreSQL cluster for tests and benchmarks, in a folder of its own: initdb and
# pg_ctl from the Debian postgresql package, run as an unprivileged user (run as root, a
# dedicated system user), reachable only through a socket in that folder, with trust
# authentication that never leaves it. Nothing listens on the network.
# Usage: scripts/pg_cluster.sh start DIR   prints the cluster's postgresql:// address
#        scripts/pg_cluster.sh stop DIR    stops it (the folder stays until the caller removes it)
# DIR's parent must be one the cluster's user can pass through (as /tmp is).
set -euo pipefail
action=${1:-}
dir=${2:-}
[ -n "$action" ] && [ -n "$dir" ] || { echo "usage: $0 start|stop DIR" >&2; exit 2; }

bin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
[ -x "$bin/initdb" ] || { echo "pg_cluster: no PostgreSQL server (apt-get install postgresql)" >&2; exit 1; }

as_owner=()
if [ "$(id -u)" -eq 0 ]; then
  owner=quelta-pgtest
  id "$owner" >/dev/null 2>&1 ||
    useradd --system --no-create-home --home-dir /nonexistent --shell /usr/sbin/nologin "$owner"
  as_owner=(setpriv --reuid="$owner" --regid="$owner" --init-groups --)
fi
run() { "${as_owner[@]}" "$@"; }

case $action in
  start)
    mkdir -p "$dir"
    dir=$(cd "$dir" && pwd)
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      mkdir -p "$dir/data" "$dir/socket"
      chmod 755 "$dir"
      [ ${#as_owner[@]} -eq 0 ] || chown "$owner:" "$dir/data" "$dir/socket"
      run "$bin/initdb" -D "$dir/data" -U postgres --auth=trust --encoding=UTF8 --no-locale \
        >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; exit 1; }
      # Any free port number: with the socket in our own folder it only names the socket.
      python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])' \
        >"$dir/port"
    fi
    port=$(cat "$dir/port")
    touch "$dir/server.log"
    [ ${#as_owner[@]} -eq 0 ] || chown "$owner:" "$dir/server.log"
    run "$bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 \
      -o "-k $dir/socket -p $port -c listen_addresses=''" start >/dev/null ||
      { cat "$dir/server.log" >&2; exit 1; }
    echo "postgresql:///postgres?host=$dir/socket&port=$port&user=postgres"
    ;;
  stop)
    [ -f "$dir/data/PG_VERSION" ] || exit 0
    run "$bin/pg_ctl" -D "$dir/data" -m fast -w -t 60 stop >/dev/null 2>&1 || true
    ;;
  *)
    echo "usage: $0 start|stop DIR" >&2
    exit 2
    ;;
esac
