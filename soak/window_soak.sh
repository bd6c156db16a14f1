#!/bin/bash
# Soak: the real `scooter` window under Xvfb, driven by random mouse clicks on
# its keys (random buttons, random hold times) and now and then the engine
# stop, never Quitter, for SECONDS (default 600). Its RSS is sampled every
# second; the soak fails if the program dies or an error box shows.
#   soak/window_soak.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
. scripts/deps.sh
install_missing_packages xvfb xdotool

build=build-rel-soak
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$build" --target scooter >/dev/null

work=$(mktemp -d)
display=:$((90 + RANDOM % 9))
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT

Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
export DISPLAY=$display SDL_AUDIODRIVER=dummy XDG_RUNTIME_DIR=$work
for _ in $(seq 50); do xdotool getmouselocation >/dev/null 2>&1 && break; sleep 0.1; done

"$build/bin/scooter" >"$work/scooter.log" 2>&1 &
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

# Key centres and the engine stop, in window coordinates.
keys_x=(144 232 320 408 496)
keys_y=120
clicks=0 stops=0 fault=""
end=$((SECONDS + seconds))
while [ $SECONDS -lt $end ]; do
    if ! kill -0 "$app" 2>/dev/null; then fault="scooter ended"; break; fi
    # An error box is titled "Scooter" (so is a hidden Qt window); the keypad "Pavenor".
    if xdotool search --onlyvisible --name '^Scooter$' >/dev/null 2>&1; then fault="an error box showed"; break; fi
    if [ $((RANDOM % 50)) -eq 0 ]; then
        xdotool mousemove --window "$window" 125 332 click 1
        stops=$((stops + 1))
        continue
    fi
    button=$((RANDOM % 10 < 8 ? 1 : 2 + RANDOM % 2))
    hold=$(printf '0.%03d' $((RANDOM % 1000)))
    [ $((RANDOM % 3)) -eq 0 ] && hold=$((1 + RANDOM % 2)).$((RANDOM % 10))
    xdotool mousemove --window "$window" "${keys_x[RANDOM % 5]}" "$keys_y" mousedown "$button"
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
    cat "$work/scooter.log" >&2
    exit 1
fi
echo "window_soak: no fault"
