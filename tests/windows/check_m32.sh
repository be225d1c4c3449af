#!/usr/bin/env bash
# The module's sources as a 32-bit x86 build on Linux (g++ -m32): compiles
# every module source (module/, services/, shader/, extralight/, filters/, found
# afresh on every run) with the module's flags, links them with
# tests/windows/m32_layout.cpp, which pins the 32-bit descriptor and server
# record layouts, and runs it: it walks the descriptor and activates every
# server like the Windows loader does.
#
#   bash tests/windows/check_m32.sh [build-dir]     (default: build-m32)
#
# Needs g++-multilib (installed when run as root and missing). Warnings are
# errors when CI=true (or ZEL_WERROR=ON).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-build-m32}"
mkdir -p "$build/obj"
build="$(cd "$build" && pwd)"
werror="${ZEL_WERROR:-OFF}"
[ "${CI:-}" = "true" ] && werror=ON
jobs="$(nproc 2>/dev/null || echo 2)"
start=$SECONDS
reported=""

summary_on_exit() {
  local rc=$?
  if [ $rc -ne 0 ] && [ -z "$reported" ]; then
    echo "m32-layout: FAIL (command failed with status $rc, see above)"
    echo "m32-layout: 0 passed, 1 failed"
  fi
}
trap summary_on_exit EXIT

fail() {
  echo "m32-layout: FAIL $*"
  echo "m32-layout: 0 passed, 1 failed"
  reported=1
  exit 1
}

if ! dpkg -s g++-multilib >/dev/null 2>&1; then
  [ "$(id -u)" -eq 0 ] || fail "g++-multilib is missing (run as root or install it)"
  echo "m32-layout: installing g++-multilib"
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq g++-multilib >/dev/null ||
    fail "could not install g++-multilib"
fi

cd "$root"
mapfile -t sources < <(find module services shader extralight filters -name '*.cpp' 2>/dev/null | sort)
[ ${#sources[@]} -gt 0 ] || fail "no module sources found"

flags=(-m32 -std=c++20 -O2 -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers
  -fno-exceptions -fno-rtti -fvisibility=hidden -fvisibility-inlines-hidden -I "$root")
[ "$werror" = "ON" ] && flags+=(-Werror)

# One object per source, named after its path; stale objects of removed
# sources must not be linked in.
rm -f "$build"/obj/*.o
export M32_BUILD="$build"
# shellcheck disable=SC2016 # the inner script expands its own arguments
printf '%s\n' "${sources[@]}" tests/windows/m32_layout.cpp |
  xargs -P "$jobs" -I{} bash -c 'o="$M32_BUILD/obj/$(echo "$1" | tr / _).o"
    g++ "${@:2}" -c "$1" -o "$o" || { echo "m32-layout: $1 does not compile with -m32"; exit 1; }' \
    _ {} "${flags[@]}" ||
  fail "compiling with -m32 failed"

g++ -m32 -pthread -o "$build/m32_layout" "$build"/obj/*.o -lm || fail "linking with -m32 failed"

out="$build/m32_layout.out"
set +e
"$build/m32_layout" >"$out" 2>&1
rc=$?
set -e
cat "$out"
grep -q '^m32-layout: OK [0-9]* servers$' "$out" ||
  fail "the -m32 check did not report OK (exit code $rc)"
[ $rc -eq 0 ] || fail "the -m32 check reported OK but exited with $rc"
reported=1
echo "m32-layout: ${#sources[@]} module sources, done in $((SECONDS - start)) s"
echo "m32-layout: 1 passed, 0 failed"
