#!/usr/bin/env bash
# The update service under load on one machine, measured with wrk at 64 connections:
# catalogue queries against fwserver (http and https) and through the nginx front (https,
# from its cache); nginx serving a static file of the catalogue reply's size (the ceiling);
# reports stored in PostgreSQL and in SQLite, counted afterwards. Prints a table.
# Usage: bench/server/run.sh [BUILD_DIR]   (default build; BENCH_SECONDS per run, default 10;
#        BENCH_KEEP=1 keeps the work folder with the logs and wrk's whole output)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
seconds=${BENCH_SECONDS:-10}
fwserver=$build/bin/fwserver
[ -x "$fwserver" ] || { echo "bench: no $fwserver (build first)" >&2; exit 2; }
command -v wrk >/dev/null || { echo "bench: no wrk (scripts/bootstrap.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/quelta-bench.XXXXXX)
chmod 755 "$work"  # the cluster's own user passes through when run as root
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  scripts/nginx_front.sh stop "$work/nginx" || true
  scripts/pg_cluster.sh stop "$work/pg" || true
  [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# fwserver in the background on a free port; sets port.
serve() {
  local name=$1
  shift
  # All the load comes from one address: no bound per client address.
  "$fwserver" --max-connections-per-client 0 "$@" >"$work/$name.out" 2>"$work/$name.log" &
  pids+=($!)
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^port=//p' "$work/$name.out")
    [ -z "$port" ] || return 0
    sleep 0.1
  done
  echo "bench: fwserver $name did not start" >&2
  cat "$work/$name.log" >&2
  exit 1
}

# One wrk run; prints "requests/s p99 non-2xx-or-errors requests-answered-2xx".
measure() {
  local out
  out=$(wrk -t2 -c64 -d"${seconds}s" --latency "$@")
  echo "$out" >>"$work/wrk.txt"
  awk '
    / requests in / { total = $1 }
    /Requests\/sec:/ { rate = $2 }
    / 99% / { p99 = $2 }
    /Non-2xx or 3xx responses:/ { bad = $5 }
    /Socket errors:/ { gsub(",", ""); errors = $4 + $6 + $8 + $10 }
    END { printf "%d %s %d %d\n", rate, p99, bad + errors, total - bad }' <<<"$out"
}

row() { printf '%-28s %-26s %10s %10s %8s\n' "$@"; }

mkdir -p "$work/data" "$work/tls"
cp -r data/demo/server/. "$work/data/"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -keyout "$work/tls/key.pem" -out "$work/tls/cert.pem" 2>/dev/null
pg=$(scripts/pg_cluster.sh start "$work/pg")

query='/corvell/get_model.asp?model1=QD-2080&model2=QD-4120&model3=QD-1650&model4=QD-7000&model5=&uos=XP'
serve plain --db "$pg" "$work/data"
plain=$port
serve tls --db "$pg" --tls-cert "$work/tls/cert.pem" --tls-key "$work/tls/key.pem" "$work/data"
tls=$port
# nginx with the shipped site; only the per-client limits are raised, all load comes from here.
front=$(QUELTA_NGINX_RATE=10000000r/s QUELTA_NGINX_BURST=1000000 QUELTA_NGINX_CONNECTIONS=10000 \
  scripts/nginx_front.sh start "$work/nginx" "$work/data" "$work/tls/cert.pem" "$work/tls/key.pem" \
  "127.0.0.1:$plain")
# The ceiling: a static file as large as the catalogue reply.
curl -s "http://127.0.0.1:$plain$query" -o "$work/data/fwdrv/reply.html"
size=$(stat -c %s "$work/data/fwdrv/reply.html")

echo "fwserver and nginx on one machine ($(nproc) cores), wrk: 2 threads, 64 connections, ${seconds} s a run;"
echo "catalogue of four records, reply $size bytes"
row "what" "served by" "req/s" "p99" "errors"
read -r rate p99 bad _ < <(measure "http://127.0.0.1:$plain$query")
row "catalogue query" "fwserver, http" "$rate" "$p99" "$bad"
read -r rate p99 bad _ < <(measure "https://127.0.0.1:$tls$query")
row "catalogue query" "fwserver, https" "$rate" "$p99" "$bad"
# Measured with the reply in the cache, as a server in service has it: a cold start would
# measure nginx's cache lock, whose waiters look again every half second.
curl -sk "https://127.0.0.1:$front$query" -o /dev/null
read -r rate p99 bad _ < <(measure "https://127.0.0.1:$front$query")
row "catalogue query" "nginx cache, https" "$rate" "$p99" "$bad"
read -r rate p99 bad _ < <(measure "https://127.0.0.1:$front/fwdrv/reply.html")
row "static file, $size bytes" "nginx, https" "$rate" "$p99" "$bad"

# Reports: every request a report of its own; afterwards each store is counted. A report
# answered 200 must be stored, once; one still on its way when wrk stopped may be stored too.
reports() {
  local store=$1 port=$2 db=$3
  local rate p99 bad answered stored distinct
  read -r rate p99 bad answered < <(measure -s bench/server/report.lua "http://127.0.0.1:$port")
  row "report" "fwserver, $store" "$rate" "$p99" "$bad"
  "$fwserver" --reports --db "$db" "$work/data" | tail -n +2 | cut -f2- >"$work/$store.rows"
  stored=$(wc -l <"$work/$store.rows")
  distinct=$(sort -u "$work/$store.rows" | wc -l)
  lost=$((answered > stored ? answered - stored : 0))
  summary+=("$store: $answered answered 200, $stored stored, $((stored - distinct)) stored twice, $lost lost")
}
summary=()
reports PostgreSQL "$plain" "$pg"
kill "${pids[@]}"
wait "${pids[@]}" 2>/dev/null || true
pids=()
serve sqlite --db "$work/reports.sqlite" "$work/data"
reports SQLite "$port" "$work/reports.sqlite"
printf '%s\n' "${summary[@]}"
