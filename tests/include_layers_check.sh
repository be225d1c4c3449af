#!/usr/bin/env bash
# The module's folders form layers that include only downward. This reads
# every quoted #include of the module, the reference host and the tools and
# fails on any that goes up the order below, from a module folder into
# refhost/ or tools/, or from refhost/ or tools/ into the module's own code
# (they see the module through host/ and the loaded descriptor only).
#
# Layers, bottom to top (a folder may include its own layer and those below;
# a folder's sub-folders belong to it):
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

layers=(
  host
  services
  filters
  extralight
  shader/core
  shader/textures
  shader/settings
  shader/models
  shader/engines
  shader/pipeline
  shader/ui
  module
)

# rank PATH: the layer index of a repository path, or -1 outside the module.
rank() {
  local path="$1" best=-1 i
  for i in "${!layers[@]}"; do
    case "$path" in "${layers[$i]}"/*) best=$i ;; esac
  done
  echo "$best"
}

fail=0
checked=0
while IFS= read -r file; do
  from=$(rank "$file")
  while IFS= read -r inc; do
    checked=$((checked + 1))
    to=$(rank "$inc")
    case "$file" in
      refhost/* | tools/*)
        # The host side implements the seam; module internals are not its.
        if [ "$to" -gt 0 ]; then
          echo "$file includes module internals: $inc"; fail=1
        fi
        continue ;;
    esac
    case "$inc" in
      refhost/* | tools/* | tests/* | bench/*)
        echo "$file (module) includes the host side: $inc"; fail=1; continue ;;
    esac
    if [ "$to" -gt "$from" ]; then
      echo "$file (${layers[$from]}) includes upward: $inc (${layers[$to]})"; fail=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(find host services filters extralight shader module refhost tools \
           -name '*.h' -o -name '*.cpp' | sort)

if [ $fail -eq 0 ]; then
  echo "include-layers: $checked includes checked, none goes up"
else
  echo "include-layers: violations found"; exit 1
fi
