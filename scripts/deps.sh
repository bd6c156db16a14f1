# Installs the Debian packages the build and the tests need, when missing.
# Sourced by run.sh and test.sh; as root it uses apt-get, otherwise sudo.

packages="g++ cmake ninja-build pkg-config libgtest-dev libsdl2-dev qt6-base-dev libjpeg62-turbo-dev"
# A held key's auto-repeat on X11 (window/key_repeat.cpp).
packages="$packages libx11-dev"
# The keypad's firmware for the boards, and QEMU, which emulates them.
packages="$packages gcc-arm-none-eabi libnewlib-arm-none-eabi qemu-system-arm"
# The accessibility test runs on an X display with an accessibility bus; the
# keyboard test on an X display, with xdotool's key events.
packages="$packages xvfb dbus-daemon at-spi2-core xdotool"
# The manual pages' test formats them with groff.
packages="$packages groff-base"
# The web page: the keypad compiled to WebAssembly with clang, Binaryen's
# wasm-opt (asyncify), and its tests in headless Chromium.
packages="$packages clang-14 lld-14 wasi-libc libc++-14-dev-wasm32 libc++abi-14-dev-wasm32"
packages="$packages libclang-rt-14-dev-wasm32 binaryen chromium chromium-driver python3-selenium"

install_missing_packages() {
    missing=""
    for p in $packages "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "ok installed" || missing="$missing $p"
    done
    [ -z "$missing" ] && return 0
    echo "Installing Debian packages:$missing"
    sudo=""
    [ "$(id -u)" = 0 ] || sudo="sudo"
    $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y $missing
}
