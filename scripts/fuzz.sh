#!/usr/bin/env bash
# Runs every fuzz target for a while on a copy of its seed corpus; a crash fails.
# Usage: scripts/fuzz.sh <build folder with QUELTA_FUZZ=ON> [seconds per target]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?build folder}
seconds=${2:-20}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-halt_on_error=1:print_stacktrace=1}
export QT_QPA_PLATFORM=offscreen
# One target: 0 when it ran its time without a crash; what it found goes to the output.
fuzz_one() {
  local corpus=$1 name
  name=$(basename "$corpus")
  mkdir -p "$work/$name"
  cp "$corpus"/* "$work/$name/"
  if ! "$build/bin/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$name-" "$work/$name" > "$work/$name.log" 2>&1; then
    echo "fuzz: $name failed"
    tail -n 40 "$work/$name.log"
    for crash in "$work/$name"-*; do [ -e "$crash" ] && { echo "input:"; xxd "$crash" | head -n 20; }; done
    return 1
  fi
  echo "fuzz: $name for ${seconds}s: $(grep -E '^Done' "$work/$name.log" || echo done)"
}
# Each target uses one core: two run at a time, each printing its lines when it ends.
status=0
running=()
for corpus in fuzz/corpus/*/; do
  fuzz_one "$corpus" > "$work/$(basename "$corpus").out" 2>&1 &
  running+=("$!:$(basename "$corpus")")
  if [ ${#running[@]} -eq 2 ]; then
    for entry in "${running[@]}"; do
      wait "${entry%%:*}" || status=1
      cat "$work/${entry#*:}.out"
    done
    running=()
  fi
done
for entry in "${running[@]}"; do
  wait "${entry%%:*}" || status=1
  cat "$work/${entry#*:}.out"
done
exit $status
