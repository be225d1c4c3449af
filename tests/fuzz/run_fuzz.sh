#!/usr/bin/env bash
# Builds every fuzz target (tests/fuzz/*_fuzz.cpp: one per reader of scene
# data, with clang, libFuzzer, AddressSanitizer and UBSan over instrumented
# copies of the host and module) and runs them all at once, each for the
# given time:
#   tests/fuzz/run_fuzz.sh [seconds] [target...]   (default 60, all targets)
# All targets run at once, one process each (at most $ZEL_FUZZ_PARALLEL at a
# time when that is set). Every target starts from a fresh
# corpus in a temporary folder, seeded by the target itself (examples and
# states the code saves), so runs leave nothing in the tree; with
# $ZEL_FUZZ_CORPUS set the corpora live there instead and grow from run to
# run. What a failing target found is kept in <build>/artifacts. The build
# goes to $ZEL_FUZZ_BUILD_DIR (default build/fuzz).
# Prints each target's executions and rate, then "fuzz: N passed, M failed",
# and fails when any target failed.
set -euo pipefail

seconds="${1:-60}"
case "$seconds" in ''|*[!0-9]*) echo "run_fuzz.sh: seconds must be a whole number" >&2; exit 2 ;; esac
shift || true

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZEL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
cores="$(nproc 2>/dev/null || echo 2)"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for src in "$root"/tests/fuzz/*_fuzz.cpp; do
    [ -f "$src" ] && targets+=("$(basename "$src" .cpp)")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "run_fuzz.sh: no fuzz targets found" >&2
  exit 2
fi

parallel="${ZEL_FUZZ_PARALLEL:-${#targets[@]}}"

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEL_BUILD_FUZZ=ON -DZEL_BUILD_BENCH=OFF -DZEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$cores" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"

run_one() { # target name; its exit status goes to $work/<name>.rc
  local name="$1" corpus="${ZEL_FUZZ_CORPUS:-$work/corpus}/$1"
  mkdir -p "$corpus"
  set +e
  ZEL_FUZZ_WRITE_SEEDS="$corpus" "$build/$name" "$corpus" -max_total_time="$seconds" \
    -timeout=30 -rss_limit_mb=3072 -print_final_stats=1 -artifact_prefix="$work/$name-" \
    >"$work/$name.log" 2>&1
  echo $? >"$work/$name.rc"
}

echo "fuzz: ${#targets[@]} targets, ${seconds}s each, $parallel at a time"
running=0
for name in "${targets[@]}"; do
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
  run_one "$name" &
  running=$((running + 1))
done
wait || true

passed=0
failed=0
for name in "${targets[@]}"; do
  log="$work/$name.log"
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)"
  rate="$(sed -n 's/^stat::average_exec_per_sec: *//p' "$log" | tail -n 1)"
  if [ "$(cat "$work/$name.rc" 2>/dev/null || echo 1)" = 0 ]; then
    passed=$((passed + 1))
    printf 'fuzz: %-28s ok      %10s runs %8s per second\n' "$name" "${runs:-?}" "${rate:-?}"
    # What a target says of itself (an input it tolerates for now).
    grep -E "^$name: " "$log" | sed 's/^/fuzz:   /' || true
  else
    failed=$((failed + 1))
    printf 'fuzz: %-28s FAILED  %10s runs; the end of its log:\n' "$name" "${runs:-?}" >&2
    tail -n 40 "$log" >&2
    mkdir -p "$build/artifacts"
    cp "$log" "$build/artifacts/$name.log"
    for artifact in "$work/$name"-*; do
      [ -f "$artifact" ] || continue
      cp "$artifact" "$build/artifacts/"
      echo "fuzz: kept $build/artifacts/$(basename "$artifact")" >&2
    done
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
