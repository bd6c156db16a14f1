#!/bin/sh
# A virtual X display for the scripts that need one. Source it (POSIX sh), then:
#   start_xvfb [SCREEN]   starts Xvfb on a display number it picks itself, with
#                         SCREEN (default 1280x1024x24), and exports DISPLAY;
#                         fails, saying why, when no display answers within
#                         XVFB_TIMEOUT seconds (default 10)
#   stop_xvfb             ends it; safe to call twice, or before start_xvfb
# Run as a command, it runs the rest of its line on such a display:
#   scripts/xvfb.sh COMMAND [ARGUMENT...]
# Needs xvfb.

# -noreset: a server resets whenever its last client leaves, and the next
# client's connection then waits for it (tens of milliseconds, more on a busy
# machine). A desktop's server never does, its other clients staying
# connected: without it, each program started in turn would be timed with the
# previous one's reset.
start_xvfb() {
    _xvfb_dir=$(mktemp -d)
    Xvfb -displayfd 3 -nolisten tcp -noreset -screen 0 "${1:-1280x1024x24}" \
        3>"$_xvfb_dir/display" 2>"$_xvfb_dir/log" &
    XVFB_PID=$!
    _xvfb_tenths=$((${XVFB_TIMEOUT:-10} * 10))
    # -displayfd writes the number once the server accepts connections.
    while ! grep -q . "$_xvfb_dir/display" 2>/dev/null; do
        if ! kill -0 "$XVFB_PID" 2>/dev/null || [ "$_xvfb_tenths" -le 0 ]; then
            cat "$_xvfb_dir/log" >&2
            echo "start_xvfb: Xvfb did not start within ${XVFB_TIMEOUT:-10} s" >&2
            stop_xvfb
            return 1
        fi
        sleep 0.1
        _xvfb_tenths=$((_xvfb_tenths - 1))
    done
    DISPLAY=":$(cat "$_xvfb_dir/display")"
    export DISPLAY
}

stop_xvfb() {
    if [ -n "${XVFB_PID:-}" ]; then
        kill "$XVFB_PID" 2>/dev/null || true
        wait "$XVFB_PID" 2>/dev/null || true
    fi
    if [ -n "${_xvfb_dir:-}" ]; then rm -rf "$_xvfb_dir"; fi
    XVFB_PID="" _xvfb_dir=""
    return 0
}

if [ "$(basename -- "$0")" = xvfb.sh ] && [ $# -gt 0 ]; then
    set -u
    trap stop_xvfb EXIT
    trap 'exit 1' INT TERM
    start_xvfb || exit 1
    "$@"
    exit $?
fi
