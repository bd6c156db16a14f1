#!/bin/sh
# Builds the project and replays an example session of the keypad.
set -eu
cd "$(dirname "$0")"
. scripts/deps.sh
install_missing_packages

cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF
cmake --build build --target keypad-replay
./build/replay/keypad-replay --variant 2 examples/factory-code.txt
