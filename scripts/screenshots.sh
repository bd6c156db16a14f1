#!/bin/sh
# Redraws the pictures of the windows shown in the README, into docs/, at
# 100 % and 200 % scaling.
set -eu
cd "$(dirname "$0")/.."
cmake -S . -B build -G Ninja
cmake --build build --target pavenor-screenshot
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
./build/bin/pavenor-screenshot docs
./build/bin/pavenor-screenshot docs 2 # at 200 %, as on a high-density screen
