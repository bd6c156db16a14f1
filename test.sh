#!/bin/sh
# Builds everything and runs every test. With --sanitize, under AddressSanitizer
# and UndefinedBehaviorSanitizer, in a build folder of its own.
set -eu
cd "$(dirname "$0")"
. scripts/deps.sh
install_missing_packages

# The build that the CI packages takes Debian's flags for packages, hardened;
# the sanitizers instrument the code their own way.
build=build sanitize=OFF flags="-C packaging/debian_flags.cmake"
if [ "${1:-}" = "--sanitize" ]; then build=build-sanitize sanitize=ON flags=""; fi

# Headless: no display, no sound card, no session bus needed.
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

# shellcheck disable=SC2086 # $flags is an option and its file, or nothing
cmake -S . -B "$build" -G Ninja -DBUILD_TESTING=ON -DPAVENOR_SANITIZE=$sanitize $flags
cmake --build "$build"
ctest --test-dir "$build" --output-on-failure -j2
