#!/bin/sh
# The programs as processes: they start headless, stop on SIGTERM like any
# desktop program, and say clearly when there is no display.
program=$1
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

export QT_QPA_PLATFORM=offscreen SDL_AUDIODRIVER=dummy
"$program" 2>/dev/null &
pid=$!
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program did not stay up"
kill -TERM "$pid"
for _ in 1 2 3 4 5 6 7 8 9 10; do kill -0 "$pid" 2>/dev/null || break; sleep 0.2; done
if kill -0 "$pid" 2>/dev/null; then
    fail "SIGTERM did not stop the program"
    kill -KILL "$pid"
fi
wait "$pid" 2>/dev/null

message=$(env -u QT_QPA_PLATFORM -u DISPLAY -u WAYLAND_DISPLAY "$program" 2>&1)
status=$?
[ "$status" = 1 ] || fail "without a display: exit status $status, expected 1"
echo "$message" | grep -q "aucun écran disponible" || fail "without a display: $message"

[ "$failures" = 0 ] && echo "all program checks passed"
exit "$failures"
