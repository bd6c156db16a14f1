#!/bin/sh
# keypad-board prints what keypad-replay prints, byte for byte, with the same
# exit status and error text, for the given scripts.
#   same_output.sh BOARD REPLAY MACHINE examples DIR
#   same_output.sh BOARD REPLAY MACHINE random GENERATOR FIRST LAST
#   same_output.sh BOARD REPLAY MACHINE nesting
board=$1 replay=$2 machine=$3 what=$4
shift 4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 runs=0

# compare NAME SCRIPT ARGS...: both tools on SCRIPT, outputs and statuses equal.
compare() {
    name=$1 script=$2
    shift 2
    "$replay" "$@" "$script" >"$work/replay.out" 2>"$work/replay.err"
    replay_status=$?
    "$board" --machine "$machine" "$@" "$script" >"$work/board.out" 2>"$work/board.err"
    board_status=$?
    runs=$((runs + 1))
    if [ "$replay_status" != "$board_status" ] || ! cmp -s "$work/replay.out" "$work/board.out" ||
        ! cmp -s "$work/replay.err" "$work/board.err"; then
        failures=$((failures + 1))
        echo "FAIL $name ($*): keypad-replay status $replay_status, keypad-board status $board_status"
        diff "$work/replay.out" "$work/board.out" | head -n 20
        diff "$work/replay.err" "$work/board.err" | head -n 5
        kept=$(mktemp "${TMPDIR:-/tmp}/board-mismatch-XXXXXX.txt")
        cp "$script" "$kept"
        echo "script kept in $kept"
    fi
}

case $what in
examples)
    for script in "$1"/*.txt; do
        for variant in 1 2; do
            compare "$(basename "$script")" "$script" --variant $variant
            compare "$(basename "$script")" "$script" --variant $variant --state
        done
    done ;;
random)
    generator=$1 seed=$2
    while [ "$seed" -le "$3" ]; do
        variant=$((seed % 2 + 1))
        "$generator" $variant "$seed" >"$work/script.txt"
        # --state shows the keypad's whole record; every fourth run checks the plain output.
        if [ $((seed % 4)) = 0 ]; then
            compare "seed $seed" "$work/script.txt" --variant $variant
        else
            compare "seed $seed" "$work/script.txt" --variant $variant --state
        fi
        seed=$((seed + 1))
    done ;;
nesting)
    # Wrong codes entered inside lockouts, deeper than the keypad nests its waits.
    for variant in 1 2; do
        "$(dirname "$0")/nesting_scripts.sh" $variant "$work"
        compare "ten wrong codes in a row, variant $variant" "$work/nested.txt" --variant $variant --state
        compare "codes entered inside lockouts, variant $variant" "$work/burst.txt" --variant $variant --state
    done ;;
*)
    echo "same_output.sh: unknown set \"$what\"" >&2
    exit 2 ;;
esac

echo "$runs comparisons, $failures different"
[ "$failures" = 0 ]
