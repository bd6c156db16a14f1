#!/bin/sh
# keypad-board's own failures: no QEMU, no image or the wrong one, bad
# arguments, a board that does not answer, a serial port that is none. Each
# gives exit status 1 (2 for usage) and says why.
#   board_cli_test.sh KEYPAD_BOARD KEYPAD_REPLAY IMAGES_LIST IMAGES
# IMAGES_LIST is the build's firmware-images.txt: "BOARD VARIANT FILE" lines.
board=$1 replay=$2 list=$3 images=$4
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

# image BOARD VARIANT: the file name of that image for QEMU.
image() {
    awk -v b="$1" -v v="$2" '$1 == b && $2 == v && $3 ~ /\.bin$/ { print $3 }' "$list"
}
default=$(awk 'NR == 1 { print $1 }' "$list")
other=$(awk -v d="$default" '$1 != d { print $1; exit }' "$list")

check no_qemu_in_path 1 "keypad-board: qemu-system-arm not found in PATH" -- \
    env PATH="$work/empty" "$board" --variant 2 "$work/script.txt"

# A copy of the program with no share/ beside it looks there all the same.
mkdir -p "$work/alone/bin"
cp "$board" "$work/alone/bin/"
check no_image 1 "keypad-board: no firmware image for variant 2: $work/alone/share/pavenor/firmware/$(image "$default" 2) is missing" -- \
    "$work/alone/bin/keypad-board" --variant 2 "$work/script.txt"
check no_image_in_the_folder_given 1 "keypad-board: no firmware image for variant 2: $work/none/$(image "$default" 2) is missing" -- \
    "$board" --images "$work/none" --variant 2 "$work/script.txt"

# seal BODY IMAGE BOARD VARIANT: BODY, the identity "BOARD VARIANT" in 20
# bytes, and the CRC-32 of all that, as the build seals an image (gzip's
# trailer holds the same CRC, little-endian).
seal() {
    identity="$3 $4"
    { cat "$1"; printf '%s' "$identity"; head -c $((20 - ${#identity})) /dev/zero; } >"$work/sealing"
    { cat "$work/sealing"; gzip -c <"$work/sealing" | tail -c 8 | head -c 4; } >"$2"
}

# Images that are not the board's, sealed as if they were: one that loops at
# reset and never says it is ready, one that QEMU itself gives up on.
mkdir -p "$work/wrong"
printf '\000\040\000\040\011\000\000\000\376\347\000\000' >"$work/loop"
seal "$work/loop" "$work/wrong/$(image "$default" 1)" "$default" 1
check image_that_never_starts 1 "keypad-board: the board did not start within 300 ms" -- \
    "$board" --images "$work/wrong" --variant 1 --silence-limit 300 "$work/script.txt"
head -c 4096 /dev/zero >"$work/zeros"
seal "$work/zeros" "$work/wrong/$(image "$default" 2)" "$default" 2
check image_that_qemu_stops 1 "keypad-board: QEMU stopped before the board was done (QEMU: qemu: fatal: Lockup" -- \
    "$board" --images=$work/wrong --variant 2 "$work/script.txt"

# Damaged copies of a real image are refused before QEMU starts: a bit
# flipped, the end cut off, nothing but the checksum.
built="$images/$(image "$default" 2)"
mkdir -p "$work/damaged"
damaged="$work/damaged/$(image "$default" 2)"
for damage in flip cut tiny; do
    case $damage in
    flip) # bit 0 of the byte at 0x1ff0
        byte=$(od -An -tu1 -j 8176 -N 1 "$built" | tr -d ' ')
        { head -c 8176 "$built"; printf "\\$(printf %o $((byte ^ 1)))"; tail -c +8178 "$built"; } >"$damaged" ;;
    cut) head -c $(($(wc -c <"$built") - 101)) "$built" >"$damaged" ;;
    tiny) tail -c 4 "$built" >"$damaged" ;;
    esac
    check "damaged_image_$damage" 1 "keypad-board: the firmware image $damaged is damaged" -- \
        env PATH="$work/empty" "$board" --images "$work/damaged" --variant 2 "$work/script.txt"
done

# Whole images for another variant or another board under this one's name,
# and what is no image at all, are refused before QEMU starts, for what they are.
mkdir -p "$work/swapped" "$work/moved" "$work/folder/$(image "$default" 2)" "$work/fifo" "$work/locked"
cp "$images/$(image "$default" 1)" "$work/swapped/$(image "$default" 2)"
check image_of_the_other_variant 1 "keypad-board: the firmware image $work/swapped/$(image "$default" 2) is for $default variant 1, not $default variant 2" -- \
    env PATH="$work/empty" "$board" --images "$work/swapped" --variant 2 "$work/script.txt"
cp "$images/$(image "$other" 2)" "$work/moved/$(image "$default" 2)"
check image_of_another_board 1 "keypad-board: the firmware image $work/moved/$(image "$default" 2) is for $other variant 2, not $default variant 2" -- \
    env PATH="$work/empty" "$board" --images "$work/moved" --variant 2 "$work/script.txt"
check image_that_is_a_folder 1 "keypad-board: the firmware image $work/folder/$(image "$default" 2) is not a regular file" -- \
    "$board" --images "$work/folder" --variant 2 "$work/script.txt"
mkfifo "$work/fifo/$(image "$default" 2)"
check image_that_is_a_fifo 1 "keypad-board: the firmware image $work/fifo/$(image "$default" 2) is not a regular file" -- \
    timeout 10 "$board" --images "$work/fifo" --variant 2 "$work/script.txt"
# Unreadable: a file without read permission; for root, who reads it all the
# same, a sysfs attribute that can only be written.
locked="$work/locked/$(image "$default" 2)"
if [ "$(id -u)" != 0 ]; then
    cp "$built" "$locked"; chmod 000 "$locked"
elif [ -f /sys/bus/pci/rescan ]; then
    ln -s /sys/bus/pci/rescan "$locked"
fi
if [ -e "$locked" ] || [ -L "$locked" ]; then
    check unreadable_image 1 "keypad-board: cannot read the firmware image $locked: Permission denied" -- \
        "$board" --images "$work/locked" --variant 2 "$work/script.txt"
else
    echo "unreadable_image: not checked, no file here that this user cannot read"
fi

# Shipped images leave measuring out, and say so once the board is done.
"$board" --variant 2 --stack "$work/script.txt" >"$work/out" 2>"$work/err"
status=$?
if [ $status != 1 ] || ! grep -qF "keypad-board: the board measured nothing" "$work/err"; then
    echo "FAIL measured_nothing: status $status: $(cat "$work/err")"
    failures=$((failures + 1))
fi

# A serial port that is none, or missing.
check device_missing 1 "keypad-board: cannot open the serial port $work/ttyUSB9: No such file or directory" -- \
    "$board" --variant 2 --device "$work/ttyUSB9" "$work/script.txt"
check device_not_a_serial_port 1 "keypad-board: cannot open the serial port /dev/null: it is not a serial port" -- \
    "$board" --variant 2 --device=/dev/null "$work/script.txt"

# Options: both forms, once each, and the ones that do not go together.
"$replay" --variant 2 "$work/script.txt" >"$work/replayed"
for form in "--variant=2 --machine=$other" "--machine $other --variant 2"; do
    # shellcheck disable=SC2086 # the form is words
    "$board" $form "$work/script.txt" >"$work/out" 2>"$work/err"
    if [ $? != 0 ] || ! cmp -s "$work/out" "$work/replayed"; then
        echo "FAIL option_form $form: $(cat "$work/err")"
        failures=$((failures + 1))
    fi
done
machines=$(awk '!seen[$1]++ { printf "%s%s", sep, $1; sep = ", " }' "$list")
check unknown_machine 2 "keypad-board: bad --machine \"nowhere\" ($machines)" -- \
    "$board" --variant 2 --machine nowhere "$work/script.txt"
check variant_twice 2 "keypad-board: --variant is given twice" -- "$board" --variant 2 --variant=1 "$work/script.txt"
check machine_twice 2 "keypad-board: --machine is given twice" -- \
    "$board" --variant 2 --machine "$other" --machine "$other" "$work/script.txt"
check state_twice 2 "keypad-board: --state is given twice" -- "$board" --variant 2 --state --state "$work/script.txt"
check device_and_machine 2 "keypad-board: --machine names the board QEMU emulates, not one on --device" -- \
    "$board" --variant 2 --device /dev/null --machine "$other" "$work/script.txt"
check device_and_cost 2 "keypad-board: --cost counts QEMU's instructions, not a board's on --device" -- \
    "$board" --variant 2 --device /dev/null --cost "$work/script.txt"
check variant_without_value 2 "keypad-board: --variant needs a value" -- "$board" "$work/script.txt" --variant

check missing_variant 2 "keypad-board: --variant is required" -- "$board" "$work/script.txt"
check unknown_variant 2 'keypad-board: unknown variant "3"' -- "$board" --variant 3
check live_with_a_file 2 "keypad-board: --live reads standard input, not a file" -- \
    "$board" --variant 2 --live "$work/script.txt"
check missing_file 1 "keypad-board: cannot open $work/none: No such file" -- "$board" --variant 2 "$work/none"

# A board of another variant on a serial port: the advice fits the variant
# it runs, one that no program here runs included.
for runs in 1 9; do
    "$(dirname "$0")/fake_board.py" "ready variant $runs" >"$work/fake-$runs.port" &
    fake=$!
    for i in $(seq 50); do [ -s "$work/fake-$runs.port" ] && break; sleep 0.1; done
    port=$(cat "$work/fake-$runs.port")
    if [ $runs = 1 ]; then
        expected="keypad-board: the board on $port runs variant 1, not variant 2: use --variant 1, or flash the board with the image of variant 2"
    else
        expected="keypad-board: the board on $port runs variant 9, which no program here runs: flash it with the image of variant 2"
    fi
    check "board_of_variant_$runs" 1 "$expected" -- "$board" --variant 2 --device "$port" "$work/script.txt"
    kill $fake 2>/dev/null
    wait $fake 2>/dev/null
done

# A bad line is refused before QEMU starts, even when QEMU is missing.
printf '0 press 3\n1150 release\n1100 release\n' >"$work/bad.txt"
"$replay" --variant 2 "$work/bad.txt" 2>"$work/replay.err"
check bad_line_as_keypad_replay 2 "$(cat "$work/replay.err")" -- \
    env PATH="$work/empty" "$board" --variant 2 "$work/bad.txt"

# Several scripts: every one is checked before the board plays any, and a
# bad one is named; standard input goes only alone.
check bad_second_script_named 2 "$work/bad.txt: $(cat "$work/replay.err")" -- \
    env PATH="$work/empty" "$board" --variant 2 "$work/script.txt" "$work/bad.txt"
check missing_second_script 1 "keypad-board: cannot open $work/none: No such file" -- \
    env PATH="$work/empty" "$board" --variant 2 "$work/script.txt" "$work/none"
check stdin_among_scripts 2 'keypad-board: standard input ("-") is a script only alone' -- \
    "$board" --variant 2 "$work/script.txt" -

# Several scripts on one board, each a session of its own: what keypad-replay
# prints of each, one after the other; a script that ends in a lockout or a
# pending cue does not reach into the next.
printf '0 press 3\n200 release\n300 press 1\n1500 release\n1600 press 2\n' >"$work/pending.txt"
printf '5 press V\n1200 release\n' >"$work/v.txt"
for args in "--variant 2" "--variant 1 --state"; do
    # shellcheck disable=SC2086 # the arguments are words
    for script in script pending v script; do "$replay" $args "$work/$script.txt"; done >"$work/replayed"
    # shellcheck disable=SC2086
    "$board" $args "$work/script.txt" "$work/pending.txt" "$work/v.txt" "$work/script.txt" \
        >"$work/out" 2>"$work/err"
    if [ $? != 0 ] || ! cmp -s "$work/out" "$work/replayed" || [ -s "$work/err" ]; then
        echo "FAIL several_scripts ($args): $(cat "$work/err")"
        diff "$work/replayed" "$work/out" | head -n 10
        failures=$((failures + 1))
    fi
done

# Each script is read once: one from a pipe or a named pipe among several
# plays whole, whichever its place.
"$replay" --variant 2 "$work/script.txt" >"$work/once"
cat "$work/once" "$work/once" >"$work/twice"
mkfifo "$work/script.fifo"
for via in pipe_second pipe_first fifo_second fifo_first dev_stdin; do
    case $via in
    pipe_second) cat "$work/script.txt" | "$board" --variant 2 "$work/script.txt" /dev/stdin ;;
    pipe_first) cat "$work/script.txt" | "$board" --variant 2 /dev/stdin "$work/script.txt" ;;
    fifo_second) cat "$work/script.txt" >"$work/script.fifo" & "$board" --variant 2 "$work/script.txt" "$work/script.fifo" ;;
    fifo_first) cat "$work/script.txt" >"$work/script.fifo" & "$board" --variant 2 "$work/script.fifo" "$work/script.txt" ;;
    dev_stdin) "$board" --variant 2 "$work/script.txt" /dev/stdin <"$work/script.txt" ;;
    esac >"$work/out" 2>"$work/err"
    got=$?
    if [ "$got" != 0 ] || ! cmp -s "$work/out" "$work/twice"; then
        echo "FAIL script_read_once_$via: status $got: $(cat "$work/err")"; diff "$work/twice" "$work/out" | head -n 5
        failures=$((failures + 1))
    fi
done

# --help and --version take no other argument.
check version_with_more 2 "keypad-board: --version goes alone, without other arguments" -- \
    "$board" --version --bogus
check help_with_more 2 "keypad-board: --help goes alone, without other arguments" -- "$board" --variant 2 --help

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
seal "$work/babble" "$work/wrong/$(image "$default" 2)" "$default" 2
check endless_line 1 "keypad-board: the board sent a line of more than 1024 bytes" -- \
    "$board" --images "$work/wrong" --variant 2 "$work/script.txt"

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
