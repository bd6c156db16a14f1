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
check no_image 1 "keypad-board: no firmware image for variant 2: $work/alone/share/pavenor/firmware/firmware-lm3s811evb-2.bin is missing" -- \
    "$work/alone/bin/keypad-board" --variant 2 "$work/script.txt"

# seal BODY IMAGE: BODY with the CRC-32 of its bytes after it, as the build
# seals an image (gzip's trailer holds the same CRC, little-endian).
seal() {
    { cat "$1"; gzip -c <"$1" | tail -c 8 | head -c 4; } >"$2"
}

# Images that are not the board's, sealed as if they were: one that loops at
# reset and never says it is ready, one that QEMU itself gives up on.
images=share/pavenor/firmware
mkdir -p "$work/wrong/bin" "$work/wrong/$images"
cp "$board" "$work/wrong/bin/"
printf '\000\040\000\040\011\000\000\000\376\347\000\000' >"$work/loop"
seal "$work/loop" "$work/wrong/$images/firmware-lm3s811evb-1.bin"
check image_that_never_starts 1 "keypad-board: the board did not start within 300 ms" -- \
    "$work/wrong/bin/keypad-board" --variant 1 --silence-limit 300 "$work/script.txt"
head -c 4096 /dev/zero >"$work/zeros"
seal "$work/zeros" "$work/wrong/$images/firmware-lm3s811evb-2.bin"
check image_that_qemu_stops 1 "keypad-board: QEMU stopped before the board was done (QEMU: qemu: fatal: Lockup" -- \
    "$work/wrong/bin/keypad-board" --variant 2 "$work/script.txt"

# Damaged copies of a real image are refused before QEMU starts: a bit
# flipped, the end cut off, nothing but the checksum.
built="$(dirname "$board")/../$images/firmware-lm3s811evb-2.bin"
mkdir -p "$work/damaged/bin" "$work/damaged/$images"
cp "$board" "$work/damaged/bin/"
damaged="$work/damaged/$images/firmware-lm3s811evb-2.bin"
for damage in flip cut tiny; do
    case $damage in
    flip) # bit 0 of the byte at 0x1ff0
        byte=$(od -An -tu1 -j 8176 -N 1 "$built" | tr -d ' ')
        { head -c 8176 "$built"; printf "\\$(printf %o $((byte ^ 1)))"; tail -c +8178 "$built"; } >"$damaged" ;;
    cut) head -c $(($(wc -c <"$built") - 101)) "$built" >"$damaged" ;;
    tiny) tail -c 4 "$built" >"$damaged" ;;
    esac
    check "damaged_image_$damage" 1 "keypad-board: the firmware image $work/damaged/$images/firmware-lm3s811evb-2.bin is damaged" -- \
        env PATH="$work/empty" "$work/damaged/bin/keypad-board" --variant 2 "$work/script.txt"
done

# The other variant's image under this variant's name.
mkdir -p "$work/swapped/bin" "$work/swapped/$images"
cp "$board" "$work/swapped/bin/"
cp "$(dirname "$board")/../$images/firmware-lm3s811evb-1.bin" "$work/swapped/$images/firmware-lm3s811evb-2.bin"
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

# An image that prints one endless line: a board that prints garbage is a
# board fault, with memory bounded, not a wait without end.
printf '\000\020\000\040\011\000\000\000\001\110\170\041\001\140\375\347\000\300\000\100' >"$work/babble"
seal "$work/babble" "$work/wrong/$images/firmware-lm3s811evb-2.bin"
check endless_line 1 "keypad-board: the board sent a line of more than 1024 bytes" -- \
    "$work/wrong/bin/keypad-board" --variant 2 "$work/script.txt"

# Work the board does in silence is no silence: thousands of idle lines fed
# for longer than the limit, and a reader that takes the output late.
awk 'BEGIN { for (i = 0; i < 8000; i++) print i " idle" }' >"$work/idle.txt"
awk 'BEGIN { for (i = 0; i < 3000; i++) { print 1300 * i " press 1"; print 1300 * i + 1200 " release" } }' >"$work/holds.txt"
for run in idle holds; do
    "$replay" --variant 2 "$work/$run.txt" >"$work/$run.replay"
    if [ $run = idle ]; then
        "$board" --variant 2 --silence-limit 1000 "$work/$run.txt" >"$work/$run.board" 2>"$work/$run.err"
    else
        "$board" --variant 2 --silence-limit 1500 "$work/$run.txt" 2>"$work/$run.err" | (sleep 3; cat) >"$work/$run.board"
    fi
    if ! cmp -s "$work/$run.replay" "$work/$run.board" || [ -s "$work/$run.err" ]; then
        echo "FAIL silence_that_is_work_$run: $(cat "$work/$run.err")"; diff "$work/$run.replay" "$work/$run.board" | head -n 5
        failures=$((failures + 1))
    fi
done

# A reader that goes away ends both tools as it ends any filter (SIGPIPE, 141);
# a closed output is reported at once, before anything runs.
# (The board's output comes a line at a time; keypad-replay's in 64 KB writes,
# so that it takes far more than a pipe holds to outlast a reader gone.)
awk 'BEGIN { for (i = 0; i < 30000; i++) { print 1300 * i " press 1"; print 1300 * i + 1200 " release" } }' >"$work/long.txt"
for tool in "$replay" "$board"; do
    name=$(basename "$tool")
    script=$([ "$tool" = "$replay" ] && echo long || echo holds)
    { "$tool" --variant 2 "$work/$script.txt"; echo $? >"$work/status"; } 2>"$work/err" | head -n 1 >/dev/null
    if [ "$(cat "$work/status")" != 141 ] || [ -s "$work/err" ]; then
        echo "FAIL reader_gone_$name: status $(cat "$work/status"): $(cat "$work/err")"
        failures=$((failures + 1))
    fi
    env PATH="$work/empty" "$tool" --variant 2 "$work/holds.txt" >&- 2>"$work/err"
    status=$?
    if [ "$status" != 1 ] || [ "$(cat "$work/err")" != "$name: cannot write the output: Bad file descriptor" ]; then
        echo "FAIL output_closed_$name: status $status: $(cat "$work/err")"
        failures=$((failures + 1))
    fi
done

[ "$failures" = 0 ] && echo "all keypad-board command-line checks passed"
exit "$failures"
