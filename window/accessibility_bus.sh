#!/bin/sh
# Runs a command as on a desktop with a screen reader: on an X display (Xvfb),
# with a session bus and the accessibility bus. Only there does Qt send its
# accessibility events; the offscreen platform has no accessibility at all.
#   window/accessibility_bus.sh COMMAND [ARGUMENT...]
# Needs xvfb, dbus-daemon and at-spi2-core.
set -eu
launcher=/usr/libexec/at-spi-bus-launcher
for tool in Xvfb dbus-run-session "$launcher"; do
    command -v "$tool" >/dev/null || { echo "accessibility_bus: $tool is missing" >&2; exit 2; }
done

. "$(dirname "$0")/../scripts/xvfb.sh"
trap stop_xvfb EXIT
trap 'exit 1' INT TERM
start_xvfb

export QT_QPA_PLATFORM=xcb QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
unset WAYLAND_DISPLAY AT_SPI_BUS_ADDRESS
dbus-run-session -- sh -c '
    "$0" --launch-immediately 2>/dev/null &
    bus=$!
    status=0
    "$@" || status=$?
    kill "$bus" 2>/dev/null
    exit "$status"' "$launcher" "$@"
