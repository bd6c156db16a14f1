#!/bin/sh
# Redraws the pictures of the windows shown in the README, into docs/.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja
cmake --build build --target pavenor-screenshot
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
./build/bin/pavenor-screenshot docs
