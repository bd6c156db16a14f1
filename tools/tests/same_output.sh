#!/bin/sh
# keypad-board prints what keypad-replay prints, byte for byte, with the same
# exit status and error text, for the given scripts. Scripts that take the same
# arguments go to one keypad-board, which plays them on one board, reset
# between them: QEMU starts once a set.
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

# compare_set "ARGS" SCRIPT...: keypad-board plays the scripts on one board and
# prints what keypad-replay prints of each, in turn; on a difference, each is
# compared alone, which names it.
compare_set() {
    args=$1
    shift
    [ $# = 0 ] && return
    : >"$work/replay.out"
    : >"$work/replay.err"
    replay_status=0
    for script in "$@"; do
        # shellcheck disable=SC2086 # the arguments are words
        "$replay" $args "$script" >>"$work/replay.out" 2>>"$work/replay.err" || replay_status=$?
    done
    # shellcheck disable=SC2086
    "$board" --machine "$machine" $args "$@" >"$work/board.out" 2>"$work/board.err"
    board_status=$?
    if [ "$replay_status" = "$board_status" ] && cmp -s "$work/replay.out" "$work/board.out" &&
        cmp -s "$work/replay.err" "$work/board.err"; then
        runs=$((runs + $#))
        return
    fi
    echo "the set ($args) differs: each script alone"
    for script in "$@"; do
        # shellcheck disable=SC2086
        compare "$(basename "$script")" "$script" $args
    done
}

case $what in
examples)
    for variant in 1 2; do
        compare_set "--variant $variant" "$1"/*.txt
        compare_set "--variant $variant --state" "$1"/*.txt
    done ;;
random)
    generator=$1 seed=$2
    plain="" state_1="" state_2=""
    while [ "$seed" -le "$3" ]; do
        variant=$((seed % 2 + 1))
        script="$work/seed-$seed.txt"
        "$generator" $variant "$seed" >"$script"
        # --state shows the keypad's whole record; every fourth run checks the plain output.
        if [ $((seed % 4)) = 0 ]; then
            plain="$plain $script"
        elif [ $variant = 1 ]; then
            state_1="$state_1 $script"
        else
            state_2="$state_2 $script"
        fi
        seed=$((seed + 1))
    done
    # shellcheck disable=SC2086 # lists of paths without blanks
    compare_set "--variant 1" $plain
    # shellcheck disable=SC2086
    compare_set "--variant 1 --state" $state_1
    # shellcheck disable=SC2086
    compare_set "--variant 2 --state" $state_2 ;;
nesting)
    # Wrong codes entered inside lockouts, deeper than the keypad nests its waits.
    for variant in 1 2; do
        mkdir -p "$work/$variant"
        "$(dirname "$0")/nesting_scripts.sh" $variant "$work/$variant"
        compare_set "--variant $variant --state" "$work/$variant/nested.txt" "$work/$variant/burst.txt"
    done ;;
*)
    echo "same_output.sh: unknown set \"$what\"" >&2
    exit 2 ;;
esac

echo "$runs comparisons, $failures different"
[ "$failures" = 0 ]
