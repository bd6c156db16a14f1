#!/bin/sh
# A program killed while its script waits on a board on a serial port (here
# QEMU's port on a pseudo-terminal, in real time) leaves the board in its
# session, in a minute's pause, with script lines it has not read yet. The
# next program resets the board over the link, which the board does at once:
# the next script prints what keypad-replay prints, with no 10 s wait for a
# board that does not say it is ready.
#   reset_after_interruption.sh KEYPAD_BOARD KEYPAD_REPLAY MACHINE IMAGES
board=$1 replay=$2 machine=$3 images=$4
work=$(mktemp -d)
qemu=""
trap '[ -n "$qemu" ] && kill $qemu 2>/dev/null; rm -rf "$work"' EXIT

qemu-system-arm -M "$machine" -nodefaults -display none -serial pty \
    -kernel "$images/firmware-$machine-2.bin" >"$work/qemu.out" 2>&1 &
qemu=$!
device=""
for i in $(seq 100); do
    device=$(sed -n 's/.*redirected to \(\/dev\/pts\/[0-9]*\).*/\1/p' "$work/qemu.out")
    [ -n "$device" ] && break
    sleep 0.1
done
if [ -z "$device" ]; then
    echo "FAIL: QEMU gave no pseudo-terminal"; cat "$work/qemu.out"; exit 1
fi

printf '0 press 3\n1200 release\n61200 idle\n62000 press 1\n63200 release\n' >"$work/pause.txt"
"$board" --variant 2 --device "$device" "$work/pause.txt" >/dev/null 2>"$work/first.err" &
first=$!
sleep 4
kill -KILL $first
wait $first 2>/dev/null

"$replay" --variant 2 "$(dirname "$0")/../../examples/factory-code.txt" >"$work/expected"
started=$(date +%s)
"$board" --variant 2 --device "$device" "$(dirname "$0")/../../examples/factory-code.txt" \
    >"$work/out" 2>"$work/err"
status=$?
took=$(($(date +%s) - started))
echo "$machine: the next script after the killed one took $took s, status $status"
if [ $status != 0 ] || ! cmp -s "$work/expected" "$work/out"; then
    echo "FAIL: the next script did not print keypad-replay's output"
    cat "$work/err"
    diff "$work/expected" "$work/out"
    exit 1
fi
