#!/usr/bin/env bash
# The module as the host's platform loads it: cross-compiles zel_module.dll
# for 32-bit Windows (cmake/mingw-i686.cmake), checks that it exports
# exactly `_mod_descrip` and imports system DLLs only, cross-compiles the
# small loader tests/windows/win_loader.c and runs it under wine, which
# loads the DLL, walks the descriptor and activates every server.
#
#   bash tests/windows/check_dll.sh [build-dir]     (default: build-win32)
#
# Installs the cross compiler and wine when run as root and they are
# missing. Warnings are errors when CI=true (or ZEL_WERROR=ON).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${1:-build-win32}"
mkdir -p "$build"
build="$(cd "$build" && pwd)"
triple=i686-w64-mingw32
werror="${ZEL_WERROR:-OFF}"
[ "${CI:-}" = "true" ] && werror=ON
start=$SECONDS
reported=""

summary_on_exit() {
  local rc=$?
  if [ $rc -ne 0 ] && [ -z "$reported" ]; then
    echo "windows-dll: FAIL (command failed with status $rc, see above)"
    echo "windows-dll: 0 passed, 1 failed"
  fi
}
trap summary_on_exit EXIT

fail() {
  echo "windows-dll: FAIL $*"
  echo "windows-dll: 0 passed, 1 failed"
  reported=1
  exit 1
}

# ------------------------------------------------------------ tools
packages=(cmake ninja-build g++-mingw-w64-i686-posix binutils-mingw-w64-i686 wine wine32:i386)
missing=()
for p in "${packages[@]}"; do
  dpkg -s "$p" >/dev/null 2>&1 || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  [ "$(id -u)" -eq 0 ] || fail "missing packages: ${missing[*]} (run as root or install them)"
  echo "windows-dll: installing ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}" >/dev/null ||
    fail "could not install ${missing[*]}"
fi
for tool in "$triple-g++-posix" "$triple-gcc-posix" "$triple-objdump" wine wineserver; do
  command -v "$tool" >/dev/null || fail "$tool not found"
done

# ------------------------------------------------------------ the DLL
if ! cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DZEL_WERROR="$werror" >"$build/configure.log" 2>&1; then
  cat "$build/configure.log"
  fail "configure with cmake/mingw-i686.cmake failed"
fi
cmake --build "$build" --target zel_module -j "$(nproc 2>/dev/null || echo 2)" ||
  fail "zel_module.dll does not build"
dll="$build/zel_module.dll"
[ -f "$dll" ] || fail "$dll was not produced"

dump="$build/zel_module.objdump.txt"
"$triple-objdump" -p "$dll" >"$dump"
if ! grep -q 'file format pei-i386' "$dump" || ! grep -Eq '^Magic[[:space:]]+010b' "$dump"; then
  fail "zel_module.dll is not a 32-bit x86 (PE32) image"
fi

# The export name table lists one name per line: "[   0] _mod_descrip".
exports="$(sed -n '/\[Ordinal\/Name Pointer\] Table/,/^[[:space:]]*$/p' "$dump" |
  sed -n 's/^[[:space:]]*\[[[:space:]]*[0-9]*\][[:space:]]*//p')"
if [ "$exports" != "_mod_descrip" ]; then
  echo "exports found:"; echo "${exports:-<none>}"
  fail "zel_module.dll must export exactly _mod_descrip"
fi
echo "windows-dll: exports: $exports"

imports="$(sed -n 's/^[[:space:]]*DLL Name:[[:space:]]*//p' "$dump")"
[ -n "$imports" ] || fail "no import table found in zel_module.dll"
bad_imports=""
while read -r name; do
  case "${name,,}" in
    kernel32.dll | msvcrt.dll | user32.dll | advapi32.dll | gdi32.dll | shell32.dll | \
      ole32.dll | oleaut32.dll | ws2_32.dll | ntdll.dll | ucrtbase.dll | api-ms-win-*.dll) ;;
    *) bad_imports+=" $name" ;;
  esac
done <<<"$imports"
[ -z "$bad_imports" ] ||
  fail "zel_module.dll imports non-system DLLs:$bad_imports (is it linked with -static?)"
echo "windows-dll: imports: $(paste -sd ' ' <<<"$imports")"

# ------------------------------------------------------------ the loader
loader="$build/win_loader.exe"
loader_flags=(-std=c11 -O2 -Wall -Wextra -I "$root" -static)
[ "$werror" = "ON" ] && loader_flags+=(-Werror)
"$triple-gcc-posix" "${loader_flags[@]}" -o "$loader" "$root/tests/windows/win_loader.c" ||
  fail "tests/windows/win_loader.c does not build"

# Headless wine in a prefix of its own; the first start builds the prefix
# (about ten seconds). No mono or gecko: the loader needs neither.
export WINEPREFIX="$build/wineprefix" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
out="$build/win_loader.out"
set +e
(cd "$build" && timeout 600 wine ./win_loader.exe zel_module.dll) </dev/null >"$out" 2>"$build/wine.err"
wine_rc=$?
set -e
timeout 120 wineserver -w || true
tr -d '\r' <"$out"
if ! tr -d '\r' <"$out" | grep -q '^win-loader: OK [0-9]* servers$'; then
  tail -n 20 "$build/wine.err" || true
  fail "the loader under wine did not report OK (wine exit code $wine_rc)"
fi
[ "$wine_rc" -eq 0 ] || fail "the loader reported OK but wine exited with $wine_rc"

reported=1
echo "windows-dll: done in $((SECONDS - start)) s"
echo "windows-dll: 1 passed, 0 failed"
