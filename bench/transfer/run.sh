#!/usr/bin/env bash
# The download benchmarks, one after the other: our transfer against curl (the time ratio
# and the bytes received per file byte), then how fast the event loop answers a tray click
# while the agent's batch fetches a 200 MB package.
# Usage: bench/transfer/run.sh [BUILD_DIR]   (default build; build the two targets first)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
for program in transfer_bench tray_answer_bench; do
  [ -x "$build/bin/$program" ] || { echo "bench: no $build/bin/$program (build first)" >&2; exit 2; }
done
command -v curl >/dev/null || { echo "bench: no curl (scripts/bootstrap.sh)" >&2; exit 2; }
"$build/bin/transfer_bench"
"$build/bin/tray_answer_bench"
