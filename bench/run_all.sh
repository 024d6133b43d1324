#!/usr/bin/env bash
# Builds the release preset, runs every benchmark and prints one table: figure, value, goal, peer.
# Usage: bench/run_all.sh [--quick] [--startup]
#   --quick: fewer runs, for a smoke test of the script
#   --startup: only the start-up, whole-process and memory figures (4 and 6a), about a minute
# Takes a few minutes; the callgrind runs are the slow part. Needs no display (offscreen video).
set -euo pipefail
cd "$(dirname "$0")/.."
quick=0 startup=0
for a in "$@"; do
    [ "$a" = "--quick" ] && quick=1
    [ "$a" = "--startup" ] && startup=1
done
all() { [ $startup = 0 ]; }

command -v valgrind >/dev/null 2>&1 || scripts/deps.sh valgrind
[ -x /usr/bin/time ] || scripts/deps.sh time
cmake --preset release >/dev/null
cmake --build --preset release -j4 >/dev/null

B=build/release/bench
export SDL_VIDEODRIVER=offscreen
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
frames=200; starts=11
[ $quick = 1 ] && frames=30 && starts=3

rows=()
row() { rows+=("$1|$2|$3|$4|$5"); } # figure | value | goal | peer | met?
met() { awk -v v="$1" -v g="$2" 'BEGIN { print (v + 0 <= g + 0) ? "met" : "MISSED" }'; }

# ---- Figure 3: renderer beside SDL_RenderGeometry ----
if all; then
$B/render_bench $frames >"$tmp/render.txt"
ours_total=$(awk '/^  ours \(QuadBatch/ { print $(NF) }' "$tmp/render.txt")
ours_build=$(awk '/^  ours \(QuadBatch/ { print $(NF-2) }' "$tmp/render.txt")
sdl_total=$(awk '/^  SDL_RenderGeometry/ { print $(NF) }' "$tmp/render.txt")
sdl_build=$(awk '/^  SDL_RenderGeometry/ { print $(NF-2) }' "$tmp/render.txt")
ratio=$(awk -v a="$sdl_total" -v b="$ours_total" 'BEGIN { printf "%.2f", a / b }')
bratio=$(awk -v a="$sdl_build" -v b="$ours_build" 'BEGIN { printf "%.2f", a / b }')
draws=$(awk '/^  ours: / { print $2 }' "$tmp/render.txt")
bpq=$(awk '/^  ours: / { print $(NF-5) }' "$tmp/render.txt")
sdl_bpq=$(awk '/^  SDL: vertices/ { print $(NF-3) }' "$tmp/render.txt")
row "3a build + upload + draw calls, 20k quads (CPU us/frame)" "$ours_total ($ratio x faster)" ">= 2.5x faster" "$sdl_total" \
    "$(awk -v r="$ratio" 'BEGIN { print (r >= 2.5) ? "met" : "MISSED" }')"
row "3a' vertex building alone (us/frame)" "$ours_build ($bratio x)" ">= 2.5x faster" "$sdl_build" \
    "$(awk -v r="$bratio" 'BEGIN { print (r >= 2.5) ? "met" : "MISSED" }')"

# Instructions a rotated quad: callgrind over 6 frames of 2000 quads a side (and 5 warm-up frames,
# so that the first frame's growing of buffers weighs little): 11 builds a side.
valgrind --tool=callgrind --callgrind-out-file="$tmp/cg.render" $B/render_bench 6 2000 >/dev/null 2>&1 || true
ir() { callgrind_annotate --inclusive=yes --threshold=100 "$tmp/cg.render" 2>/dev/null |
       awk -v f="$1" 'index($0, f) { gsub(",", "", $1); print $1; exit }'; }
ipq_ours=$(awk -v n="$(ir '::buildOurs(')" 'BEGIN { printf "%.0f", n / (11 * 2000) }')
ipq_sdl=$(awk -v n="$(ir '::buildSdl(')" 'BEGIN { printf "%.0f", n / (11 * 2000) }')
row "3b instructions a rotated, tinted quad (callgrind)" "$ipq_ours" "<= 120" "$ipq_sdl" "$(met "$ipq_ours" 120)"
row "3c vertex bytes uploaded a quad" "$bpq" "<= 80" "$sdl_bpq" "$(met "$bpq" 80)"
row "3d draw calls, 20k quads of one texture" "$draws" "(16-bit indices: 16384 quads a call)" "-" "-"
$B/draw_bench 1200 600 >"$tmp/draw.txt" 2>&1 || true
dc=$(awk '/draw calls per frame/ { for (i = 1; i <= NF; ++i) if ($i == "draw") { print $(i - 1); exit } }' "$tmp/draw.txt")
dcmax=$(awk '/draw calls per frame/ { for (i = 1; i <= NF; ++i) if ($i == "(most") { gsub(/[),]/, "", $(i + 1)); print $(i + 1); exit } }' "$tmp/draw.txt")
row "3d draw calls a frame at the standard load (online look)" "$dc (most $dcmax)" "<= 12" "-" "$(met "$dc" 12)"
cover=$(awk '/a frame of play covers/ { print $6; exit }' "$tmp/draw.txt")
row "3e screens of pixels a frame of play covers (standard load)" "$cover" "<= 1.5" "-" "$(met "$cover" 1.5)"
fi

# ---- Figure 4: start-up, side by side with a minimal SDL + GLES 2 program ----
$B/startup_bench $starts >"$tmp/start.txt"
g=$(awk '/^  game \(/ { print $NF }' "$tmp/start.txt")
gc=$(awk '/^  game cold/ { print $NF }' "$tmp/start.txt")
p=$(awk '/^  minimal/ { print $NF }' "$tmp/start.txt")
sr=$(awk -v a="$g" -v b="$p" 'BEGIN { printf "%.2f", a / b }')
scr=$(awk -v a="$gc" -v b="$p" 'BEGIN { printf "%.2f", a / b }')
row "4a main to first drawn frame (ms; pictures kept from the last start)" "$g (${sr}x)" "<= 1.25x minimal" "$p" "$(met "$sr" 1.25)"
row "4a main to first drawn frame, cold (ms; every picture drawn)" "$gc (${scr}x)" "-" "$p" "-"
# Whole processes, --frames 1, alternating: wall and CPU time (user + system), medians.
mkdir -p "$tmp/data"
build/release/app/quorlsnake --seed 3 --data-dir "$tmp/data" --frames 1 >/dev/null 2>&1 || true # keeps the pictures
runs=9; [ $quick = 1 ] && runs=3
for i in $(seq $runs); do
    /usr/bin/time -f "%e %U %S" -a -o "$tmp/proc_game.txt" build/release/app/quorlsnake --seed 3 \
        --data-dir "$tmp/data" --frames 1 >/dev/null 2>&1 || true
    /usr/bin/time -f "%e %U %S" -a -o "$tmp/proc_peer.txt" $B/startup_bench peer >/dev/null 2>&1 || true
done
med() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
wg=$(awk '{ print $1 }' "$tmp/proc_game.txt" | med); wp=$(awk '{ print $1 }' "$tmp/proc_peer.txt" | med)
cg=$(awk '{ print $2 + $3 }' "$tmp/proc_game.txt" | med); cp=$(awk '{ print $2 + $3 }' "$tmp/proc_peer.txt" | med)
wr=$(awk -v a="$wg" -v b="$wp" 'BEGIN { printf "%.2f", a / b }')
cr=$(awk -v a="$cg" -v b="$cp" 'BEGIN { printf "%.2f", a / b }')
row "4b whole process, --frames 1: wall (s)" "$wg (${wr}x)" "<= 1.25x minimal" "$wp" "$(met "$wr" 1.25)"
row "4c whole process, --frames 1: CPU, user + system (s)" "$cg (${cr}x)" "<= 2x minimal" "$cp" "$(met "$cr" 2)"

# ---- Figure 6: memory, alternating, medians ----
mruns=3; [ $quick = 1 ] && mruns=1
for i in $(seq $mruns); do
    /usr/bin/time -f "%M" -a -o "$tmp/mem.txt" build/release/app/quorlsnake --seed 3 --data-dir "$tmp/data" \
        --frames 600 --demo >/dev/null 2>&1 || true
    /usr/bin/time -f "%M" -a -o "$tmp/mem_peer.txt" $B/startup_bench peer >/dev/null 2>&1 || true
done
rss=$(med <"$tmp/mem.txt" | awk '{ printf "%.0f", $1 / 1024 }')
rss_peer=$(med <"$tmp/mem_peer.txt" | awk '{ printf "%.0f", $1 / 1024 }')
mr=$(awk -v a="$rss" -v b="$rss_peer" 'BEGIN { printf "%.2f", a / b }')
row "6a peak resident memory, 600 frames (MB)" "$rss (${mr}x)" "<= 1.1x minimal" "$rss_peer (minimal SDL + GLES 2)" "$(met "$mr" 1.1)"
row "6b web download, compressed" "measured by the web build" "<= 1 MiB" "-" "see the web build's size report"

# ---- Figures 1, 2: the single-player frame at the standard load ----
if all; then
$B/sim_bench 20000 5000 >"$tmp/sim.txt" || true
us=$(awk '/time per steady frame/ { print $(NF-1) }' "$tmp/sim.txt")
allocs=$(awk '/heap allocations in/ { print $(NF-8) }' "$tmp/sim.txt")
valgrind --tool=callgrind --toggle-collect='*measuredStep*' --callgrind-out-file="$tmp/cg.sim" \
    $B/sim_bench 600 3000 >/dev/null 2>"$tmp/cg.sim.txt" || true
ipf=$(awk '/Collected :/ { printf "%.0f", $NF / 600 }' "$tmp/cg.sim.txt")
redraw=$(grep -c 'redraw() {}' render/world_draw.cpp || true)
note="met"
[ "$redraw" != 0 ] && note="simulation only: redraw is still empty"
row "1 simulation + redraw, standard load (us/frame, mean)" "$us" "<= 500" "-" \
    "$([ "$(met "$us" 500)" = met ] && echo "$note" || echo MISSED)"
row "1 instructions a frame, standard load (callgrind)" "$ipf" "<= 2000000" "-" \
    "$([ "$(met "$ipf" 2000000)" = met ] && echo "$note" || echo MISSED)"
row "2 heap allocations a steady frame, 600+ frames" "$allocs" "0" "-" "$(met "$allocs" 0)"

# ---- Figure 5: the stress load's scaling, instructions a frame and a body point ----
$B/sim_bench --stress 100 >"$tmp/stress.txt"
for n in 10 20 40 60; do
    valgrind --tool=callgrind --toggle-collect='*stressStep*' --callgrind-out-file="$tmp/cg.st$n" \
        $B/sim_bench --stress 50 $n >"$tmp/st$n.txt" 2>"$tmp/st$n.err" || true
    pts=$(awk -v n=$n '$1 == n { print $3 }' "$tmp/st$n.txt")
    ir=$(awk '/Collected :/ { print $NF }' "$tmp/st$n.err")
    per=$(awk -v i="$ir" -v p="$pts" 'BEGIN { printf "%.0f", i / 50 / p }')
    eval "per$n=$per"
    row "5 stress: $n snakes, $pts body points (instructions a point)" "$per" "flat (linear)" "-" \
        "$(awk -v a="$per" -v b="${per10}" 'BEGIN { printf "%.2fx the 10-snake figure", a / b }')"
done
fi
echo
echo "Benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '| %-58s | %-26s | %-24s | %-30s | %-22s |\n' figure value goal peer status
printf '|%s|%s|%s|%s|%s|\n' "$(printf -- '-%.0s' {1..60})" "$(printf -- '-%.0s' {1..28})" \
    "$(printf -- '-%.0s' {1..26})" "$(printf -- '-%.0s' {1..32})" "$(printf -- '-%.0s' {1..24})"
for r in "${rows[@]}"; do
    IFS='|' read -r a b c d e <<<"$r"
    printf '| %-58s | %-26s | %-24s | %-30s | %-22s |\n' "$a" "$b" "$c" "$d" "$e"
done
echo
echo "Raw outputs:"
if all; then
    cat "$tmp/render.txt" "$tmp/start.txt" "$tmp/sim.txt" "$tmp/draw.txt" "$tmp/stress.txt"
else
    cat "$tmp/start.txt"
    echo "whole process, --frames 1 (wall, user, system in s), game | minimal:"
    paste -d'|' "$tmp/proc_game.txt" "$tmp/proc_peer.txt"
    echo "peak resident (kB), game | minimal:"
    paste -d'|' "$tmp/mem.txt" "$tmp/mem_peer.txt"
fi
