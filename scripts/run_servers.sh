#!/usr/bin/env bash
# Runs a lobby and N room servers (default 3) on this machine around one room directory in Redis,
# and keeps them running: a room server that dies is started again (on a new port; its players
# find another room through the lobby meanwhile). Everything listens on 127.0.0.1 only.
#   scripts/run_servers.sh [--servers N] [--bin DIR] [--redis WHERE] [--secret-file F]
#                          [--no-restart] [-- server options...]
# Without --redis it starts a Redis of its own on a unix socket in a temporary folder (nothing
# saved); without --secret-file it makes a random secret there (mode 600). It prints one line a
# process ("redis unix:/…/redis.sock", "lobby 127.0.0.1:PORT pid N", "server ID 127.0.0.1:PORT
# pid N"), and stops them all by their pids on SIGTERM or SIGINT. Options after -- go to every
# room server (--database, --tls-cert, ...).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
servers=3 bin="$here/build/release/server" redis="" secret="" restart=1 extra=()
while [ $# -gt 0 ]; do
    case "$1" in
    --servers) servers=$2; shift 2 ;;
    --bin) bin=$2; shift 2 ;;
    --redis) redis=$2; shift 2 ;;
    --secret-file) secret=$2; shift 2 ;;
    --no-restart) restart=0; shift ;;
    --) shift; extra=("$@"); break ;;
    *) echo "run_servers.sh: unknown option $1" >&2; exit 2 ;;
    esac
done
for p in quorlsnake-server quorlsnake-lobby; do
    [ -x "$bin/$p" ] || { echo "run_servers.sh: no $bin/$p (build it, or give --bin DIR)" >&2; exit 2; }
done
work=$(mktemp -d /tmp/qs_servers.XXXXXX)
pids=()
stop_all() {
    trap - TERM INT EXIT
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        for _ in $(seq 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$pid" 2>/dev/null || true
    done
    rm -rf "$work"
    exit 0
}
trap stop_all TERM INT EXIT

if [ -z "$redis" ]; then
    redis-server --port 0 --unixsocket "$work/redis.sock" --save '' --appendonly no --dir "$work" \
        >"$work/redis.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do [ -S "$work/redis.sock" ] && break; sleep 0.05; done
    [ -S "$work/redis.sock" ] || { echo "run_servers.sh: redis did not start" >&2; cat "$work/redis.log" >&2; exit 1; }
    redis="unix:$work/redis.sock"
fi
echo "redis $redis"
if [ -z "$secret" ]; then
    secret="$work/secret"
    (umask 077; head -c 48 /dev/urandom | base64 -w0 >"$secret")
fi

# start_one NAME ARGS...: starts a program with --port 0, waits for its "listening" line; sets
# started_pid and started_at.
start_one() {
    local name=$1 out="$work/$1.out"; shift
    "$@" --port 0 >"$out" 2>"$work/$name.err" &
    started_pid=$!
    for _ in $(seq 300); do
        grep -q '^listening ' "$out" 2>/dev/null && break
        kill -0 "$started_pid" 2>/dev/null || break
        sleep 0.05
    done
    started_at=$(sed -n 's/^listening //p' "$out")
    [ -n "$started_at" ] || { echo "run_servers.sh: $name did not start" >&2; cat "$work/$name.err" >&2; return 1; }
}

start_one lobby "$bin/quorlsnake-lobby" --redis "$redis" --token-secret-file "$secret"
pids+=("$started_pid")
echo "lobby $started_at pid $started_pid"

declare -A server_pid
start_server() {
    local id=$1
    start_one "$id" "$bin/quorlsnake-server" --server-id "$id" --redis "$redis" --token-secret-file "$secret" \
        --drain-seconds 10 "${extra[@]}"
    server_pid[$id]=$started_pid
    pids+=("$started_pid")
    echo "server $id $started_at pid $started_pid"
}
for i in $(seq "$servers"); do start_server "s$i"; done

# Supervise: a room server that ended is started again, unless told not to.
while true; do
    sleep 1
    for id in "${!server_pid[@]}"; do
        if ! kill -0 "${server_pid[$id]}" 2>/dev/null; then
            echo "ended $id pid ${server_pid[$id]}"
            if [ "$restart" = 1 ]; then start_server "$id"; else unset "server_pid[$id]"; fi
        fi
    done
done
