#!/bin/sh
# A live board keeps the host's time when QEMU does not run for a while, as
# on a busy host: stopped (SIGSTOP) three times for 2 s, the board's clock
# still advances as the host's, within 50 ms; and a hold spans a stall at its
# true length: 1.5 s with a stall of 1 s inside counts, 0.9 s with a stall of
# 0.5 s inside does not.
#   stalls.sh BOARD MACHINE
board=$1 machine=$2
work=$(mktemp -d)
failures=0

. "$(dirname "$0")/live_session.sh"
trap 'end_session; rm -rf "$work"' EXIT
start_session "$board" "$machine" "$work"

clock_offset
host_before=$ping_host offset_before=$offset
for i in 1 2 3; do
    stall 2
    sleep 0.5
done
clock_offset
host_advanced=$((ping_host - host_before))
board_advanced=$((host_advanced + offset - offset_before))
echo "$machine: 3 stalls of 2 s: host advanced $host_advanced ms, board advanced $board_advanced ms"
lag=$((host_advanced - board_advanced))
if [ ${lag#-} -gt 50 ]; then
    echo "FAIL clock_through_stalls: the board's clock is $lag ms behind the host's"
    failures=$((failures + 1))
fi

# hold KEY: the key held over a stall (times in seconds: before, stall, after).
hold() {
    held_from=$(host_ms)
    send "press $1"
    sleep "$2"
    stall "$3"
    sleep "$4"
    send release
    held=$(($(host_ms) - held_from))
}
hold 3 0.25 1 0.25
long_hold=$held
hold 1 0.2 0.5 0.2
short_hold=$held
echo "$machine: holds of $long_hold ms (1 s stalled) and $short_hold ms (0.5 s stalled)"
send quit
end_session

# The first hold shows key 3's weight; the second, too short, nothing.
{
    for i in $(seq "$pongs"); do echo pong; done
    printf 'edit1 4\ncue 1\nedit2 4 0 0 0\nquit\n'
} >"$work/expected"
if ! sed 's/^[0-9]* //' "$work/out" | cmp -s "$work/expected" -; then
    echo "FAIL holds_over_stalls:"
    sed 's/^[0-9]* //' "$work/out" | diff "$work/expected" -
    cat "$work/err"
    # A host too slow to keep the hold's length makes the check say nothing.
    [ "$short_hold" -ge 1050 ] && echo "(the host held the short key $short_hold ms: rerun)"
    failures=$((failures + 1))
fi

[ "$failures" = 0 ] && echo "all stall checks passed"
exit "$failures"
