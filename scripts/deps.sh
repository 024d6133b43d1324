#!/usr/bin/env bash
# Installs the Debian packages the game needs, only those that are missing; with everything
# present it only asks dpkg once and returns.
# Usage: scripts/deps.sh [extra-package ...]
# xvfb, xdotool and evilwm (a small window manager) are for the end-to-end tests that run the
# game on an X server of their own.
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config libsdl2-dev libgles-dev libegl-dev libgl1-mesa-dri
          libcairo2-dev libpango1.0-dev librsvg2-dev libstb-dev fonts-liberation2 fonts-dejavu-core
          libgtest-dev libgmock-dev libbenchmark-dev desktop-file-utils appstream dpkg-dev clang-format "$@")
# The end-to-end tests' own X server, the clicks they script on it (and xwininfo to ask it what
# it shows) and a small window manager.
packages+=(xvfb xdotool evilwm x11-utils)
# Node runs the site server's own tests (tests/scripts/serve_web.test.js).
packages+=(nodejs)
# Online play past one process: scores in PostgreSQL (libpq), the room directory in Redis
# (hiredis), wss and the lobby's signed tokens (OpenSSL); the servers themselves for the tests,
# openssl to make the tests' own certificate authority, python3-yaml to read the fleet files.
packages+=(libboost-dev libssl-dev openssl libpq-dev postgresql libhiredis-dev redis-server python3-yaml)

# One dpkg query for all of them; a package dpkg has never heard of is missing too.
installed=$(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null | awk '/ install ok installed$/ {print $1}' || true)
missing=()
for p in "${packages[@]}"; do
    grep -qx -- "$p" <<<"$installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

cannot_install() {
    echo "error: these Debian packages are missing: ${missing[*]}" >&2
    echo "$1" >&2
    echo "Install them as root (apt-get install ${missing[*]}) and run this again." >&2
    exit 1
}

echo "Installing missing packages: ${missing[*]}"
# Another install (a second build, an unattended upgrade) may hold the package manager's lock;
# apt then waits for it, up to ten minutes, instead of failing at once.
lock_wait=(-o DPkg::Lock::Timeout=600)
echo "If another install holds the package manager's lock (dpkg), this waits up to 10 minutes for it."
if [ "$(id -u)" -eq 0 ]; then
    SUDO=()
elif ! command -v sudo >/dev/null 2>&1; then
    cannot_install "This is not root and there is no sudo to install them with."
elif ! sudo -v; then
    cannot_install "This is not root and sudo does not let this user install them."
else
    SUDO=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
if ! "${SUDO[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}"; then
    "${SUDO[@]}" apt-get "${lock_wait[@]}" update -q || true
    "${SUDO[@]}" apt-get "${lock_wait[@]}" install -y -q --no-install-recommends "${missing[@]}" ||
        cannot_install "apt-get could not install them (see its messages above)."
fi
