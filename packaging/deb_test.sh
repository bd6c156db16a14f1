#!/bin/sh
# Builds the Debian package from BUILD_DIR with CPack and checks it: exactly
# the expected files, dependencies on the libraries the programs need, a
# machine-readable copyright file, manual pages that show, and no lintian tag.
#   packaging/deb_test.sh BUILD_DIR [OUTPUT_DIR]
# The package stays in OUTPUT_DIR when one is given. Needs dpkg-dev, file,
# lintian, man-db and python3-debian.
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
# brings four files; the rest is listed here.
{
    awk '{ print "./usr/bin/" $1
           print "./usr/share/applications/" $5 ".desktop"
           print "./usr/share/man/man1/" $1 ".1.gz"
           print "./usr/share/metainfo/" $5 ".metainfo.xml" }' "$build/share/pavenor/programs.txt"
    # The firmware: each image the build makes (BOARD VARIANT FILE a line).
    awk '{ print "./usr/share/pavenor/firmware/" $3 }' "$build/share/pavenor/firmware-images.txt"
    # The web page, when the build made its module.
    [ ! -f "$build/share/pavenor/web-files.txt" ] ||
        awk '{ print "./usr/share/pavenor/web/" $1 }' "$build/share/pavenor/web-files.txt"
    cat <<'EOF'
./usr/bin/keypad-board
./usr/bin/keypad-replay
./usr/share/doc/pavenor/changelog.gz
./usr/share/doc/pavenor/copyright
./usr/share/lintian/overrides/pavenor
./usr/share/man/man1/keypad-board.1.gz
./usr/share/man/man1/keypad-replay.1.gz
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

# The copyright file parses as Debian's format 1.0, and each licence that a
# Files paragraph names has its text.
dpkg-deb --fsys-tarfile "$deb" | tar -xO ./usr/share/doc/pavenor/copyright >"$tmp/copyright"
/usr/bin/python3 - "$tmp/copyright" <<'EOF' || fail "the copyright file is not machine-readable"
import re, sys
from debian.copyright import Copyright
with open(sys.argv[1], encoding="utf-8") as f:
    copyright = Copyright(f, strict=True)
texts = {p.license.synopsis for p in copyright.all_license_paragraphs()}
for p in copyright.all_files_paragraphs():
    for name in [] if p.license.text else re.split(r" (?:and|or) ", p.license.synopsis):
        if name not in texts:
            sys.exit(f"copyright: no text for the licence {name} of {' '.join(p.files)}")
EOF

# Every manual page shows, the links' too.
dpkg-deb -x "$deb" "$tmp/root"
for page in "$tmp/root/usr/share/man/man1/"*; do
    MANWIDTH=80 man -l "$page" >"$tmp/man" 2>"$tmp/man.err" && [ -s "$tmp/man" ] &&
        [ ! -s "$tmp/man.err" ] || fail "man -l $(basename "$page"): $(cat "$tmp/man.err")"
done

# No tag at all, pedantic and informational ones included, but those that the
# package's overrides justify (the firmware's ELF files).
echo "== lintian"
lintian --pedantic --display-info --fail-on error,warning,info,pedantic "$deb" >"$tmp/lintian" 2>&1 ||
    fail "lintian found tags"
grep -v '^running with root privileges' "$tmp/lintian" || true

[ "$failures" = 0 ] && echo "all package checks passed"
exit "$failures"
