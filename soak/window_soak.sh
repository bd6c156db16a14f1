#!/bin/bash
# Soak: a real program's window under Xvfb, driven by random mouse clicks on
# its keys (random buttons, random hold times) and now and then the engine
# stop, never Quitter, for SECONDS (default 600). Its RSS is sampled every
# second; the soak fails if the program dies or an error box shows. PROGRAM is
# the first of the build's programs.txt unless named.
#   soak/window_soak.sh [SECONDS [PROGRAM]]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
. scripts/deps.sh
. scripts/xvfb.sh
install_missing_packages xvfb xdotool

build=build-rel-soak
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
program=${2:-$(awk 'NR == 1 { print $1 }' "$build/share/pavenor/programs.txt")}
cmake --build "$build" --target "$program" pavenor-screenshot >/dev/null

work=$(mktemp -d)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    stop_xvfb
    rm -rf "$work"
}
trap cleanup EXIT

# Where its controls lie, in window coordinates: "NAME X Y W H" lines.
"$build/bin/pavenor-screenshot" --layout "$program" >"$work/layout" 2>"$work/layout.err" ||
    { cat "$work/layout.err" >&2; exit 1; }
centre() { awk -v name="$1" '$1 == name { print $2 + int($4 / 2), $3 + int($5 / 2) }' "$work/layout"; }
keys=()
while read -r key; do keys+=("$(centre "$key")"); done < <(awk '$1 ~ /^key/ { print $1 }' "$work/layout")
engine_stop=$(centre arret_moteur)
# Its error boxes carry its title; the keypad window is titled "Pavenor".
title=$(awk '$1 == "title" { print $2 }' "$work/layout")

start_xvfb 1024x768x24
export SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$work

"$build/bin/$program" >"$work/program.log" 2>&1 &
app=$!
pids+=($app)
window=$(xdotool search --sync --onlyvisible --name '^Pavenor$' | head -n 1)

rss() { awk '/^VmRSS:/ { print $2 }' "/proc/$app/status"; }
(
    start=$(date +%s)
    while kill -0 "$app" 2>/dev/null; do
        echo "$(($(date +%s) - start)) $(rss)"
        sleep 1
    done
) >"$work/rss.txt" &
pids+=($!)

clicks=0 stops=0 fault=""
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
    if ! kill -0 "$app" 2>/dev/null; then fault="$program ended"; break; fi
    if xdotool search --onlyvisible --name "^$title\$" >/dev/null 2>&1; then fault="an error box showed"; break; fi
    if [ $((RANDOM % 50)) -eq 0 ]; then
        # shellcheck disable=SC2086 # two coordinates
        xdotool mousemove --window "$window" $engine_stop click 1
        stops=$((stops + 1))
        continue
    fi
    button=$((RANDOM % 10 < 8 ? 1 : 2 + RANDOM % 2))
    hold=$(printf '0.%03d' $((RANDOM % 1000)))
    [ $((RANDOM % 3)) -eq 0 ] && hold=$((1 + RANDOM % 2)).$((RANDOM % 10))
    # shellcheck disable=SC2086 # two coordinates
    xdotool mousemove --window "$window" ${keys[RANDOM % ${#keys[@]}]} mousedown "$button"
    sleep "$hold"
    xdotool mouseup "$button"
    clicks=$((clicks + 1))
done
sleep 1.5 # a last sample

awk -v clicks=$clicks -v stops=$stops -v seconds="$seconds" '
    NF == 2 && $2 != "" {
        n++; t = $1; r = $2
        if (n == 1 || r < min) min = r
        if (r > max) max = r
        if (t < 60) { first += r; nfirst++ }
        if (t >= seconds - 60) { last += r; nlast++ }
    }
    END {
        printf "%d key clicks, %d engine stops, %d RSS samples over %d s\n", clicks, stops, n, seconds
        printf "RSS kB: min %d, max %d, first-minute mean %.0f, last-minute mean %.0f\n",
            min, max, nfirst ? first / nfirst : 0, nlast ? last / nlast : 0
    }' "$work/rss.txt"
if [ -n "$fault" ]; then
    echo "window_soak: $fault" >&2
    cat "$work/program.log" >&2
    exit 1
fi
echo "window_soak: no fault"
