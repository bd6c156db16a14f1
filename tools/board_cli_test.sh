#!/bin/sh
# keypad-board's own failures: no QEMU, no image, bad arguments, a board that
# does not answer. Each gives exit status 1 (2 for usage) and says why.
board=$1 replay=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
printf '0 press 3\n1150 release\n' >"$work/script.txt"

# check NAME STATUS STDERR_START -- COMMAND...
check() {
    name=$1 status=$2 err=$3
    shift 4
    "$@" >"$work/out" 2>"$work/err" </dev/null
    got=$?
    if [ "$got" != "$status" ] || ! head -n 1 "$work/err" | grep -qF -- "$err" || [ -s "$work/out" ]; then
        echo "FAIL $name: status $got, stdout:"; cat "$work/out"; echo "stderr:"; cat "$work/err"
        failures=$((failures + 1))
    fi
}

check no_qemu_in_path 1 "keypad-board: qemu-system-arm not found in PATH" -- \
    env PATH="$work/empty" "$board" --variant 2 "$work/script.txt"

# A copy of the program with no share/ beside it.
mkdir -p "$work/alone/bin"
cp "$board" "$work/alone/bin/"
check no_image 1 "keypad-board: no firmware image for variant 2: $work/alone/share/pavenor/firmware/firmware-2.bin is missing" -- \
    "$work/alone/bin/keypad-board" --variant 2 "$work/script.txt"

# Images that are not the board's: one that loops at reset and never says it
# is ready, one that QEMU itself gives up on.
mkdir -p "$work/wrong/bin" "$work/wrong/share/pavenor/firmware"
cp "$board" "$work/wrong/bin/"
printf '\000\040\000\040\011\000\000\000\376\347\000\000' >"$work/wrong/share/pavenor/firmware/firmware-1.bin"
check image_that_never_starts 1 "keypad-board: the board did not start within 300 ms" -- \
    "$work/wrong/bin/keypad-board" --variant 1 --silence-limit 300 "$work/script.txt"
head -c 4096 /dev/zero >"$work/wrong/share/pavenor/firmware/firmware-2.bin"
check image_that_qemu_stops 1 "keypad-board: QEMU stopped before the board was done (QEMU: qemu: fatal: Lockup" -- \
    "$work/wrong/bin/keypad-board" --variant 2 "$work/script.txt"

# The other variant's image under this variant's name.
mkdir -p "$work/swapped/bin" "$work/swapped/share/pavenor/firmware"
cp "$board" "$work/swapped/bin/"
cp "$(dirname "$board")/../share/pavenor/firmware/firmware-1.bin" "$work/swapped/share/pavenor/firmware/firmware-2.bin"
check image_of_the_other_variant 1 'keypad-board: the board did not start: it said "ready variant 1" instead of "ready variant 2"' -- \
    "$work/swapped/bin/keypad-board" --variant 2 "$work/script.txt"

check missing_variant 2 "keypad-board: --variant is required" -- "$board" "$work/script.txt"
check unknown_variant 2 'keypad-board: unknown variant "3"' -- "$board" --variant 3
check live_with_a_file 2 "keypad-board: --live reads standard input, not a file" -- \
    "$board" --variant 2 --live "$work/script.txt"
check missing_file 1 "keypad-board: cannot open $work/none: No such file" -- "$board" --variant 2 "$work/none"

# A bad line is refused before QEMU starts, even when QEMU is missing.
printf '0 press 3\n1150 release\n1100 release\n' >"$work/bad.txt"
"$replay" --variant 2 "$work/bad.txt" 2>"$work/replay.err"
check bad_line_as_keypad_replay 2 "$(cat "$work/replay.err")" -- \
    env PATH="$work/empty" "$board" --variant 2 "$work/bad.txt"

# Comment and blank lines of any length are skipped here, from a file or a
# pipe, and the board plays the rest as keypad-replay does.
{ printf '# '; head -c 10000000 /dev/zero | tr '\0' '#'; printf '\n0 press 3\n'
  head -c 10000000 /dev/zero | tr '\0' ' '; printf '\r\n1150 release\n'; } >"$work/long.txt"
printf '1150 edit1 4\n1150 cue 1\n1150 edit2 4 0 0 0\n' >"$work/long.expected"
for via in file pipe; do
    if [ $via = file ]; then "$board" --variant 2 "$work/long.txt"
    else cat "$work/long.txt" | "$board" --variant 2; fi >"$work/out" 2>"$work/err" # cat: a pipe
    got=$?
    if [ "$got" != 0 ] || ! cmp -s "$work/out" "$work/long.expected"; then
        echo "FAIL long_comment_and_blank_lines_from_$via: status $got, stdout:"
        cat "$work/out"; echo "stderr:"; cat "$work/err"
        failures=$((failures + 1))
    fi
done

[ "$failures" = 0 ] && echo "all keypad-board command-line checks passed"
exit "$failures"
