#!/usr/bin/env bash
# The online client's latency over a slow link: the room server in one network namespace, the
# client (latency_bench) in another, joined by two tap devices plugged into a wire that delays
# (and, asked to, drops) every frame each way (vde2's wirefilter). Root only (namespaces).
#   bench/latency_bench.sh [--delay 50+5] [--loss 0] [--seconds 60] [--server PATH] [--client PATH]
# --delay is wirefilter's, each way: "50+5" is 50 ms give or take 5 (about 100 ms round trip);
# --loss is a percentage each way. Without --server and --client the build tree's are taken
# (build/release, else build/debug). Everything started is stopped by its pid at the end.
set -euo pipefail
cd "$(dirname "$0")/.."

delay=50+5 loss=0 seconds=60 server="" client=""
while [ $# -gt 0 ]; do
    case "$1" in
    --delay) delay=$2; shift 2 ;;
    --loss) loss=$2; shift 2 ;;
    --seconds) seconds=$2; shift 2 ;;
    --server) server=$2; shift 2 ;;
    --client) client=$2; shift 2 ;;
    *) echo "usage: $0 [--delay MS+JITTER] [--loss PERCENT] [--seconds N] [--server PATH] [--client PATH]" >&2; exit 2 ;;
    esac
done
for b in build/release build/debug; do
    [ -z "$server" ] && [ -x "$b/server/quorlsnake-server" ] && server=$b/server/quorlsnake-server
    [ -z "$client" ] && [ -x "$b/bench/latency_bench" ] && client=$b/bench/latency_bench
done
[ -x "$server" ] || { echo "no quorlsnake-server built (cmake --build --preset release)" >&2; exit 1; }
[ -x "$client" ] || { echo "no latency_bench built (cmake --build --preset release)" >&2; exit 1; }
[ "$(id -u)" = 0 ] || { echo "network namespaces need root" >&2; exit 1; }
command -v wirefilter >/dev/null || { echo "wirefilter is missing: apt-get install vde2" >&2; exit 1; }

tag=qslat$$
nsS=${tag}s nsC=${tag}c
work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    ip netns del "$nsS" 2>/dev/null || true
    ip netns del "$nsC" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

ip netns add "$nsS"
ip netns add "$nsC"
for ns in "$nsS" "$nsC"; do
    ip netns exec "$ns" ip link set lo up
    ip netns exec "$ns" ip tuntap add dev qstap mode tap
done
ip netns exec "$nsS" ip addr add 10.199.0.1/24 dev qstap
ip netns exec "$nsC" ip addr add 10.199.0.2/24 dev qstap
ip netns exec "$nsS" ip link set qstap up
ip netns exec "$nsC" ip link set qstap up

# The wire: each namespace's tap on a switch of its own, the two switches joined through the filter.
vde_switch -s "$work/s" -d -p "$work/s.pid" -n 8 >/dev/null 2>&1 || true
vde_switch -s "$work/c" -d -p "$work/c.pid" -n 8 >/dev/null 2>&1 || true
sleep 0.3
pids+=("$(cat "$work/s.pid")" "$(cat "$work/c.pid")")
ip netns exec "$nsS" vde_plug2tap -s "$work/s" qstap &
pids+=($!)
ip netns exec "$nsC" vde_plug2tap -s "$work/c" qstap &
pids+=($!)
filter=(wirefilter -d "$delay")
[ "$loss" != 0 ] && filter+=(-l "$loss")
dpipe vde_plug "$work/s" = "${filter[@]}" = vde_plug "$work/c" &
pids+=($!)
sleep 0.5

ip netns exec "$nsS" "$server" --listen 10.199.0.1 --port 0 --seed 7 >"$work/server.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do grep -q '^listening' "$work/server.log" && break; sleep 0.1; done
port=$(sed -n 's/^listening [0-9.]*:\([0-9]*\).*/\1/p' "$work/server.log")
[ -n "$port" ] || { echo "the server did not start:" >&2; cat "$work/server.log" >&2; exit 1; }
echo "link: wirefilter -d $delay -l $loss each way; server 10.199.0.1:$port"
command -v ping >/dev/null && ip netns exec "$nsC" ping -c 3 -q 10.199.0.1 | tail -1
timeout $((seconds + 60)) ip netns exec "$nsC" "$client" --server "10.199.0.1:$port" --seconds "$seconds"
# What the room's clock went through meanwhile: ticks it could not step in time and gave up (each
# puts its tick numbers that much behind the wall) and its latest start.
if command -v curl >/dev/null; then
    health=$(ip netns exec "$nsS" curl -s --max-time 5 "http://10.199.0.1:$port/health" || true)
    echo "server           $(grep -o '"dropped_ticks":[0-9]*' <<<"$health" | head -1), $(grep -o '"lateness_max_us":[0-9.]*' <<<"$health" | head -1)"
fi
