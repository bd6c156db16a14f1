#!/bin/sh
# A session by hand on a real X server, recorded and traced, in scooter and in
# pavenor_1: xdotool's mouse holds the keys of the factory code past the
# eleventh tick, then a wrong key, taps a key too briefly, clicks the engine
# stop, then Quitter. keypad-replay prints the trace from the recording byte
# for byte, and so does the firmware on QEMU (second argument "qemu"); the
# window playing the recording traces the same again. With "panel", the
# window is the front panel of the firmware on QEMU (--board qemu), for the
# session and its play: the recording holds what the panel sent, the trace
# what the board answered.
#   window/record_replay_test.sh BIN_DIR qemu|none|panel
# BIN_DIR holds the programs, keypad-replay, keypad-board and
# pavenor-screenshot. Runs on an X display (scripts/xvfb.sh); needs xdotool.
set -u
bin=$1
mode=$2
board=
# A key held past the eleventh tick (1.1 s), by this much. A board plays the
# recording as the machine's timers come, late by as much as a busy machine
# makes them: more room.
held=1.3
if [ "$mode" = panel ]; then
    board="--board qemu"
    held=1.6
fi
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
command -v xdotool >/dev/null || { echo "xdotool is missing (Debian package xdotool)" >&2; exit 2; }
[ -n "${DISPLAY:-}" ] || { echo "no X display: run through scripts/xvfb.sh" >&2; exit 2; }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# centre CONTROL: the middle of a control of the window, "X Y", from its layout.
centre() {
    awk -v c="$1" '$1 == c { print $2 + int($4 / 2), $3 + int($5 / 2) }' "$tmp/layout"
}

# hold CONTROL SECONDS: the left button held that long over the control.
hold() {
    # shellcheck disable=SC2046 # "X Y", two arguments
    xdotool mousemove --window "$window" $(centre "$1") mousedown 1 sleep "$2" mouseup 1 sleep 0.2
}

session() {
    program=$1
    "$bin/pavenor-screenshot" --layout "$program" >"$tmp/layout" 2>/dev/null ||
        { fail "$program: no layout"; return; }
    variant=$(awk '$1 == "variant" { print $2 }' "$tmp/layout")
    factory=$(awk '$1 == "factory" { $1 = ""; print }' "$tmp/layout")

    # shellcheck disable=SC2086 # $board: none, or an option and its value
    "$bin/$program" $board --record "$tmp/recorded" --trace "$tmp/shown" 2>"$tmp/err" &
    pid=$!
    window=$(timeout 20 xdotool search --sync --onlyvisible --pid "$pid" --name '^Pavenor' | head -n 1)
    # The panel takes events once the board's session began (its "live" line).
    [ -z "$board" ] || timeout 20 sh -c "until grep -q '> live\$' '$tmp/err'; do sleep 0.1; done" ||
        window=
    if [ -z "$window" ]; then
        fail "$program: no window: $(cat "$tmp/err")"
        kill "$pid"
        return
    fi
    sleep 0.5 # drawn and taking events
    for key in $factory; do hold "key$key" "$held"; done
    hold key2 "$held" # a wrong key: the first of another code
    hold key3 0.3     # too short to count
    hold arret_moteur 0.1
    hold Quitter 0.1
    timeout 20 sh -c "while kill -0 $pid 2>/dev/null; do sleep 0.1; done"
    wait "$pid"
    status=$?
    [ "$status" -eq 0 ] || fail "$program: status $status after Quitter: $(cat "$tmp/err")"

    # The session went as the mouse meant: each long hold counted, the tap did not.
    holds=$(($(echo "$factory" | wc -w) + 1))
    [ "$(grep -c ' cue 1$' "$tmp/shown")" -eq "$holds" ] ||
        fail "$program: not $holds keys counted: $(cat "$tmp/shown")"
    for line in "edit1 moteur alimenté" "image2 shown" "image2 hidden"; do
        grep -q " $line\$" "$tmp/shown" || fail "$program: the trace lacks \"$line\""
    done
    [ "$(tail -n 1 "$tmp/shown" | cut -d' ' -f2)" = quit ] || fail "$program: the trace ends before quit"
    head -n 2 "$tmp/recorded" | grep -q "^# Recorded by $program .*(variant $variant)" ||
        fail "$program: the recording does not name the program and its variant"

    "$bin/keypad-replay" --variant "$variant" "$tmp/recorded" >"$tmp/replayed" ||
        fail "$program: keypad-replay refused the recording"
    cmp -s "$tmp/replayed" "$tmp/shown" ||
        fail "$program: keypad-replay of the recording differs from the trace:
$(diff "$tmp/replayed" "$tmp/shown")"
    if [ "$mode" = qemu ]; then
        timeout 60 "$bin/keypad-board" --variant "$variant" "$tmp/recorded" >"$tmp/on_board" ||
            fail "$program: keypad-board refused the recording"
        cmp -s "$tmp/on_board" "$tmp/shown" ||
            fail "$program: the board's output for the recording differs from the trace:
$(diff "$tmp/on_board" "$tmp/shown")"
    fi

    # shellcheck disable=SC2086
    timeout 60 "$bin/$program" $board --play "$tmp/recorded" --trace "$tmp/played" 2>"$tmp/err" ||
        fail "$program: the play of the recording failed: $(cat "$tmp/err")"
    cmp -s "$tmp/played" "$tmp/shown" ||
        fail "$program: the play of the recording traced otherwise:
$(diff "$tmp/played" "$tmp/shown")"
}

# The panel's traffic shows when the board's session begins.
[ -z "$board" ] || export QT_LOGGING_RULES=pavenor.board.debug=true
session scooter
session pavenor_1

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
