#!/bin/sh
# Builds the fuzz targets with clang, libFuzzer and the sanitizers in build-fuzz,
# then runs each for SECONDS (default 20) from its seeds in fuzz/corpus/<target>.
#   fuzz/run.sh [SECONDS] [keypad_events|script|jpeg|wave|board_link|board_driver ...]
# Inputs found go to build-fuzz/corpus/<target>, a crash to build-fuzz/findings/.
set -eu
cd "$(dirname "$0")/.."
seconds=${1:-20}
[ $# -gt 0 ] && shift
targets=${*:-keypad_events script jpeg wave board_link board_driver}
. scripts/deps.sh
install_missing_packages clang-14 libfuzzer-14-dev

cmake -S . -B build-fuzz -G Ninja -DCMAKE_CXX_COMPILER=clang++-14 -DPAVENOR_FUZZ=ON \
    -DBUILD_TESTING=OFF -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --target $(for t in $targets; do printf '%s_fuzzer ' "$t"; done)

export SDL_AUDIODRIVER=dummy
mkdir -p build-fuzz/findings
for t in $targets; do
    mkdir -p "build-fuzz/corpus/$t"
    # Caps: a hang is 10 s on one input, and no input may ask for 256 MiB at once.
    set -- -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -malloc_limit_mb=256 \
        -print_final_stats=1 -artifact_prefix="build-fuzz/findings/$t-"
    [ -f "fuzz/$t.dict" ] && set -- "$@" -dict="fuzz/$t.dict"
    case $t in
    keypad_events) ;;
    board_link | board_driver) set -- "$@" -max_len=4096 ;; # each item may be seconds of ticks
    *) set -- "$@" -max_len=65536 ;;
    esac
    echo "== fuzzing $t for $seconds s"
    if ! "build-fuzz/bin/${t}_fuzzer" "$@" "build-fuzz/corpus/$t" "fuzz/corpus/$t" \
        >"build-fuzz/$t.log" 2>&1; then
        tail -n 60 "build-fuzz/$t.log"
        echo "fuzz/run.sh: $t failed; the input is in build-fuzz/findings/" >&2
        exit 1
    fi
    grep -E '^#[0-9]+[[:space:]]+DONE|^stat::(number_of_executed_units|peak_rss_mb)' "build-fuzz/$t.log"
done
