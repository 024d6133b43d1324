#!/usr/bin/env bash
# The web build: installs what it needs (Debian's emscripten, and fonttools, brotli and rsvg-convert
# for the cut fonts, the precompressed files and the icons; for the tests also chromium and
# playwright-core from npm), builds into build/web with the web preset, and then serves the
# site or runs the browser tests.
# Usage: scripts/web.sh build | serve [--port N] [--host ADDR] | test [node --test args]
set -euo pipefail
cd "$(dirname "$0")/.."

what=${1:-build}
shift || true

# Emscripten's optimiser needs Debian's node modules (acorn and friends).
export NODE_PATH=/usr/share/nodejs${NODE_PATH:+:$NODE_PATH}

build() {
    local extra=(emscripten nodejs python3-fonttools python3-brotli librsvg2-bin)
    [ "$what" = test ] && extra+=(chromium libnss3-tools) # certutil: the wss test's own certificate store
    command -v npm >/dev/null 2>&1 || extra+=(npm)
    scripts/deps.sh "${extra[@]}"
    [ -f build/web/build.ninja ] || cmake --preset web >/dev/null
    cmake --build --preset web
}

case "$what" in
build)
    build
    ;;
serve)
    build
    exec node scripts/serve_web.js --dir build/web/site "$@"
    ;;
test)
    build
    if [ ! -f tests/web/node_modules/playwright-core/package.json ]; then
        (cd tests/web && npm ci --no-audit --no-fund --loglevel=error)
    fi
    cd tests/web
    exec node --test --test-concurrency=1 "$@"
    ;;
*)
    echo "usage: scripts/web.sh build | serve [--port N] [--host ADDR] | test" >&2
    exit 2
    ;;
esac
