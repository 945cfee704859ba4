#!/usr/bin/env bash
# Builds the fuzz targets (clang, ASan+UBSan, libFuzzer) and runs each for a
# bounded time, FUZZ_JOBS at a time. A crash, a broken promise about a picture
# (see FuzzEntries.cpp), an input that runs past its timeout or a memory use
# past its limit stops that target and is a finding: the input is kept under
# <build>/findings/<target>/ and the script exits non-zero.
#
#   FUZZ_SECONDS  seconds per target (60)
#   FUZZ_JOBS     targets run at once (2)
#   FUZZ_TARGETS  which targets, space-separated (all)
#   FUZZ_DIR      build folder (build-fuzz)
#   FUZZ_FLAGS    more libFuzzer flags, e.g. -use_value_profile=1; with
#                 "-fork=1 -ignore_crashes=1 -ignore_ooms=1 -ignore_timeouts=1"
#                 a target goes on for its whole time past each finding
#   FUZZ_REAL_FILES  real picture files, or folders of them, written by other
#                 programs: each goes to the targets that read its content,
#                 with its structured variants (fuzz/Variants.h)
#
# New inputs that reach new code accumulate in <build>/corpus/<target>/ and
# are used again next time, after the seeds made by make_seeds and their
# structured variants.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seconds=${FUZZ_SECONDS:-60}
jobs=${FUZZ_JOBS:-2}
build=${FUZZ_DIR:-$root/build-fuzz}
targets=${FUZZ_TARGETS:-"bmp dib bmp_stream ico jpeg png gif tiff wmf svg webp heif jxl psd emf load_file"}
extra=${FUZZ_FLAGS:-}
real_files=${FUZZ_REAL_FILES:-}

# Per target: longest input, memory limit (MB), seconds one input may take.
# The direct readers allow pictures of 32 MiB (fuzz::kPictureBytes), LoadFile
# of 64 MiB (see SmallMemory.cpp); metafiles render up to 128 MiB, so their
# paths get more time and memory. Inputs longer than the head LoadFile reads
# first (64 KiB) let streamed bitmap rows come from past it. The memory limit
# is the process's, sanitizer included, and also bounds any one allocation:
# low enough that an input taking hundreds of megabytes for what a chunk or a
# marker declares is a finding, not a pass.
settings() {
  case "$1" in
    load_file) echo "131072 1024 10" ;;
    wmf) echo "16384 1024 10" ;;
    svg) echo "32768 1024 10" ;;
    emf) echo "16384 1024 10" ;;
    tiff|ico|jpeg) echo "32768 512 5" ;;
    *) echo "16384 512 5" ;;
  esac
}

if [ ! -f "$build/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S "$root/fuzz" -B "$build" -G Ninja
fi
cmake --build "$build" -j "$(nproc)"

rm -rf "$build/seeds"
# The HEIC and AVIF seeds come from libheif's encoders, whose per-process
# tables the leak checker would otherwise count against make_seeds.
# shellcheck disable=SC2086
LSAN_OPTIONS=suppressions="$root/tests/lsan.supp" "$build/make_seeds" "$build/seeds" $real_files
mkdir -p "$build/logs"
rm -f "$build"/logs/*.rc

run_one() {
  local t=$1
  read -r max_len rss timeout < <(settings "$t")
  mkdir -p "$build/corpus/$t" "$build/findings/$t" "$build/seeds/$t"
  # Freed pictures wait in the sanitizer's quarantine; a smaller one keeps
  # them from counting against the memory limit.
  local env=(QT_QPA_PLATFORM=offscreen UBSAN_OPTIONS=print_stacktrace=1 ASAN_OPTIONS=quarantine_size_mb=64)
  # Leaks inside the system's libraries that the unit tests also suppress.
  if [ "$t" = wmf ]; then
    env+=(LSAN_OPTIONS=suppressions="$root/tests/wmf/fuzz_wmf.supp")
  else
    env+=(LSAN_OPTIONS=suppressions="$root/tests/lsan.supp")
  fi
  local rc=0
  # shellcheck disable=SC2086
  env "${env[@]}" "$build/fuzz_$t" -max_total_time="$seconds" -max_len="$max_len" -rss_limit_mb="$rss" -malloc_limit_mb="$rss" \
    -timeout="$timeout" -print_final_stats=1 -artifact_prefix="$build/findings/$t/" $extra \
    "$build/corpus/$t" "$build/seeds/$t" > "$build/logs/$t.log" 2>&1 || rc=$?
  echo "$rc" > "$build/logs/$t.rc"
}

running=0
for t in $targets; do
  if [ ! -x "$build/fuzz_$t" ]; then
    echo "no fuzz target $t" >&2
    exit 2
  fi
  echo "fuzzing $t for ${seconds}s"
  run_one "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

status=0
printf '\n%-11s %12s %8s %7s %7s  %s\n' target runs exec/s cov ft result
for t in $targets; do
  log=$build/logs/$t.log
  rc=$(cat "$build/logs/$t.rc" 2>/dev/null || echo "?")
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  speed=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -1)
  last=$(grep -E '^#[0-9]+' "$log" | grep ' cov: ' | tail -1 || true)
  # With -fork=N there are no final stats, only the parent's progress lines.
  [ -n "$runs" ] || runs=$(sed -n 's/^#\([0-9]*\):.*/\1/p' <<< "$last")
  [ -n "$speed" ] || speed=$(sed -n 's/.* exec\/s \([0-9]*\).*/\1/p' <<< "$last")
  forked=$(sed -n 's#.* oom/timeout/crash: \([0-9]*/[0-9]*/[0-9]*\).*#\1#p' <<< "$last")
  cov=$(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<< "$last")
  ft=$(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<< "$last")
  result=ok
  if [ "$rc" = 0 ] && [ -n "$forked" ] && [ "$forked" != 0/0/0 ]; then
    status=1
    result="FINDINGS (oom/timeout/crash $forked) -> $build/findings/$t"
  elif [ "$rc" != 0 ]; then
    status=1
    result="FINDING (exit $rc): $(grep -m1 -E 'ERROR:|runtime error|^[a-z_]+: ' "$log" || echo 'see log') -> $(ls -t "$build/findings/$t" | head -1)"
  fi
  printf '%-11s %12s %8s %7s %7s  %s\n' "$t" "${runs:-?}" "${speed:-?}" "${cov:-?}" "${ft:-?}" "$result"
done
echo "logs: $build/logs, findings: $build/findings"
exit $status
