#!/usr/bin/env bash
# Runs every benchmark and gathers their "ratio" lines at the end.
set -euo pipefail
build=${1:-build}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  QT_QPA_PLATFORM=offscreen "$b" 2>&1 | grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints | tee -a "$out"
done
echo "== ratios"
grep '^ratio ' "$out" || true
