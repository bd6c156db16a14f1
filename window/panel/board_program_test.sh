#!/bin/sh
# A program with --board and --images, as a process: a malformed option is
# refused in French with status 2 before anything starts; with QEMU (second
# argument "qemu"), the board's QEMU never outlives the program, whether it ends
# on SIGTERM or is killed outright.
#   board_program_test.sh PROGRAM qemu|none SHARE
# SHARE is the build's share/pavenor, whose firmware-images.txt names the boards.
program=$1
with_qemu=$2
share=$3
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# refused NAME EXPECTED ARGS...: status 2 at once, EXPECTED said on standard error.
refused() {
    name=$1
    expected=$2
    shift 2
    timeout 20 "$program" "$@" >"$tmp/out" 2>"$tmp/err"
    status=$?
    [ "$status" -eq 2 ] || fail "$name: status $status instead of 2"
    grep -qF -- "$expected" "$tmp/err" || fail "$name: said \"$(cat "$tmp/err")\""
    grep -qF -- "Usage :" "$tmp/err" || fail "$name: no usage line"
}

refused "no value" "l'option --board demande une valeur" --board
refused "no value after Qt's options" "l'option --board demande une valeur" -platform offscreen --board
refused "empty value" "pas «  »" --board=
refused "an option instead of a value" "pas « -platform »" --board -platform offscreen
refused "given twice" "l'option --board est donnée deux fois" --board qemu --board=/dev/ttyUSB0
refused "escape bytes in the value" 'pas « -\x1b]0;TITLE\x07\x1b[2J »' --board="$(printf -- '-\033]0;TITLE\007\033[2J')"
boards=$(awk '!seen[$1]++ { printf "%s%s", sep, $1; sep = ", " }' "$share/firmware-images.txt")
refused "unknown machine" "la carte « nowhere » n'est pas une des cartes que QEMU émule ici ($boards)" --board qemu:nowhere
refused "images without a value" "l'option --images demande une valeur" --board qemu --images
refused "images given twice" "l'option --images est donnée deux fois" --images=/a --images /b --board qemu
refused "images, an option instead of a folder" "l'option --images demande un dossier, pas « -platform »" --images -platform

# qemu_child PID: QEMU started by that program, once it is there.
qemu_child() {
    for _ in $(seq 50); do
        child=$(pgrep -P "$1" -f qemu-system-arm | head -n 1)
        [ -n "$child" ] && { echo "$child"; return; }
        sleep 0.2
    done
}

# ends_qemu NAME SIGNAL EXPECTED_STATUS
ends_qemu() {
    QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$program" --board qemu 2>"$tmp/err" &
    pid=$!
    qemu=$(qemu_child "$pid")
    if [ -z "$qemu" ]; then
        fail "$1: QEMU did not start: $(cat "$tmp/err")"
        kill -KILL "$pid"
        return
    fi
    kill -"$2" "$pid"
    wait "$pid"
    status=$?
    [ "$status" -eq "$3" ] || fail "$1: status $status instead of $3"
    for _ in $(seq 25); do kill -0 "$qemu" 2>/dev/null || break; sleep 0.2; done
    if kill -0 "$qemu" 2>/dev/null; then
        fail "$1: QEMU (pid $qemu) outlived the program"
        kill -KILL "$qemu"
    fi
}

if [ "$with_qemu" = qemu ]; then
    # --images gives QEMU its image from that folder.
    QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy "$program" --board qemu --images="$share/firmware" 2>"$tmp/err" &
    pid=$!
    qemu=$(qemu_child "$pid")
    if [ -z "$qemu" ] || ! tr '\0' ' ' <"/proc/$qemu/cmdline" | grep -qF -- "-kernel $share/firmware/"; then
        fail "--images: QEMU did not start on an image of $share/firmware: $(cat "$tmp/err")"
    fi
    kill -KILL "$pid"
    wait "$pid" 2>/dev/null
    ends_qemu "SIGTERM" TERM 143
    ends_qemu "SIGINT" INT 130
    ends_qemu "SIGKILL" KILL 137
fi

[ "$failures" -eq 0 ] && echo "all passed"
exit "$failures"
