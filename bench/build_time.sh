#!/usr/bin/env bash
# Times a clean debug build (the debug preset's settings: sanitizers on) and the world tests.
# Usage: bench/build_time.sh [jobs] [build-dir]   (defaults: 6, build/buildtime)
# Prints the load before the build, the build's wall and CPU (user + system) seconds, and the
# wall seconds of tests/world/test_world and tests/world/test_world_soak, each run twice.
# The build folder is removed first; build/debug is left alone.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=${1:-6}
dir=${2:-build/buildtime}
[ -x /usr/bin/time ] || scripts/deps.sh time
rm -rf "$dir"
cmake --preset debug -B "$dir" >/dev/null
echo "load before the build: $(uptime | sed 's/.*load average: //')"
/usr/bin/time -f '%e %U %S' -o "$dir/build.time" cmake --build "$dir" -j"$jobs" >"$dir/build.log"
read -r wall user sys <"$dir/build.time"
awk -v w="$wall" -v u="$user" -v s="$sys" -v j="$jobs" \
    'BEGIN { printf "clean debug build -j%s: wall %.1f s, CPU %.1f s (user %.1f + system %.1f)\n", j, w, u + s, u, s }'
for t in test_world test_world_soak; do
    for run in 1 2; do
        /usr/bin/time -f '%e' -o "$dir/$t.time" "$dir/tests/world/$t" >/dev/null 2>&1
        echo "$t run $run: wall $(cat "$dir/$t.time") s"
    done
done
