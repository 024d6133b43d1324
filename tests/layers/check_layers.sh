#!/usr/bin/env bash
# The folders of the game are layers, each allowed to include only itself and the layers below:
#   base  platform  world  net  server  input  render  screens  shell  app
# Prints every include of a source file that reaches a layer above its own (or a file that does
# not exist in the tree), and fails when there is one.
#   check_layers.sh [ROOT]   ROOT is the source tree (default: this script's tree)
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
layers=(base platform world net server input render screens shell app)

rank() { # the layer index of a folder name, or nothing for a folder that is no layer
    local i
    for i in "${!layers[@]}"; do [ "${layers[$i]}" = "$1" ] && echo "$i" && return; done
    return 0
}

bad=0
for layer in "${layers[@]}"; do
    own=$(rank "$layer")
    [ -d "$root/$layer" ] || continue
    while IFS= read -r -d '' file; do
        rel=${file#"$root"/}
        while IFS= read -r inc; do
            target=${inc%%/*}
            to=$(rank "$target")
            [ -n "$to" ] || continue # a system or library header
            if [ ! -f "$root/$inc" ]; then
                echo "$rel includes \"$inc\", which is not in the tree"
                bad=1
            elif [ "$to" -gt "$own" ]; then
                echo "$rel ($layer) includes \"$inc\" ($target): against the direction ${layers[*]}"
                bad=1
            fi
        done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
    done < <(find "$root/$layer" -type f \( -name '*.h' -o -name '*.cpp' \) -print0 | sort -z)
done
[ "$bad" = 0 ] && echo "every include of ${layers[*]} points downwards"
exit "$bad"
