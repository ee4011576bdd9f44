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
status=0
for corpus in fuzz/corpus/*/; do
  name=$(basename "$corpus")
  mkdir -p "$work/$name"
  cp "$corpus"/* "$work/$name/"
  echo "fuzz: $name for ${seconds}s"
  if ! "$build/bin/${name}_fuzz" -max_total_time="$seconds" -max_len=4096 -rss_limit_mb=2048 \
      -artifact_prefix="$work/$name-" "$work/$name" > "$work/$name.log" 2>&1; then
    echo "fuzz: $name failed"
    tail -n 40 "$work/$name.log"
    for crash in "$work/$name"-*; do [ -e "$crash" ] && { echo "input:"; xxd "$crash" | head -n 20; }; done
    status=1
  else
    grep -E '^Done' "$work/$name.log" || true
  fi
done
exit $status
