#!/usr/bin/env bash
# A simulated fleet against the update service as it runs in production: nginx with the
# shipped site (https) in front of two fwserver processes on one PostgreSQL database. The
# release is raised share by share with `fwserver rollout`; every PC asks the catalogue
# from a loopback address of its own, so nginx's per-client limits stay as shipped; a PC
# offered the release reports OK or NG a few seconds later. Three runs, each on a fresh
# database: installs failing 30 % (the release must be held before 60 PCs report), 1 % (it
# must not be held), and 1 % with a further 20 % whose package never ran, by users who agreed to
# no details (a package that never ran is named by its code all the same: not held either).
# Exit code 1 when any goes otherwise, when a PC was offered the release other than its share
# says (before a hold), when a PC never offered it before was offered it in the round after
# the hold, or when a query or report went unanswered or unstored.
# Usage: bench/fleet/run.sh [BUILD_DIR]   (default build; FLEET_PCS, default 10000;
#        FLEET_SHARES, default 1,5,10,25,50,100; FLEET_THREADS PCs asking at once, default 16;
#        BENCH_KEEP=1 keeps the work folder and logs)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
fwserver=$build/bin/fwserver
fleet=$build/bin/fleet_bench
pcs=${FLEET_PCS:-10000}
shares=${FLEET_SHARES:-1,5,10,25,50,100}
threads=${FLEET_THREADS:-16}
for program in "$fwserver" "$fleet"; do
  [ -x "$program" ] || { echo "fleet: no $program (build fwserver and fleet_bench first)" >&2; exit 2; }
done
help=$("$fwserver" --help 2>&1 || true)
grep -q -- --hold-ng-percent <<<"$help" ||
  { echo "fleet: $fwserver holds no release on its own (no --hold-ng-percent)" >&2; exit 2; }
command -v nginx >/dev/null || { echo "fleet: no nginx (scripts/bootstrap.sh)" >&2; exit 2; }

work=$(mktemp -d /tmp/quelta-fleet.XXXXXX)
chmod 755 "$work"  # the cluster's own user passes through when run as root
pids=()
runs=()
stop_run() {
  local dir=$1
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  pids=()
  scripts/nginx_front.sh stop "$dir/nginx" || true
  scripts/pg_cluster.sh stop "$dir/pg" || true
}
cleanup() {
  for dir in "${runs[@]}"; do stop_run "$dir"; done
  [ -n "${BENCH_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# fwserver in the background on a free port; sets port.
serve() {
  local log=$1
  shift
  "$fwserver" "$@" >"$log.out" 2>"$log.log" &
  pids+=($!)
  for _ in $(seq 1 100); do
    port=$(sed -n 's/^port=//p' "$log.out")
    [ -z "$port" ] || return 0
    sleep 0.1
  done
  echo "fleet: fwserver did not start" >&2
  cat "$log.log" >&2
  exit 1
}

openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 1 -subj /CN=127.0.0.1 \
  -addext subjectAltName=IP:127.0.0.1 -keyout "$work/key.pem" -out "$work/cert.pem" 2>/dev/null

# The release under test starts at share 0 and is raised by the maker; a second model's
# release goes to every PC; the third model has none.
mkdir -p "$work/data/fwdrv/qf7300" "$work/data/fwdrv/qf5200"
printf '#!/bin/sh\nexit 0\n' >"$work/data/fwdrv/qf7300/qf7300_302.sh"
printf '#!/bin/sh\nexit 0\n' >"$work/data/fwdrv/qf5200/qf5200_110.sh"
record() {  # model version folder file
  local size sum
  size=$(stat -c %s "$work/data/fwdrv/$3/$4")
  sum=$(sha256sum "$work/data/fwdrv/$3/$4" | cut -d' ' -f1)
  printf '[%s]\nmodel=%s\nver=%s\nverfield=0\nfolder=%s\nfilename=%s\nfilesize=%s\nsha256=%s\n' \
    "$1" "$1" "$2" "$3" "$4" "$size" "$sum"
  printf 'date=20261201\ntime=090000\nfilepar=\nreboot=0\neng=Firmware %s for %s\n' "$2" "$1"
}
{
  echo "; The fleet benchmark's catalogue."
  record QF-7300 3.02 qf7300 qf7300_302.sh
  echo "rollout=0"
  record QF-5200 1.10 qf5200 qf5200_110.sh
} >"$work/data/catalog.ini"

# One run of the fleet on fresh servers and a fresh database; its output in $work/NAME/fleet.out.
run_fleet() {
  local name=$1 dir=$work/$1
  shift
  local pg a b front
  runs+=("$dir")
  mkdir -p "$dir"
  cp -a "$work/data" "$dir/data"
  pg=$(scripts/pg_cluster.sh start "$dir/pg")
  # The catalogue may be cached 5 s, so a hold reaches every PC within seconds.
  serve "$dir/fwserver-a" --db "$pg" --max-age 5 --hold-min-reports 20 --hold-ng-percent 10 "$dir/data"
  a=$port
  serve "$dir/fwserver-b" --db "$pg" --max-age 5 --hold-min-reports 20 --hold-ng-percent 10 "$dir/data"
  b=$port
  front=$(scripts/nginx_front.sh start "$dir/nginx" "$dir/data" "$work/cert.pem" "$work/key.pem" \
    "127.0.0.1:$a" "127.0.0.1:$b")
  echo "== $name: $*"
  "$fleet" --front "$front" --ca "$work/cert.pem" --direct "$a" --direct "$b" --fwserver "$fwserver" \
    --db "$pg" --data "$dir/data" --release QF-7300:3.02 --models QF-7300:6,QF-5200:2,QF-1100:2 \
    --pcs "$pcs" --shares "$shares" --threads "$threads" "$@" | tee "$dir/fleet.out"
  # What the servers themselves said of the hold and of connections they refused, and the
  # reports they stored.
  grep -hiv ' GET ' "$dir"/fwserver-*.log | grep -iE 'hold|held|refused' | sed 's/^/server: /' || true
  "$fwserver" --stats --db "$pg" "$dir/data" >"$dir/stats.txt"
  stop_run "$dir"
}

field() { sed -n "s/^result: .*\b$2=\([0-9-]*\).*/\1/p" "$work/$1/fleet.out"; }
# Reports of the release a run's servers stored, by script.
stored() { awk -F'\t' -v script="$2" '$1 == script && $2 == "QF-7300" && $3 == "3.02" { n += $4 } END { print n + 0 }' \
  "$work/$1/stats.txt"; }

run_fleet fail30 --fail-percent 30
run_fleet fail1 --fail-percent 1
run_fleet neverran --fail-percent 1 --never-ran-percent 20 --consent-percent 0

verdict=0
check() {  # what, condition
  if eval "$2"; then echo "ok:   $1"; else echo "FAIL: $1"; verdict=1; fi
}
for name in fail30 fail1 neverran; do
  [ -n "$(field $name held)" ] || { echo "FAIL: the $name run gave no result"; exit 1; }
  check "$name: every PC below the share, and nobody else, was offered the release" \
    "[ $(field $name mismatches) -eq 0 ]"
  check "$name: every query and report answered" \
    "[ $(field $name query_errors) -eq 0 ] && [ $(field $name report_errors) -eq 0 ]"
  ok=$(stored $name put_succ_count.asp)
  ng=$(($(stored $name put_fail_count.asp) + $(stored $name put_fail_info.asp)))
  check "$name: every answered report stored once ($ok OK, $ng NG)" \
    "[ $ok -eq $(field $name ok) ] && [ $ng -eq $(($(field $name failed) + $(field $name never_ran))) ]"
done
check "30 % failing: held before 60 PCs reported ($(field fail30 reports_at_hold) reports)" \
  "[ $(field fail30 held) -eq 1 ] && [ $(field fail30 reports_at_hold) -lt 60 ]"
check "30 % failing: nobody new offered the release in the round after the hold" \
  "[ $(field fail30 new_after_hold_round) -eq 0 ]"
check "1 % failing: never held" "[ $(field fail1 held) -eq 0 ]"
check "1 % failing and 20 % never run, without consent: never held" \
  "[ $(field neverran held) -eq 0 ]"
exit $verdict
