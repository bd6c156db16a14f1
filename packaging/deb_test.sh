#!/bin/sh
# Builds the Debian package from BUILD_DIR with CPack and checks it: exactly
# the expected files, and dependencies on the libraries the programs need.
#   packaging/deb_test.sh BUILD_DIR [OUTPUT_DIR]
# The package stays in OUTPUT_DIR when one is given. Needs dpkg-dev and file.
set -eu
if [ $# -lt 1 ] || [ ! -f "$1/CPackConfig.cmake" ]; then
    echo "usage: $0 BUILD_DIR [OUTPUT_DIR] (a configured and built build folder)" >&2
    exit 2
fi
build=$(cd "$1" && pwd)
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
out=${2:-$tmp/out}
mkdir -p "$out"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

(cd "$tmp" && cpack -G DEB --config "$build/CPackConfig.cmake" -B "$out" >"$tmp/cpack.log" 2>&1) ||
    { cat "$tmp/cpack.log"; exit 1; }
deb=$(ls "$out"/pavenor_*.deb)
echo "$deb"

dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort >"$tmp/files"
# Each program of the build's programs.txt (name module variant layout desktop-id)
# brings three files; the rest is listed here.
{
    awk '{ print "./usr/bin/" $1
           print "./usr/share/applications/" $5 ".desktop"
           print "./usr/share/metainfo/" $5 ".metainfo.xml" }' "$build/share/pavenor/programs.txt"
    cat <<'EOF'
./usr/bin/keypad-board
./usr/bin/keypad-replay
./usr/share/pavenor/firmware/firmware-1.bin
./usr/share/pavenor/firmware/firmware-2.bin
./usr/share/icons/hicolor/48x48/apps/pavenor.png
./usr/share/icons/hicolor/scalable/apps/pavenor.svg
./usr/share/pavenor/sounds/1.wav
./usr/share/pavenor/sounds/2.wav
./usr/share/pavenor/sounds/3.wav
EOF
} | sort >"$tmp/expected"
diff -u "$tmp/expected" "$tmp/files" || fail "the package's files differ from the expected list"

dpkg-deb -f "$deb" Package Version Architecture Section Maintainer Depends Recommends
dpkg-deb -f "$deb" Depends | tr ',' '\n' | sed 's/^ *//; s/ .*//' >"$tmp/depends"
for library in libc6 libstdc++6 libqt6core6 libqt6gui6 libqt6widgets6 libsdl2-2.0-0 \
               libjpeg62-turbo qt6-qpa-plugins; do
    grep -qxF "$library" "$tmp/depends" || fail "Depends lacks $library"
done
[ "$(dpkg-deb -f "$deb" Package)" = pavenor ] || fail "the package is not named pavenor"

[ "$failures" = 0 ] && echo "all package checks passed"
exit "$failures"
