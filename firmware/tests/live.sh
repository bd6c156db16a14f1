#!/bin/sh
# keypad-board --live: events as they come, the board's own clock on the
# output (left out of the comparisons here), a panel that answers the cues.
board=$1 replay=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# The output without the board's time before each line.
unstamped() {
    sed 's/^[0-9]* //' "$1"
}

# expect NAME EXPECTED_FILE GOT_FILE
expect() {
    if ! unstamped "$3" | cmp -s "$2" -; then
        echo "FAIL $1:"; unstamped "$3" | diff "$2" - | head -n 20
        failures=$((failures + 1))
    fi
}

# Bad lines each get an error line and change nothing: the state after them
# is the state of a keypad that saw nothing.
{
    printf 'press  3\nbogus\npress 9\nrelease now\nack 1 ok\n'
    head -c 300 /dev/zero | tr '\0' x; printf '\n'
    printf '\001\002\377 garbage\r\n'
    printf 'quit\n'
} >"$work/bad.in"
"$board" --variant 2 --live --state <"$work/bad.in" >"$work/bad.out" 2>"$work/bad.err"
printf '0 quit\n' | "$replay" --variant 2 --state | sed 's/^[0-9]* //' >"$work/untouched"
{
    echo "error words must be separated by single spaces"
    echo "error unknown event: bogus"
    echo "error no such key: 9"
    echo "error this event takes no argument: release"
    echo "error no cue is waiting for an answer: ack 1 ok"
    echo "error line too long"
    printf 'error unknown event: \001\002\377\n'
    cat "$work/untouched"
} >"$work/bad.expected"
expect bad_lines_change_nothing "$work/bad.expected" "$work/bad.out"

# A panel that cannot play the cue abandons the run as a failed cue does: the
# same lines as a replay with the sound off at the release.
{ printf 'press 3\n'; sleep 2; printf 'release\nack 1 failed\nquit\n'; } |
    "$board" --variant 2 --live --panel --state >"$work/failed.out" 2>"$work/failed.err"
printf '0 press 3\n1500 sound off\n1500 release\n1500 quit\n' | "$replay" --variant 2 --state | sed 's/^[0-9]* //' >"$work/failed.replay"
# The board asks for the cue ("cue 1") before the panel answers that it failed.
awk '/^cue 1 failed$/ && !asked { print "cue 1"; asked = 1 } { print }' "$work/failed.replay" >"$work/failed.expected"
expect failed_cue_from_panel "$work/failed.expected" "$work/failed.out"

# A flood of lines at full speed, garbage among them, loses nothing: every
# line gets its answer and the last one still quits.
awk 'BEGIN { for (i = 0; i < 3000; i++) print (i % 3 ? "idle" : "x" i) }' >"$work/flood.in"
echo quit >>"$work/flood.in"
"$board" --variant 1 --live <"$work/flood.in" >"$work/flood.out" 2>"$work/flood.err"
status=$?
errors=$(grep -c ' error unknown event: x' "$work/flood.out")
if [ "$status" != 0 ] || [ "$errors" != 1000 ] || ! tail -n 1 "$work/flood.out" | grep -q ' quit$'; then
    echo "FAIL flood: status $status, $errors error lines of 1000, last line: $(tail -n 1 "$work/flood.out")"
    cat "$work/flood.err"
    failures=$((failures + 1))
fi

# The board's clock starts with the session, not with its first event.
(sleep 1; echo quit) | "$board" --variant 2 --live >"$work/late.out" 2>"$work/late.err"
if ! grep -q '^[1-9][0-9][0-9][0-9]* quit$' "$work/late.out"; then
    echo "FAIL clock_starts_with_the_session: $(cat "$work/late.out" "$work/late.err")"
    failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "all live checks passed"
exit "$failures"
