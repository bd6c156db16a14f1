#!/bin/sh
# Builds the programs and starts one of them: scooter unless another is named
# (pavenor_2_corrige, pavenor_1).
set -eu
cd "$(dirname "$0")"
. scripts/deps.sh
install_missing_packages

program=${1:-scooter}
cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF
cmake --build build --target "$program"
exec ./build/bin/"$program"
