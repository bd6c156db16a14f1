#!/bin/sh
# A live board's clock against the host's over 60 s of events, one every
# 50 ms: wrong codes of keys held 1.2 s each, then the lockouts they start,
# so that the board sleeps and wakes between lines, and for the tick that
# ends each lockout. The board's clock must advance as the host's, within
# 0.1 %.
#   drift.sh BOARD MACHINE
board=$1 machine=$2
work=$(mktemp -d)

. "$(dirname "$0")/live_session.sh"
trap 'end_session; rm -rf "$work"' EXIT
start_session "$board" "$machine" "$work"

# The clocks are compared by the least offset of the pings in the first and
# in the last 10 s: a burst of load on the host delays some, not all.
ping_board
host_before=$ping_host
events=0 offset="" first=""
while elapsed=$(($(host_ms) - host_before)) && [ "$elapsed" -lt 60000 ]; do
    if [ $((events % 20)) = 10 ] && { [ "$elapsed" -lt 10000 ] || [ "$elapsed" -ge 50000 ]; }; then
        [ "$elapsed" -ge 50000 ] && [ -z "$first" ] && first=$offset offset=""
        least_offset
    fi
    # 5 keys of 25 events (a press, 23 idle, a release), then 110 idle.
    step=$((events % 235))
    if [ $step -lt 125 ] && [ $((step % 25)) = 0 ]; then
        send "press 1"
    elif [ $step -lt 125 ] && [ $((step % 25)) = 24 ]; then
        send release
    else
        send idle
    fi
    events=$((events + 1))
    sleep 0.05
done
host_advanced=$((ping_host - host_before))
board_advanced=$((host_advanced + offset - first))
# A lockout may last 30 s more: the measure is taken, the board is not waited for.
kill "$session_pid"
end_session
if ! grep -q ' edit1 clavier bloqué$' "$work/out"; then
    echo "FAIL: no lockout in $events events: $(tail -n 3 "$work/out")"
    exit 1
fi
drift=$((board_advanced - host_advanced))
echo "$machine: $events events; host advanced $host_advanced ms, board advanced $board_advanced ms," \
    "drift $drift ms ($(awk -v d=$drift -v h=$host_advanced 'BEGIN { printf "%.3f", 100 * d / h }') %)"
# 0.1 %: 1 ms a second.
if [ $((${drift#-} * 1000)) -gt "$host_advanced" ]; then
    echo "FAIL clock_drift: the board's clock drifted $drift ms in $host_advanced ms"
    exit 1
fi
echo "drift within 0.1 %"
