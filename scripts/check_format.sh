#!/usr/bin/env bash
# Checks that every C++ file git knows is laid out as .clang-format says; names the files that
# are not and fails. `scripts/check_format.sh --fix` lays them out instead.
set -euo pipefail
cd "$(dirname "$0")/.."
mapfile -t files < <(git ls-files '*.cpp' '*.h')
[ ${#files[@]} -gt 0 ] || { echo "no C++ files found (is this a git checkout?)" >&2; exit 1; }
if [ "${1:-}" = "--fix" ]; then
    clang-format -i "${files[@]}"
    exit 0
fi
bad=()
for f in "${files[@]}"; do
    clang-format --dry-run --Werror "$f" >/dev/null 2>&1 || bad+=("$f")
done
if [ ${#bad[@]} -gt 0 ]; then
    echo "not laid out as .clang-format says (scripts/check_format.sh --fix lays them out):" >&2
    printf '  %s\n' "${bad[@]}" >&2
    exit 1
fi
echo "format: ${#files[@]} C++ files as .clang-format says"
