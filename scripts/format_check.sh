#!/usr/bin/env bash
# Every C++ file as clang-format writes it (.clang-format); prints what differs and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror
echo "format check: every file formatted"
