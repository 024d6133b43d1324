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
# Nothing of the build's own: no CMake bookkeeping, no file naming the build folder.
leaked=$(cd "$prefix/share/quorlsnake" && find . \( -name CMakeFiles -o -name '*.cmake' \) -print)
[ -z "$leaked" ] || fail "the data folder holds the build's files: $leaked"
leaked=$(grep -rlF "$build" "$prefix/share" || true)
[ -z "$leaked" ] || fail "installed files name the build folder: $leaked"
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

# The installed data folder is the player's to write under a ~/.local install: damaged in every
# way at once, the game still starts within the minute, names each file in one line and plays on
# (a 2 GiB name list of holes, an empty font, a picture 99,999,999 pixels wide, a named pipe in
# place of a picture).
share=$prefix/share/quorlsnake
truncate -s 2G "$share/fake_names.txt"
: >"$share/LiberationSans-Regular.ttf"
sed -i '0,/width="[0-9]*" height="[0-9]*"/s//width="99999999" height="99999999"/' "$share/TitleLogo.svg"
rm "$share/PowerBtn.svg" && mkfifo "$share/PowerBtn.svg"
timeout 120 env SDL_VIDEODRIVER=offscreen ASAN_OPTIONS=detect_leaks=0 "$prefix/bin/quorlsnake" --frames 30 --seed 1 \
    --data-dir "$work/data2" --screenshot "$work/damaged.png" 2>"$work/damaged.err" ||
    fail "the program did not play on damaged data ($?): $(cat "$work/damaged.err")"
[ -s "$work/damaged.png" ] || fail "no screenshot from damaged data"
for said in "the name list $share/fake_names.txt cannot be read (it is larger than" \
            "the font $share/LiberationSans-Regular.ttf cannot be used; drawing with /usr/share/fonts" \
            "the picture $share/TitleLogo.svg cannot be used (it is 100000000 x 100000000 pixels, more than 16384 a side or 16 million in all)" \
            "the picture $share/PowerBtn.svg cannot be used (it is not a plain file)"; do
    [ "$(grep -cF "quorlsnake: $said" "$work/damaged.err")" = 1 ] || fail "not said once: $said: $(cat "$work/damaged.err")"
done

# The Debian package from the same install rules.
if command -v dpkg-shlibdeps >/dev/null && command -v dpkg-deb >/dev/null; then
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >/dev/null) || fail "cpack failed"
    deb=$(ls "$work"/pkg/quorlsnake_*.deb)
    contents=$(dpkg-deb -c "$deb")
    for f in ./usr/bin/quorlsnake ./usr/share/quorlsnake/fake_names.txt ./usr/share/applications/$id.desktop \
             ./usr/share/metainfo/$id.metainfo.xml ./usr/share/icons/hicolor/256x256/apps/$id.png; do
        grep -q " $f\$" <<<"$contents" || fail "the package lacks $f"
    done
    ! grep -E "CMakeFiles|\.cmake\$" <<<"$contents" || fail "the package holds the build's files"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libsdl2 libcairo2 librsvg2 libgles2; do
        grep -q "$lib" <<<"$depends" || fail "the package does not depend on $lib: $depends"
    done
fi
echo "installed and ran from $prefix"
