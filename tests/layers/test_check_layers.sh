#!/usr/bin/env bash
# The layer check against small trees: a tree whose includes all point downwards passes, and
# each way of breaking the direction is reported.
set -euo pipefail
check=$1
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

tree() { # a fresh tree with one file per layer, each including the layer below
    rm -rf "$tmp/t" && mkdir -p "$tmp/t"
    local prev=""
    for l in base platform world input render screens shell app; do
        mkdir -p "$tmp/t/$l"
        { [ -n "$prev" ] && echo "#include \"$prev/$prev.h\""; echo "#include <vector>"; } > "$tmp/t/$l/$l.h"
        echo "#include \"$l/$l.h\"" > "$tmp/t/$l/$l.cpp"
        prev=$l
    done
}

tree
"$check" "$tmp/t" > /dev/null || { echo "a tree that points downwards was refused"; exit 1; }

fail=0
expect_refused() { # what, file, line
    tree
    echo "$3" >> "$tmp/t/$2"
    if out=$("$check" "$tmp/t"); then
        echo "not refused: $1"
        fail=1
    elif ! grep -q "${2}" <<< "$out"; then
        echo "refused, but not naming $2: $out"
        fail=1
    fi
}
expect_refused "the world includes the drawing" world/world.h '#include "render/render.h"'
expect_refused "base includes the platform" base/base.cpp '#include "platform/platform.h"'
expect_refused "input includes the screens" input/input.cpp '  #  include "screens/screens.h" // spaced'
expect_refused "the platform includes the shell" platform/platform.h '#include "shell/shell.h"'
expect_refused "an include of a file that is not there" render/render.cpp '#include "world/gone.h"'
exit "$fail"
