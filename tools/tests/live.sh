#!/bin/sh
# keypad-board --live: events as they come, the board's own clock on the
# output (left out of the comparisons here), a panel that answers the cues.
# live.sh BOARD REPLAY MACHINE [IMAGES]
program=$1 replay=$2 machine=$3 images=${4:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# keypad-board on the machine, with the images given if any.
board() {
    "$program" --machine "$machine" ${images:+--images "$images"} "$@"
}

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
    printf '\001\002\377 garbage\r\npress 1\000\n'
    printf 'quit\n'
} >"$work/bad.in"
board --variant 2 --live --state <"$work/bad.in" >"$work/bad.out" 2>"$work/bad.err"
printf '0 quit\n' | "$replay" --variant 2 --state | sed 's/^[0-9]* //' >"$work/untouched"
{
    echo "error words must be separated by single spaces"
    echo "error unknown event: bogus"
    echo "error no such key: 9"
    echo "error this event takes no argument: release"
    echo "error no cue is waiting for an answer: ack 1 ok"
    echo "error line too long"
    echo 'error unknown event'
    echo 'error no such key'
    cat "$work/untouched"
} >"$work/bad.expected"
expect bad_lines_change_nothing "$work/bad.expected" "$work/bad.out"

# A panel that cannot play the cue abandons the run as a failed cue does: the
# same lines as a replay with the sound off at the release.
{ printf 'press 3\n'; sleep 2; printf 'release\nack 1 failed\nack 1 shown\nquit\n'; } |
    board --variant 2 --live --panel --state >"$work/failed.out" 2>"$work/failed.err"
printf '0 press 3\n1500 sound off\n1500 release\n1500 quit\n' | "$replay" --variant 2 --state | sed 's/^[0-9]* //' >"$work/failed.replay"
# The board asks for the cue ("cue 1") before the panel answers that it failed.
awk '/^cue 1 failed$/ && !asked { print "cue 1"; asked = 1 } { print }' "$work/failed.replay" >"$work/failed.expected"
expect failed_cue_from_panel "$work/failed.expected" "$work/failed.out"

# The box of a failed cue holds the step until the panel says it is shown
# and closed: a line that comes meanwhile waits for it, and is then handled.
{ printf 'press 3\n'; sleep 2; printf 'release\nack 1 failed\nquit\n'; sleep 1; printf 'ack 1 shown\n'; } |
    board --variant 2 --live --panel >"$work/box.out" 2>"$work/box.err"
printf 'edit1 4\ncue 1\ncue 1 failed\nedit2 0 0 0 0\nquit\n' >"$work/box.expected"
expect box_waits_for_its_ack "$work/box.expected" "$work/box.out"
closed=$(sed -n 's/^\([0-9]*\) edit2 .*/\1/p' "$work/box.out")
failed=$(sed -n 's/^\([0-9]*\) cue 1 failed$/\1/p' "$work/box.out")
if [ -z "$closed" ] || [ -z "$failed" ] || [ $((closed - failed)) -lt 900 ]; then
    echo "FAIL box_holds_the_step: the step went on at ${closed:-?} ms, the box opened at ${failed:-?} ms"
    failures=$((failures + 1))
fi

# A panel whose input ends leaves no box open: the wait ends at once.
{ printf 'press 3\n'; sleep 2; printf 'release\nack 1 failed\nquit\n'; } |
    board --variant 2 --live --panel >"$work/ended.out" 2>"$work/ended.err"
{
    echo "edit1 4"; echo "cue 1"; echo "cue 1 failed"
    echo "error no answer before the end of the input"; echo "edit2 0 0 0 0"; echo "quit"
} >"$work/ended.expected"
expect box_ends_with_the_input "$work/ended.expected" "$work/ended.out"

# An event sent as the board asks for a cue comes before the panel's answer:
# it waits for the cue, which plays.
{ printf 'press 3\n'; sleep 2; printf 'release\npress 1\nack 1 ok\nquit\n'; } |
    board --variant 2 --live --panel --state >"$work/behind.out" 2>"$work/behind.err"
printf '0 press 3\n1500 release\n1500 press 1\n1500 quit\n' | "$replay" --variant 2 --state |
    sed 's/^[0-9]* //' >"$work/behind.expected"
expect event_before_the_answer_waits "$work/behind.expected" "$work/behind.out"

# One bound for a live line, as for a script line: 256 bytes, a CR aside.
{
    printf 'type %s\n' "$(head -c 250 /dev/zero | tr '\0' a)"
    printf 'type %s\r\n' "$(head -c 251 /dev/zero | tr '\0' b)"
    printf 'type %s\n' "$(head -c 252 /dev/zero | tr '\0' c)"
    printf 'quit\n'
} | board --variant 2 --live >"$work/longest.out" 2>"$work/longest.err"
printf 'error line too long\nquit\n' >"$work/longest.expected"
expect longest_live_lines "$work/longest.expected" "$work/longest.out"

# A failed run started by a left press makes the panel let go of the key
# (release_mouse) before the nested release step; each box waits for its ack.
# The lines are those of a replay, with release_mouse, which it does not print.
{
    printf 'press 3\n'; sleep 2
    printf 'release\nack 1 ok\nstop\nsound off\npress 1\nack 1 shown\nack 1 shown\nquit\n'
} | board --variant 2 --live --panel --state >"$work/mouse.out" 2>"$work/mouse.err"
printf '0 press 3\n1500 release\n1500 stop\n1500 sound off\n1500 press 1\n1500 quit\n' |
    "$replay" --variant 2 --state | sed 's/^[0-9]* //' |
    awk '/^cue 1 failed$/ && !let_go { print "release_mouse"; let_go = 1 } { print }' >"$work/mouse.expected"
expect release_mouse_before_the_nested_release "$work/mouse.expected" "$work/mouse.out"

# A ping is answered at once, also while a cue waits, where it neither fails
# the cue nor counts as the one line kept for after it.
{
    printf 'ping\npress 3\n'; sleep 2
    printf 'release\nping\nidle\nping\nack 1 ok\nquit\n'
} | board --variant 2 --live --panel >"$work/ping.out" 2>"$work/ping.err"
printf 'pong\nedit1 4\ncue 1\npong\npong\nedit2 4 0 0 0\nquit\n' >"$work/ping.expected"
expect ping_answered_anytime "$work/ping.expected" "$work/ping.out"

# Typing over a field makes the keypad draw its next text there even when it
# is the text it drew last.
printf 'press 3\nrelease\nedited edit2\npress 3\nrelease\nedited edit1\nquit\n' |
    board --variant 2 --live >"$work/edited.out" 2>"$work/edited.err"
printf 'edit2 0 0 0 0\nedit2 0 0 0 0\nquit\n' >"$work/edited.expected"
expect edited_field_is_redrawn "$work/edited.expected" "$work/edited.out"
printf 'press 3\nrelease\npress 3\nrelease\nquit\n' |
    board --variant 2 --live >"$work/unedited.out" 2>"$work/unedited.err"
printf 'edit2 0 0 0 0\nquit\n' >"$work/unedited.expected"
expect unedited_field_is_not_redrawn "$work/unedited.expected" "$work/unedited.out"

# A flood of lines at full speed, garbage among them, loses nothing: every
# line gets its answer and the last one still quits.
awk 'BEGIN { for (i = 0; i < 3000; i++) print (i % 3 ? "idle" : "x" i) }' >"$work/flood.in"
echo quit >>"$work/flood.in"
board --variant 1 --live <"$work/flood.in" >"$work/flood.out" 2>"$work/flood.err"
status=$?
errors=$(grep -c ' error unknown event: x' "$work/flood.out")
if [ "$status" != 0 ] || [ "$errors" != 1000 ] || ! tail -n 1 "$work/flood.out" | grep -q ' quit$'; then
    echo "FAIL flood: status $status, $errors error lines of 1000, last line: $(tail -n 1 "$work/flood.out")"
    cat "$work/flood.err"
    failures=$((failures + 1))
fi

# The board's clock starts with the session, not with its first event.
(sleep 1; echo quit) | board --variant 2 --live >"$work/late.out" 2>"$work/late.err"
if ! grep -q '^[1-9][0-9][0-9][0-9]* quit$' "$work/late.out"; then
    echo "FAIL clock_starts_with_the_session: $(cat "$work/late.out" "$work/late.err")"
    failures=$((failures + 1))
fi

# A board that hangs once the input has ended is a fault within the limit,
# not a wait without end.
mkfifo "$work/hang.in"
"$program" --machine "$machine" ${images:+--images "$images"} --variant 2 --live --silence-limit 2000 \
    <"$work/hang.in" >"$work/hang.out" 2>"$work/hang.err" &
pid=$!
exec 3>"$work/hang.in"
printf 'ping\npress 1\n' >&3
for i in $(seq 50); do grep -q ' pong$' "$work/hang.out" && break; sleep 0.1; done
kill -STOP "$(pgrep -P $pid qemu-system-arm)"
printf 'release\n' >&3
exec 3>&-
for i in $(seq 100); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
if kill -0 $pid 2>/dev/null; then
    kill $pid
    echo "FAIL hung_board_after_the_input: keypad-board still waits 10 s on"
    failures=$((failures + 1))
else
    wait $pid
    status=$?
    if [ "$status" != 1 ] || ! grep -q 'the board said nothing for 2 s' "$work/hang.err"; then
        echo "FAIL hung_board_after_the_input: status $status: $(cat "$work/hang.err")"
        failures=$((failures + 1))
    fi
fi

# A panel that sends lines while the board waits for the answer to a box,
# then goes without giving it (the lines of the issue's reproduction); a
# panel killed while the board waits for its answer to a chime. The end of
# the input ends the session at once, the board giving the wait up, and the
# lines held back for it are told. Each panel first waits for the session to
# begin (a ping answered), so that a slow start does not cut the hold short.
for panel in gone killed; do
    mkfifo "$work/$panel.in"
    board --variant 2 --live --panel <"$work/$panel.in" >"$work/$panel.out" 2>"$work/$panel.err" &
    pid=$!
    exec 3>"$work/$panel.in"
    printf 'ping\n' >&3
    for i in $(seq 100); do grep -q ' pong$' "$work/$panel.out" && break; sleep 0.1; done
    printf 'press 1\n' >&3
    sleep 1.4
    if [ $panel = gone ]; then
        printf 'release\nsound off\nrelease\nping\nack 2 shown\nstop\npress 2\nack 2 shown\npress 2 middle\n' >&3
        printf 'ack 2 ok\nack 1 failed\npress 1\nack 2 shown\nack 2 ok\npress 4 right\nstop\nrelease\n' >&3
        printf 'press 2\nack 1 failed\nping\nquit\n' >&3
    else
        printf 'release\n' >&3
        for i in $(seq 100); do grep -q ' cue 1$' "$work/$panel.out" && break; sleep 0.05; done
    fi
    exec 3>&-
    for i in $(seq 80); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    if kill -0 $pid 2>/dev/null; then
        kill $pid
        echo "FAIL input_end_during_a_wait_$panel: keypad-board still runs 8 s after its input ended"
        failures=$((failures + 1))
    elif ! wait $pid || ! grep -q ' error no answer before the end of the input$' "$work/$panel.out"; then
        echo "FAIL input_end_during_a_wait_$panel: $(cat "$work/$panel.err")"
        cat "$work/$panel.out"
        failures=$((failures + 1))
    fi
done
if ! grep -q 'the input ended while the board waited for the panel.s answer: [0-9]* line(s) held back' "$work/gone.err"; then
    echo "FAIL input_end_tells_lines_not_sent: $(cat "$work/gone.err")"
    failures=$((failures + 1))
fi

# Standard input is left as it was found: what follows in it is read by the
# next program.
(echo quit; sleep 1; echo rest) |
    { "$program" --machine "$machine" ${images:+--images "$images"} --variant 2 --live >/dev/null 2>&1
      cat; } >"$work/next.out" 2>"$work/next.err"
if [ "$(cat "$work/next.out")" != rest ]; then
    echo "FAIL input_left_as_found: $(cat "$work/next.out" "$work/next.err")"
    failures=$((failures + 1))
fi

# No session's clock runs behind its start: every stamp is a count of
# milliseconds, never negative.
for out in "$work"/*.out; do
    if grep -q '^-' "$out"; then
        echo "FAIL stamps_never_negative: $(basename "$out"): $(grep -m 1 '^-' "$out")"
        failures=$((failures + 1))
    fi
done

[ "$failures" = 0 ] && echo "all live checks passed"
exit "$failures"
