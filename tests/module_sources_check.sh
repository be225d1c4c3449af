#!/usr/bin/env bash
# The module's sources use the C++ standard library and the host seam only:
# compile every one of them against a copy of the module's own folders (an
# include root that holds no refhost/, tools/ or tests/), and refuse
# includes of the reference host or of operating system headers.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
fail=0
mapfile -t sources < <(find module services shader extralight filters -name '*.cpp' | sort)
bad=$(grep -nE '#include *[<"](refhost/|windows\.h|unistd\.h|pthread\.h|dlfcn\.h|sys/)' \
  $(find module services shader extralight filters host -name '*.[ch]*') || true)
if [ -n "$bad" ]; then
  echo "module sources include non-standard headers:"; echo "$bad"; fail=1
fi
tmp="$(mktemp -d)"
mkdir -p "$tmp/root"
cp -r host services module shader extralight filters "$tmp/root/"
for s in "${sources[@]}"; do
  if ! g++ -std=c++20 -fno-exceptions -fno-rtti -Wall -Wextra -I "$tmp/root" -c "$tmp/root/$s" \
       -o "$tmp/o.o" 2>"$tmp/err"; then
    echo "module source does not build on its own include path: $s"; cat "$tmp/err"; fail=1
  fi
done
rm -rf "$tmp"
if [ $fail -eq 0 ]; then
  echo "module-sources: ${#sources[@]} passed, 0 failed"
else
  echo "module-sources: 0 passed, 1 failed"; exit 1
fi
