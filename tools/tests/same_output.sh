#!/bin/sh
# keypad-board prints what keypad-replay prints, byte for byte, with the same
# exit status and error text, for the given scripts.
#   same_output.sh BOARD REPLAY examples DIR
#   same_output.sh BOARD REPLAY random GENERATOR FIRST LAST
#   same_output.sh BOARD REPLAY nesting GENERATOR
board=$1 replay=$2 what=$3
shift 3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 runs=0

# compare NAME SCRIPT ARGS...: both tools on SCRIPT, outputs and statuses equal.
compare() {
    name=$1 script=$2
    shift 2
    "$replay" "$@" "$script" >"$work/replay.out" 2>"$work/replay.err"
    replay_status=$?
    "$board" "$@" "$script" >"$work/board.out" 2>"$work/board.err"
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
        ms=0
        for level in 1 2 3 4 5 6 7 8 9 10; do
            for k in 1 2 3 4 5; do
                [ $variant = 1 ] && [ $k = 5 ] && continue
                echo "$ms press 1"; ms=$((ms + 1200)); echo "$ms release"; ms=$((ms + 100))
            done
        done >"$work/nested.txt"
        compare "ten wrong codes in a row, variant $variant" "$work/nested.txt" --variant $variant --state
        { echo "0 press 3"; echo "1200 release"; echo "1300 press 1"; echo "2500 release"
          echo "2600 press 1"; echo "3800 release"; echo "3900 press 2"; echo "5100 release"
          [ $variant = 2 ] && { echo "5200 press 3"; echo "6400 release"; }
          ms=$([ $variant = 2 ] && echo 6400 || echo 5100)
          level=0
          while [ $level -lt 12 ]; do
              echo "$((ms + 50)) press 3"
              for k in 1 2 3 4 5; do echo "$((ms + 1100)) press $((k % 2 + 1))"; done
              ms=$((ms + 1100)); level=$((level + 1))
          done; } >"$work/burst.txt"
        compare "codes entered inside lockouts, variant $variant" "$work/burst.txt" --variant $variant --state
    done ;;
*)
    echo "same_output.sh: unknown set \"$what\"" >&2
    exit 2 ;;
esac

echo "$runs comparisons, $failures different"
[ "$failures" = 0 ]
