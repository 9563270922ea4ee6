#!/usr/bin/env bash
# Configures and builds one build tree: build.sh [DIR] [extra cmake arguments...]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
dir="${1:-build}"
shift || true
[[ "$dir" = /* ]] || dir="$root/$dir"
jobs="${VESK_JOBS:-$(nproc 2>/dev/null || echo 2)}"
cmake -S "$root" -B "$dir" -G "Unix Makefiles" "$@" >/dev/null
cmake --build "$dir" -j "$jobs"
