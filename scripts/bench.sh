#!/usr/bin/env bash
# Runs every benchmark and gathers their "ratio" lines at the end, then the
# "FAILED" lines of any whose work failed or missed a limit; fails if there are
# any. bench/README says what each line times.
set -euo pipefail
build=${1:-build}
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for b in "$build"/bench/bench_*; do
  [ -f "$b" ] && [ -x "$b" ] || continue
  echo "== $(basename "$b")"
  if ! QT_QPA_PLATFORM=offscreen "$b" 2>&1 | { grep -v -e XDG_RUNTIME_DIR -e propagateSizeHints || true; } | tee -a "$out"; then
    echo "FAILED $(basename "$b") ended with an error" | tee -a "$out"
  fi
done
echo "== ratios"
grep '^ratio ' "$out" || true
if grep -q '^FAILED' "$out"; then
  echo "== failures"
  grep '^FAILED' "$out"
  exit 1
fi
