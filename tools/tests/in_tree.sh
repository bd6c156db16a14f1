#!/bin/sh
# Runs a board test with a copy of keypad-board placed in TREE/bin, so that it
# takes the firmware images of TREE/share/pavenor/firmware.
#   in_tree.sh TREE KEYPAD_BOARD TEST [ARGS...]: runs TEST COPY ARGS...
tree=$1 board=$2 test=$3
shift 3
mkdir -p "$tree/bin"
cp "$board" "$tree/bin/keypad-board"
exec "$test" "$tree/bin/keypad-board" "$@"
