#!/usr/bin/env bash
# The project's two everyday commands:
#   ./dev.sh demo   installs what is missing, builds, renders the demo scene
#   ./dev.sh test   installs what is missing, builds with AddressSanitizer and
#                   UndefinedBehaviorSanitizer, runs the whole test suite
# Further: ./dev.sh build (release build only), ./dev.sh tsan (ThreadSanitizer
# run of the concurrency tests), ./dev.sh fuzz [seconds] (every fuzz target),
# ./dev.sh windows (the 32-bit Windows module).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
jobs="$(nproc 2>/dev/null || echo 2)"

packages=(cmake ninja-build g++ pkg-config libembree-dev libopenexr-dev libpng-dev
  nlohmann-json3-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
  libassimp-dev libopenimageio-dev libcpp-httplib-dev
  clang libclang-rt-14-dev g++-multilib)

install_missing() {
  local missing=()
  for p in "$@"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "dev.sh: missing packages: ${missing[*]} (run as root or install them)" >&2
    exit 1
  fi
  echo "dev.sh: installing ${missing[*]}"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
}

# What the browser and farm tests need beside the build: Debian's chromium,
# a one-machine Slurm cluster's daemons, and the browser test's npm
# packages (through the machine's own Node.js). As root they are installed;
# otherwise those two tests say what is missing and are skipped.
test_packages=(chromium slurm-wlm munge)

install_test_extras() {
  local missing=()
  for p in "${test_packages[@]}"; do
    dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -eq 0 ]; then
      echo "dev.sh: installing ${missing[*]}"
      apt-get update -qq
      DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null
    else
      echo "dev.sh: not installed: ${missing[*]} (the browser or farm test will say so)" >&2
    fi
  fi
  if command -v npm >/dev/null 2>&1; then
    (cd "$root/tests/editor" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) ||
      echo "dev.sh: the browser test's npm packages could not be installed" >&2
  fi
}

configure() { # build-dir, extra cmake args...
  local dir="$1"; shift
  local werror=OFF
  [ "${CI:-}" = "true" ] && werror=ON
  cmake -S "$root" -B "$dir" -G Ninja -DZEL_WERROR="$werror" "$@" >/dev/null
}

case "${1:-}" in
  demo)
    install_missing "${packages[@]}"
    configure "$root/build/release" -DCMAKE_BUILD_TYPE=Release -DZEL_BUILD_TESTS=OFF
    cmake --build "$root/build/release" -j "$jobs"
    shift || true
    if [ -x "$root/build/release/zel-render" ] && [ -f "$root/examples/cornell_box/cornell_box.json" ]; then
      mkdir -p "$root/out"
      "$root/build/release/zel-render" "$root/examples/cornell_box/cornell_box.json" \
        -o "$root/out/cornell_box.png" "$@"
      echo "dev.sh: wrote out/cornell_box.png"
    else
      "$root/build/release/zel-selfcheck"
    fi
    ;;
  test)
    install_missing "${packages[@]}"
    install_test_extras
    configure "$root/build/asan" -DCMAKE_BUILD_TYPE=Debug -DZEL_SANITIZE=address -DZEL_BUILD_BENCH=ON
    cmake --build "$root/build/asan" -j "$jobs"
    export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0:${ASAN_OPTIONS:-}"
    export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
    ctest --test-dir "$root/build/asan" --output-on-failure -j "$jobs"
    bash "$root/tests/module_sources_check.sh"
    ;;
  tsan)
    # The concurrency tests under ThreadSanitizer.
    install_missing "${packages[@]}"
    configure "$root/build/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEL_SANITIZE=thread -DZEL_BUILD_BENCH=OFF
    cmake --build "$root/build/tsan" -j "$jobs"
    export TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:${TSAN_OPTIONS:-}"
    filter='*Thread*:*Concurrent*:*Stress*:*Determinism*:*Parallel*:ModuleRender*:ColourBleeding*'
    "$root/build/tsan/zel_module_tests" --gtest_filter="$filter" --gtest_brief=1
    "$root/build/tsan/zel_refhost_tests" --gtest_filter="$filter" --gtest_brief=1
    ;;
  fuzz)
    # Every reader's fuzz target (clang, libFuzzer), all at once, each for a
    # bounded time: ./dev.sh fuzz [seconds] [target...]
    install_missing "${packages[@]}"
    shift || true
    bash "$root/tests/fuzz/run_fuzz.sh" "$@"
    ;;
  build)
    install_missing "${packages[@]}"
    configure "$root/build/release" -DCMAKE_BUILD_TYPE=Release
    cmake --build "$root/build/release" -j "$jobs"
    ;;
  windows)
    # The 32-bit Windows module: layouts under g++ -m32, then the DLL's
    # export and import tables and a load under wine32.
    bash "$root/tests/windows/check_m32.sh" "$root/build/m32"
    bash "$root/tests/windows/check_dll.sh" "$root/build/win32"
    ;;
  *)
    echo "usage: ./dev.sh demo [zel-render options] | test | tsan | fuzz [seconds] | build | windows" >&2
    exit 2
    ;;
esac
