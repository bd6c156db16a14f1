#!/bin/sh
# The programs as a desktop gets them: installs BUILD_DIR into a temporary
# prefix, validates the launchers and the AppStream data, looks for each
# program's manual page, then, with the build folder renamed and the install
# moved elsewhere, runs the installed programs
# on a virtual X display: each window must carry its launcher's WM_CLASS, and
# the first program of the build's programs.txt must play a key's sound from its
# installed sound folder.
#   packaging/installed_test.sh BUILD_DIR
# Needs xvfb, xdotool, x11-utils, desktop-file-utils and appstream.
set -eu
if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_DIR (a configured and built build folder)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
. "$(dirname "$0")/../scripts/xvfb.sh"
for tool in Xvfb xdotool xprop desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "installed_test: $tool is missing" >&2; exit 2; }
done

tmp=$(mktemp -d)
hidden="$build.hidden-$$"
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    stop_xvfb
    [ -d "$hidden" ] && mv "$hidden" "$build"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$tmp/stage" >/dev/null
apps="$tmp/stage/share/applications"
# The programs (name module variant layout desktop-id), and where the first one's
# controls lie, read while the build folder is still in its place.
cp "$build/share/pavenor/programs.txt" "$tmp/programs.txt"
first=$(awk 'NR == 1 { print $1 }' "$tmp/programs.txt")
"$build/bin/pavenor-screenshot" --layout "$first" >"$tmp/layout" 2>"$tmp/layout.err" ||
    { cat "$tmp/layout.err" >&2; echo "installed_test: no layout for $first" >&2; exit 1; }

echo "== desktop-file-validate"
desktop-file-validate "$apps"/*.desktop || fail "desktop-file-validate"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$tmp/stage/share/metainfo"/*.metainfo.xml || fail "appstreamcli validate"

while read -r name _ _ _ id; do
    [ -f "$apps/$id.desktop" ] || fail "$name: no desktop entry $id.desktop"
done <"$tmp/programs.txt"
entries=$(ls "$apps"/*.desktop | wc -l)
[ "$entries" = "$(wc -l <"$tmp/programs.txt")" ] || fail "$entries desktop entries, not one a program"

for entry in "$apps"/*.desktop; do
    exec_name=$(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$tmp/stage/bin/$exec_name" ] || fail "$(basename "$entry"): no program $exec_name"
    for size in 48x48/apps/$icon.png scalable/apps/$icon.svg; do
        [ -f "$tmp/stage/share/icons/hicolor/$size" ] || fail "$(basename "$entry"): no icon $size"
    done
done

# Every program has its manual page; the window programs' may be links.
for program in "$tmp/stage/bin/"*; do
    name=$(basename "$program")
    [ -e "$tmp/stage/share/man/man1/$name.1.gz" ] || [ -e "$tmp/stage/share/man/man1/$name.1" ] ||
        fail "$name: no manual page in share/man/man1"
done

# Nothing may still lead to the build folder or to the install's first place.
mv "$tmp/stage" "$tmp/moved"
mv "$build" "$hidden"
prefix="$tmp/moved"
apps="$prefix/share/applications"

mkdir -m 700 "$tmp/runtime"
start_xvfb
export XDG_RUNTIME_DIR="$tmp/runtime"
unset QT_QPA_PLATFORM WAYLAND_DISPLAY

# Starts an installed program on an SDL audio driver; sets $program and $window.
start() {
    SDL_AUDIODRIVER=$2 SDL_DISKAUDIOFILE="$tmp/out.raw" "$prefix/bin/$1" 2>"$tmp/$1.err" &
    program=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Pavenor$' | head -n 1) || true
}
stop() {
    kill -TERM "$program" 2>/dev/null
    wait "$program" 2>/dev/null || true
    program=""
}

for entry in "$apps"/*.desktop; do
    exec_name=$(sed -n 's/^Exec=//p' "$entry")
    start "$exec_name" dummy
    if [ -z "$window" ]; then
        fail "$exec_name: no window ($(cat "$tmp/$exec_name.err"))"
        stop
        continue
    fi
    expected=$(sed -n 's/^StartupWMClass=//p' "$entry")
    class=$(xprop -id "$window" WM_CLASS | sed -n 's/.*", "\(.*\)"$/\1/p')
    [ "$class" = "$expected" ] || fail "$exec_name: WM_CLASS $class, launcher says $expected"
    echo "$exec_name: WM_CLASS $class"
    stop
done

# The first key of the factory code, held 1.3 s: accepted, so cue 1 reaches the
# disk driver's file.
key=$(awk '$1 == "factory" { print $2 }' "$tmp/layout")
at=$(awk -v key="key$key" '$1 == key { print $2 + int($4 / 2), $3 + int($5 / 2) }' "$tmp/layout")
title=$(awk '$1 == "title" { print $2 }' "$tmp/layout")
start "$first" disk
if [ -z "$window" ]; then
    fail "$first: no window ($(cat "$tmp/$first.err"))"
else
    # shellcheck disable=SC2086 # $at is the two coordinates
    xdotool mousemove --window "$window" $at mousedown 1 sleep 1.3 mouseup 1 sleep 1
    boxes=$(xdotool search --onlyvisible --class "^$title\$" | wc -l)
    [ "$boxes" = 1 ] || fail "$first: $boxes windows shown, an error box among them"
    stop
    if [ ! -s "$tmp/out.raw" ]; then
        fail "$first: the sound output got nothing"
    elif [ "$(tr -d '\000' <"$tmp/out.raw" | wc -c)" = 0 ]; then
        fail "$first: only silence reached the sound output: $(cat "$tmp/$first.err")"
    else
        echo "$first: key $key accepted, its sound played from $prefix/share/pavenor/sounds"
    fi
fi

[ "$failures" = 0 ] && echo "all installed-program checks passed"
exit "$failures"
