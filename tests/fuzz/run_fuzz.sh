#!/usr/bin/env bash
# Builds the fuzz targets of the scene states with clang and libFuzzer and
# runs each for a bounded time under AddressSanitizer:
#   tests/fuzz/run_fuzz.sh [seconds]        (default 60 per target)
# Targets: shader_load_fuzz (the shader's scene load through both state
# encodings) and, when present, load_state_fuzz (the state decoders and the
# load state). Each starts from a fresh corpus in a temporary folder
# (shader_load_fuzz seeds it with saved instances), so runs leave nothing
# in the tree. The build goes to $ZEL_FUZZ_BUILD_DIR (default build/fuzz).
# Prints "fuzz: N passed, M failed" and fails when any target failed.
set -euo pipefail

seconds="${1:-60}"
case "$seconds" in ''|*[!0-9]*) echo "run_fuzz.sh: seconds must be a whole number" >&2; exit 2 ;; esac

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${ZEL_FUZZ_BUILD_DIR:-$root/build/fuzz}"
jobs="$(nproc 2>/dev/null || echo 2)"
[ "$jobs" -gt 8 ] && jobs=8

targets=()
for name in shader_load_fuzz load_state_fuzz; do
  [ -f "$root/tests/fuzz/$name.cpp" ] && targets+=("$name")
done
if [ ${#targets[@]} -eq 0 ]; then
  echo "run_fuzz.sh: no fuzz targets found" >&2
  exit 2
fi

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Debug \
  -DZEL_BUILD_FUZZ=ON -DZEL_BUILD_BENCH=OFF -DZEL_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$jobs" --target "${targets[@]}"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export ASAN_OPTIONS="detect_leaks=1:${ASAN_OPTIONS:-}"

passed=0
failed=0
for name in "${targets[@]}"; do
  corpus="$work/$name"
  mkdir -p "$corpus"
  echo "fuzz: running $name for ${seconds}s"
  if ZEL_FUZZ_WRITE_SEEDS="$corpus" "$build/$name" "$corpus" -max_total_time="$seconds" \
       -timeout=30 -print_final_stats=1 -artifact_prefix="$work/$name-" >"$work/$name.log" 2>&1; then
    passed=$((passed + 1))
    grep -E "^Done [0-9]+ runs" "$work/$name.log" || true
  else
    failed=$((failed + 1))
    echo "fuzz: $name FAILED; the end of its log:" >&2
    tail -n 40 "$work/$name.log" >&2
    for artifact in "$work/$name"-*; do
      [ -f "$artifact" ] || continue
      mkdir -p "$build/artifacts"
      cp "$artifact" "$build/artifacts/"
      echo "fuzz: kept $build/artifacts/$(basename "$artifact")" >&2
    done
  fi
done

echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
