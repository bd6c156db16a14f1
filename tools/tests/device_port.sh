#!/bin/sh
# keypad-board --device on a board behind a serial port, QEMU's on a
# pseudo-terminal standing in for a USB serial adapter: the port is one
# program's at a time; a program interrupted (SIGINT) in the middle of a
# minute's pause puts the port's settings back; and after it, or after one
# killed outright (SIGKILL), which leaves the board in its session with script
# lines it has not read, the next run resets the board at once and prints
# what keypad-replay prints, with no 10 s wait for a board that does not say
# it is ready.
#   device_port.sh KEYPAD_BOARD KEYPAD_REPLAY MACHINE IMAGES
board=$1 replay=$2 machine=$3 images=$4
factory="$(dirname "$0")/../../examples/factory-code.txt"
work=$(mktemp -d)
failures=0
trap 'kill $qemu $holder 2>/dev/null; rm -rf "$work"' EXIT

qemu-system-arm -M "$machine" -nodefaults -display none -serial pty \
    -kernel "$images/firmware-$machine-2.bin" >"$work/qemu.out" 2>&1 &
qemu=$!
port=
for i in $(seq 100); do
    port=$(sed -n 's/.*redirected to \(\/dev\/[^ ]*\).*/\1/p' "$work/qemu.out")
    [ -n "$port" ] && break
    sleep 0.05
done
if [ -z "$port" ]; then
    echo "FAIL: QEMU did not say where its serial port is: $(cat "$work/qemu.out")"
    exit 1
fi
# As it is until a program sets it up.
stty -F "$port" sane
before=$(stty -F "$port" -g)

fail() {
    echo "FAIL $1"
    failures=$((failures + 1))
}

# One program holds the port; a second is refused, the first goes on.
mkfifo "$work/held.in"
"$board" --variant 2 --device "$port" --live <"$work/held.in" >"$work/held.out" 2>"$work/held.err" &
holder=$!
exec 3>"$work/held.in"
printf 'ping\n' >&3
for i in $(seq 100); do grep -q ' pong$' "$work/held.out" && break; sleep 0.1; done
"$board" --variant 2 --device "$port" "$factory" >"$work/second.out" 2>"$work/second.err"
status=$?
if [ $status != 1 ] ||
    [ "$(cat "$work/second.err")" != "keypad-board: cannot open the serial port $port: another program is using it" ]; then
    fail "port_held_by_one_program: status $status: $(cat "$work/second.err")"
fi
printf 'ping\nquit\n' >&3
exec 3>&-
wait $holder
holder=
if [ "$(grep -c ' pong$' "$work/held.out")" != 2 ]; then
    fail "first_program_goes_on: $(cat "$work/held.out" "$work/held.err")"
fi

printf '0 press 3\n1200 release\n61200 idle\n62000 press 1\n63200 release\n' >"$work/pause.txt"
"$replay" --variant 2 "$factory" >"$work/next.expected"
for signal in INT KILL; do
    # In the middle of the pause, after its first key.
    "$board" --variant 2 --device "$port" "$work/pause.txt" >"$work/pause.out" 2>"$work/pause.err" &
    pid=$!
    for i in $(seq 100); do grep -q ' edit2 ' "$work/pause.out" && break; sleep 0.1; done
    kill -$signal $pid
    wait $pid 2>/dev/null
    status=$?
    if [ $signal = INT ]; then
        [ $status = 130 ] || fail "interrupted_by_sigint: status $status: $(cat "$work/pause.err")"
        [ "$(stty -F "$port" -g)" = "$before" ] || fail "port_settings_put_back: $(stty -F "$port" -a)"
    fi
    start=$(date +%s)
    "$board" --variant 2 --device "$port" --silence-limit 5000 "$factory" >"$work/next.out" 2>"$work/next.err"
    status=$?
    took=$(($(date +%s) - start))
    echo "$machine: the next script after one ended by SIG$signal took $took s, status $status"
    if [ $status != 0 ] || ! cmp -s "$work/next.out" "$work/next.expected" || [ $took -gt 20 ]; then
        fail "board_ready_after_a_run_ended_by_sig$signal: $(cat "$work/next.err")"
    fi
done

[ "$failures" = 0 ] && echo "all device port checks passed"
exit "$failures"
