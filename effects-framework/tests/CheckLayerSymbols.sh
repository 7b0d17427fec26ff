#!/bin/bash
# Fails when an object of common/ or scene/ needs a symbol that only an object of fx/ defines:
# the lower layers of the engine must link without the effect layer.
# Usage: CheckLayerSymbols.sh <object folder of fxengine>
set -euo pipefail
dir=$1
mapfile -t lower < <(find "$dir/common" "$dir/scene" -name '*.o' | sort)
mapfile -t effect < <(find "$dir/fx" -name '*.o' | sort)
if [ "${#lower[@]}" -eq 0 ] || [ "${#effect[@]}" -eq 0 ]; then
  echo "no objects under $dir/{common,scene,fx}" >&2
  exit 1
fi
defined=$(nm --defined-only "${effect[@]}" | awk 'NF == 3 && $2 ~ /^[TDBR]$/ { print $3 }' | sort -u)
# One line per object and symbol it needs, then only the symbols fx/ defines.
found=$(nm -A -u "${lower[@]}" | awk '{ print $NF " " $1 }' | sort -k1,1 |
        join - <(echo "$defined") || true)
if [ -n "$found" ]; then
  echo "common/ or scene/ needs symbols defined under fx/:"
  echo "$found" | awk '{ sub(/^.*\/fxengine\.dir\//, "", $2); sub(/:$/, "", $2); print $2 ": " $1 }' |
    c++filt
  exit 1
fi
echo "common/ and scene/: ${#lower[@]} objects, none needs a symbol of fx/ (${#effect[@]} objects)"
