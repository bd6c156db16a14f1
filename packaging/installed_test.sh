#!/bin/sh
# The programs as a desktop gets them: installs BUILD_DIR into a temporary
# prefix, validates the launchers and the AppStream data, then, with the build
# folder renamed and the install moved elsewhere, runs the installed programs
# on a virtual X display: each window must carry its launcher's WM_CLASS, and
# scooter must play a key's sound from its installed sound folder.
#   packaging/installed_test.sh BUILD_DIR
# Needs xvfb, xdotool, x11-utils, desktop-file-utils and appstream.
set -eu
if [ $# -ne 1 ] || [ ! -f "$1/CMakeCache.txt" ]; then
    echo "usage: $0 BUILD_DIR (a configured and built build folder)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
for tool in Xvfb xdotool xprop desktop-file-validate appstreamcli; do
    command -v "$tool" >/dev/null || { echo "installed_test: $tool is missing" >&2; exit 2; }
done

tmp=$(mktemp -d)
hidden="$build.hidden-$$"
xvfb=""
program=""
cleanup() {
    [ -n "$program" ] && kill "$program" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    [ -d "$hidden" ] && mv "$hidden" "$build"
    rm -rf "$tmp"
}
trap cleanup EXIT
trap 'exit 1' INT TERM

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$tmp/stage" >/dev/null
apps="$tmp/stage/share/applications"

echo "== desktop-file-validate"
desktop-file-validate "$apps"/*.desktop || fail "desktop-file-validate"
echo "== appstreamcli validate"
appstreamcli validate --no-net "$tmp/stage/share/metainfo"/*.metainfo.xml || fail "appstreamcli validate"

for entry in "$apps"/*.desktop; do
    exec_name=$(sed -n 's/^Exec=//p' "$entry")
    icon=$(sed -n 's/^Icon=//p' "$entry")
    [ -x "$tmp/stage/bin/$exec_name" ] || fail "$(basename "$entry"): no program $exec_name"
    for size in 48x48/apps/$icon.png scalable/apps/$icon.svg; do
        [ -f "$tmp/stage/share/icons/hicolor/$size" ] || fail "$(basename "$entry"): no icon $size"
    done
done

# Nothing may still lead to the build folder or to the install's first place.
mv "$tmp/stage" "$tmp/moved"
mv "$build" "$hidden"
prefix="$tmp/moved"
apps="$prefix/share/applications"

mkdir -m 700 "$tmp/runtime"
Xvfb -displayfd 3 -nolisten tcp -screen 0 1280x1024x24 3>"$tmp/display" 2>/dev/null &
xvfb=$!
for _ in $(seq 50); do [ -s "$tmp/display" ] && break; sleep 0.1; done
[ -s "$tmp/display" ] || { echo "installed_test: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(cat "$tmp/display")" XDG_RUNTIME_DIR="$tmp/runtime"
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

# Key 3 of scooter, held 1.3 s: accepted, so cue 1 reaches the disk driver's file.
start scooter disk
if [ -z "$window" ]; then
    fail "scooter: no window ($(cat "$tmp/scooter.err"))"
else
    # Key 3 lies at 296, 96, 49 x 49 in the window.
    xdotool mousemove --window "$window" 320 120 mousedown 1 sleep 1.3 mouseup 1 sleep 1
    boxes=$(xdotool search --onlyvisible --class '^scooter$' | wc -l)
    [ "$boxes" = 1 ] || fail "scooter: $boxes windows shown, an error box among them"
    stop
    if [ ! -s "$tmp/out.raw" ]; then
        fail "scooter: the sound output got nothing"
    elif [ "$(tr -d '\000' <"$tmp/out.raw" | wc -c)" = 0 ]; then
        fail "scooter: only silence reached the sound output: $(cat "$tmp/scooter.err")"
    else
        echo "scooter: key 3 accepted, its sound played from $prefix/share/pavenor/sounds"
    fi
fi

[ "$failures" = 0 ] && echo "all installed-program checks passed"
exit "$failures"
