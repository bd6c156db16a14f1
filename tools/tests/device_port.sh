#!/bin/sh
# keypad-board --device on a board behind a serial port, QEMU's on a
# pseudo-terminal standing in for a USB serial adapter: the port is one
# program's at a time; a program ended by SIGINT or SIGTERM in a minute's
# pause, in a lockout or in a key held for a minute puts the port's settings
# back and leaves no half line; and after it, or after one killed outright
# (SIGKILL), which leaves the board in its session with script lines it has
# not read, the next run resets the board at once and prints what
# keypad-replay prints, with no 10 s wait for a board that does not say it is
# ready.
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

# Where a run is ended: in a minute's pause after its first key, in the
# lockout after a wrong code (a minute's pause behind it), and in a key held
# for a minute after a first; each once the board has printed what comes
# before.
printf '0 press 3\n1200 release\n61200 idle\n62000 press 1\n63200 release\n' >"$work/pause.txt"
{ for i in 0 1 2 3 4; do printf '%d press 1\n%d release\n' $((i * 1300)) $((i * 1300 + 1200)); done
  printf '66400 idle\n'; } >"$work/lockout.txt"
printf '0 press 3\n1200 release\n1300 press 1\n61300 release\n' >"$work/hold.txt"
"$replay" --variant 2 "$factory" >"$work/next.expected"
for place in "pause: edit2 " "lockout:clavier bloqué" "hold: edit2 "; do
    script=${place%%:*} seen=${place#*:}
    for ending in INT:130 TERM:143 KILL:137; do
        signal=${ending%%:*} expected=${ending#*:}
        name="${script}_sig$(echo $signal | tr 'A-Z' 'a-z')"
        # As a killed program left it otherwise (stty may say it could not
        # set all, on a pseudo-terminal, and sets what the check compares).
        stty -F "$port" "$before" 2>/dev/null
        "$board" --variant 2 --device "$port" "$work/$script.txt" >"$work/run.out" 2>"$work/run.err" &
        pid=$!
        for i in $(seq 100); do grep -q "$seen" "$work/run.out" && break; sleep 0.1; done
        grep -q "$seen" "$work/run.out" || fail "${name}_started: $(cat "$work/run.out" "$work/run.err")"
        kill -$signal $pid
        wait $pid 2>/dev/null
        status=$?
        [ $status = $expected ] || fail "${name}_status: $status: $(cat "$work/run.err")"
        if [ $signal != KILL ]; then
            [ "$(stty -F "$port" -g)" = "$before" ] || fail "${name}_port_settings_put_back: $(stty -F "$port" -a)"
            [ -z "$(tail -c 1 "$work/run.out")" ] || fail "${name}_output_ends_on_a_line"
        fi
        start=$(date +%s)
        "$board" --variant 2 --device "$port" --silence-limit 5000 "$factory" >"$work/next.out" 2>"$work/next.err"
        status=$?
        took=$(($(date +%s) - start))
        echo "$machine, $name: the next script took $took s, status $status"
        if [ $status != 0 ] || ! cmp -s "$work/next.out" "$work/next.expected" || [ $took -gt 20 ]; then
            fail "${name}_board_ready_after: $(cat "$work/next.err")"
        fi
    done
done

[ "$failures" = 0 ] && echo "all device port checks passed"
exit "$failures"
