#!/usr/bin/env bash
# The installed game: installs the build into a temporary prefix, checks that every file a desktop
# expects is there and valid, runs the installed program offscreen from its installed data, and,
# where the package tools are present, builds the Debian package and checks what it holds and
# which libraries it asks for.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d /tmp/qs_install_XXXXXX)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
fail() { echo "FAIL: $*" >&2; exit 1; }

# ./play builds the game's target alone: whatever the install takes from the build tree must be
# made by that build too (or written when cmake configures), so that installing works after it.
if [ -f "$build/build.ninja" ] && command -v ninja >/dev/null; then
    game=$(ninja -C "$build" -t commands quorlsnake)
    for f in $(grep -ho "\"$build/[^\"\$]*\"" $(find "$build" -name cmake_install.cmake) | tr -d '"' | sort -u); do
        case $f in */cmake_install.cmake) continue ;; esac
        if [ -d "$f" ]; then files=$(find "$f" -type f); else files=$f; fi
        for g in $files; do
            rel=${g#"$build"/}
            ninja -C "$build" -t query "$rel" >/dev/null 2>&1 || continue # not made by the build
            own=$(ninja -C "$build" -t commands "$rel" | tail -1)
            grep -qxF -- "$own" <<<"$game" || fail "$rel is installed, but building the game alone does not make it"
        done
    done
fi

cmake --install "$build" --prefix "$prefix" >/dev/null
id=com.quorlsnake.game
[ -x "$prefix/bin/quorlsnake" ] || fail "no program in bin/"
for f in TitleLogo.svg BackGroundImg.svg SelectSnakeBtn.svg LiberationSans-Regular.ttf DejaVuSans-Bold.ttf \
         fake_names.txt services.ini screenshots/menu.png; do
    [ -s "$prefix/share/quorlsnake/$f" ] || fail "share/quorlsnake/$f is missing"
done
for f in CMakeFiles cmake_install.cmake; do
    [ ! -e "$prefix/share/quorlsnake/$f" ] || fail "the build's own $f is installed with the data"
done
# Icons: a PNG of the size its folder names.
for n in 16 24 32 48 64 128 256 512; do
    icon=$prefix/share/icons/hicolor/${n}x${n}/apps/$id.png
    [ -s "$icon" ] || fail "no ${n}x${n} icon"
    [ "$(head -c 8 "$icon" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "$icon is not a PNG"
    w=$((16#$(od -An -tx1 -j16 -N4 "$icon" | tr -d ' \n')))
    h=$((16#$(od -An -tx1 -j20 -N4 "$icon" | tr -d ' \n')))
    [ "$w" = "$n" ] && [ "$h" = "$n" ] || fail "$icon is ${w}x$h"
done
# Each is the logo's snake drawn at its size, with no seam (tests/install/test_icons.cpp).
QS_ICON_THEME=$prefix/share/icons/hicolor "$build/tests/install/test_icons" >"$work/icons.log" 2>&1 ||
    fail "the installed icons are not the logo's snake: $(grep -A3 Failure "$work/icons.log" | head -20)"
# The menu entry names the window's class, which the program sets to the entry's id.
grep -qx "StartupWMClass=$id" "$prefix/share/applications/$id.desktop" || fail "the menu entry names no window class"
desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "the desktop entry is not valid"
# --no-net: the screenshots' web addresses are not looked up from a test.
appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "the metainfo is not valid"

# The installed program reads its data from the prefix, not from the build tree.
"$prefix/bin/quorlsnake" --help | grep -qx "Game data: $prefix/share/quorlsnake" ||
    fail "the installed program does not read its data from $prefix/share/quorlsnake"
SDL_VIDEODRIVER=offscreen "$prefix/bin/quorlsnake" --frames 60 --seed 1 --data-dir "$work/data" \
    --screenshot "$work/out.png" || fail "the installed program did not run"
[ "$(head -c 8 "$work/out.png" | od -An -tx1 | tr -d ' \n')" = 89504e470d0a1a0a ] || fail "no screenshot"

# The Debian package from the same install rules.
if command -v dpkg-shlibdeps >/dev/null && command -v dpkg-deb >/dev/null; then
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null) || fail "cpack failed"
    deb=$(ls "$work"/pkg/quorlsnake_*.deb)
    contents=$(dpkg-deb -c "$deb")
    for f in ./usr/bin/quorlsnake ./usr/share/quorlsnake/fake_names.txt ./usr/share/applications/$id.desktop \
             ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$id.png; do
        grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
    done
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libsdl2 libcairo2 librsvg2 libgles2; do
        grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
    done
fi
echo "installed and ran from $prefix"
