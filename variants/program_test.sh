#!/bin/sh
# The programs as processes: they start headless, stop on SIGTERM like any
# desktop program, and say clearly, in French and with status 1, when no
# display can be reached, never with a core dump; their command line is read
# before that.
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -m 700 "$tmp/runtime"
# A display number with no server: neither its socket nor its abstract name answers.
dead_x=:4987

# stays_up NAME ENV... -- ARGS...: the program starts and keeps running until SIGTERM.
stays_up() {
    name=$1
    shift
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$tmp/runtime" \
        SDL_AUDIODRIVER=dummy "$@" "$program" $args 2>"$tmp/err" &
    pid=$!
    sleep 1
    kill -0 "$pid" 2>/dev/null || fail "$name: the program did not stay up: $(cat "$tmp/err")"
    kill -TERM "$pid" 2>/dev/null
    for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$pid" 2>/dev/null; then
        fail "$name: SIGTERM did not stop the program"
        kill -KILL "$pid"
    fi
    wait "$pid" 2>/dev/null
}

# refused NAME EXPECTED ENV...: the program stops at once with status 1 and says EXPECTED.
refused() {
    name=$1
    expected=$2
    shift 2
    message=$(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM SDL_AUDIODRIVER=dummy \
        timeout 20 "$@" "$program" $args 2>&1)
    status=$?
    [ "$status" = 1 ] || fail "$name: exit status $status, expected 1: $message"
    printf '%s\n' "$message" | grep -qF -- "$expected" || fail "$name: no « $expected » in: $message"
}

args=""
stays_up "offscreen from the environment" QT_QPA_PLATFORM=offscreen
args="-platform offscreen"
stays_up "-platform offscreen, no display" env
stays_up "-platform offscreen, dead X display" DISPLAY=$dead_x
args="--platform offscreen"
stays_up "--platform offscreen, no display" env
args=""
stays_up "a list that ends with offscreen" QT_QPA_PLATFORM="wayland;offscreen" \
    WAYLAND_DISPLAY=wayland-dead

prog=$(basename "$program")
while IFS='|' read -r row expected environment arguments; do
    [ -n "$row" ] || continue
    args=$arguments
    # shellcheck disable=SC2086 # the environment column holds several words
    refused "$row" "$prog : $expected" env $environment
done <<TABLE
no display at all|aucun écran disponible (ni DISPLAY ni WAYLAND_DISPLAY n'est défini)||
dead X display|impossible de joindre l'écran X11 « $dead_x » (connexion refusée)|DISPLAY=$dead_x|
dead X display, unix form|impossible de joindre l'écran X11 « unix$dead_x » (|DISPLAY=unix$dead_x|
dead X display named by -display|impossible de joindre l'écran X11 « $dead_x » (|DISPLAY=:0|-display $dead_x -platform xcb
X display name without a number|impossible de joindre l'écran X11 « nowhere » (nom d'écran invalide)|DISPLAY=nowhere|
X socket path that is no socket|impossible de joindre l'écran X11 « $tmp/runtime » (|DISPLAY=$tmp/runtime|
dead Wayland display|impossible de joindre l'écran Wayland « wayland-dead » (aucune socket à cette adresse)|WAYLAND_DISPLAY=wayland-dead XDG_RUNTIME_DIR=$tmp/runtime|
Wayland display with no runtime folder|impossible de joindre l'écran Wayland « wayland-dead » (XDG_RUNTIME_DIR n'est pas défini)|-u XDG_RUNTIME_DIR WAYLAND_DISPLAY=wayland-dead|
Wayland platform with no WAYLAND_DISPLAY|impossible de joindre l'écran Wayland « wayland-0 » (|QT_QPA_PLATFORM=wayland XDG_RUNTIME_DIR=$tmp/runtime|
xcb platform without DISPLAY|la plateforme « xcb » demande un écran X11, mais DISPLAY n'est pas défini|QT_QPA_PLATFORM=xcb|
-platform xcb without DISPLAY|la plateforme « xcb » demande un écran X11, mais DISPLAY n'est pas défini||-platform xcb
both displays dead|impossible de joindre l'écran X11 « $dead_x »|DISPLAY=$dead_x WAYLAND_DISPLAY=wayland-dead XDG_RUNTIME_DIR=$tmp/runtime|
unknown platform|impossible de démarrer l'affichage||-platform no-such-platform
TABLE

# The command line is read before anything else, display or not: the help and
# the version on standard output with status 0, and an argument that neither
# the program nor Qt knows refused with the usage and status 2.
while IFS='|' read -r row status expected arguments; do
    [ -n "$row" ] || continue
    # shellcheck disable=SC2086 # the arguments column holds several words
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM SDL_AUDIODRIVER=dummy \
        timeout 20 "$program" $arguments >"$tmp/out" 2>"$tmp/err"
    got=$?
    [ "$got" = "$status" ] || fail "$row: exit status $got, expected $status: $(cat "$tmp/err")"
    output="$tmp/out"
    [ "$status" = 0 ] || output="$tmp/err"
    grep -qF -- "$expected" "$output" || fail "$row: no « $expected » in: $(cat "$output")"
    [ "$status" = 0 ] || grep -qF -- "Usage : $prog " "$tmp/err" || fail "$row: no usage"
done <<TABLE
help|0|Usage : $prog [--board CARTE] [--images DOSSIER] [--record FICHIER] [--trace FICHIER] [--play FICHIER] [options de Qt]|--help
version|0|$prog |--version
unknown option|2|$prog : option inconnue « --bogus-option ».|--bogus-option
mistyped option after Qt's|2|$prog : option inconnue « --bord ».|-platform offscreen --bord qemu
-platform= is not a Qt form|2|$prog : Qt ne prend pas « -platform=offscreen » : écrivez « -platform offscreen ».|-platform=offscreen
Qt option without its value|2|$prog : l'option -display de Qt demande une valeur.|-platform offscreen -display
a file as argument|2|$prog : argument inattendu « script.txt ».|script.txt
TABLE

[ "$failures" = 0 ] && echo "all program checks passed"
exit "$failures"
