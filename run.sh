#!/bin/sh
# Builds the programs and starts one of them: scooter unless another is named
# (pavenor_2_corrige, pavenor_1). "web" builds the web page instead, serves it
# on a free local port, prints its address and opens it in the browser, when
# there is a display.
set -eu
cd "$(dirname "$0")"
. scripts/deps.sh
install_missing_packages

program=${1:-scooter}
cmake -S . -B build -G Ninja -DBUILD_TESTING=OFF
if [ "$program" = web ]; then
    cmake --build build --target web
    open=""
    if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}${BROWSER:-}" ]; then open="--open"; fi
    exec /usr/bin/python3 web/serve.py build/share/pavenor/web $open
fi
cmake --build build --target "$program"
exec ./build/bin/"$program"
