#!/usr/bin/env bash
# Builds the fuzz programs with clang and libFuzzer and runs them.
#   scripts/fuzz.sh              every fuzzer for 10 seconds on its corpus (ctest --preset fuzz)
#   scripts/fuzz.sh NAME SECONDS one fuzzer (fuzz_store, fuzz_settings, fuzz_settings_file, fuzz_touch, fuzz_name, fuzz_net,
#                                fuzz_boards, fuzz_sdl_name) for longer; new inputs go to
#                                build/fuzz/tests/fuzz/work/NAME, crashes to build/fuzz/tests/fuzz/work/crash-*
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh clang libclang-rt-dev
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz
if [ $# -eq 0 ]; then
    exec ctest --preset fuzz
fi
name=$1 seconds=${2:-600}
work=build/fuzz/tests/fuzz/work
mkdir -p "$work/$name"
exec "build/fuzz/tests/fuzz/$name" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$work/" "$work/$name" "tests/fuzz/corpus/$name"
