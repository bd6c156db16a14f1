#!/bin/sh
# Builds everything and runs every test.
#   ./test.sh             all the tests
#   ./test.sh --quick     only those that need neither QEMU nor real time
#   ./test.sh --sanitize  all, under AddressSanitizer and UndefinedBehaviorSanitizer,
#                         in a build folder of its own
set -eu
cd "$(dirname "$0")"
. scripts/deps.sh
install_missing_packages

# The build that the CI packages takes Debian's flags for packages, hardened;
# the sanitizers instrument the code their own way.
build=build select=""
configure() {
    # shellcheck disable=SC2086 # $3 is options, or nothing
    cmake -S . -B "$1" -G Ninja -DBUILD_TESTING=ON -DPAVENOR_SANITIZE="$2" $3
}
case "${1:-}" in
"") ;;
--quick) select="--label-exclude qemu|realtime" ;;
--sanitize)
    # The firmware is the same under the host's sanitizers: the plain build's.
    configure build OFF "-C packaging/debian_flags.cmake" >/dev/null
    build=build-sanitize ;;
*)
    echo "usage: $0 [--quick | --sanitize]" >&2
    exit 2 ;;
esac

# Headless: no display, no sound card, no session bus needed.
export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
export XDG_RUNTIME_DIR="${XDG_RUNTIME_DIR:-$(mktemp -d)}"
chmod 700 "$XDG_RUNTIME_DIR"

if [ "$build" = build-sanitize ]; then
    configure "$build" ON "-DPAVENOR_FIRMWARE_FROM=$PWD/build"
else
    configure "$build" OFF "-C packaging/debian_flags.cmake"
fi
cmake --build "$build"
# Tests that mostly sleep run beside those that compute, which take a core each
# (cores.json): hence more jobs than cores.
# shellcheck disable=SC2086 # $select is options, or nothing
ctest --test-dir "$build" --output-on-failure -j "$(($(nproc) * 6))" \
    --resource-spec-file "$PWD/$build/cores.json" $select
