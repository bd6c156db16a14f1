#!/bin/sh
# Firmware built with a stack too small for the deepest nesting of lockout
# waits: the overflow faults, keypad-board says so and fails, and every line
# printed before it is one that keypad-replay prints too.
#   small_stack.sh KEYPAD_BOARD REPLAY MACHINE IMAGES
board=$1 replay=$2 machine=$3 images=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
for variant in 1 2; do
    "$(dirname "$0")/nesting_scripts.sh" $variant "$work"
    "$replay" --variant $variant "$work/burst.txt" >"$work/replay.out"
    "$board" --images "$images" --machine "$machine" --variant $variant "$work/burst.txt" >"$work/board.out" \
        2>"$work/board.err"
    status=$?
    lines=$(wc -l <"$work/board.out")
    if [ $status != 1 ] || ! grep -q "^keypad-board: the board failed: fault exception [0-9]*$" "$work/board.err"; then
        echo "FAIL variant $variant: status $status, expected 1 and a fault; standard error:"
        cat "$work/board.err"
        failures=$((failures + 1))
    elif ! head -n "$lines" "$work/replay.out" | cmp -s - "$work/board.out"; then
        echo "FAIL variant $variant: lines before the fault differ from keypad-replay's"
        head -n "$lines" "$work/replay.out" | diff - "$work/board.out" | head -n 10
        failures=$((failures + 1))
    else
        echo "variant $variant: faulted after $lines correct lines ($(cat "$work/board.err"))"
    fi
done
[ "$failures" = 0 ]
