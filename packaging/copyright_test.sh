#!/bin/sh
# The package's copyright file stays true: its Expat text is LICENSE's, and it
# names exactly the objects of the cross toolchain's libraries that the
# firmware images link in, so that a routine newly taken from newlib or libgcc
# cannot ship without its licence.
#   packaging/copyright_test.sh SOURCE_DIR [FIRMWARE_BUILD_DIR]
# FIRMWARE_BUILD_DIR is the board build's folder, which holds the images'
# link maps (firmware-*.map).
set -eu
if [ $# != 1 ] && [ $# != 2 ]; then
    echo "usage: $0 SOURCE_DIR [FIRMWARE_BUILD_DIR]" >&2
    exit 2
fi
source=$1
copyright=$source/packaging/copyright
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# The licence as LICENSE words it, from its first "Permission" line on.
sed -n '/^Permission/,$p' "$source/LICENSE" >"$tmp/license"
# The text of the paragraph that "License: Expat" opens.
awk 'text && !/^ / { exit }
     text { sub(/^ /, ""); if ($0 == ".") $0 = ""; print }
     /^License: Expat$/ && previous == "" { text = 1 }
     { previous = $0 }' "$copyright" >"$tmp/expat"
diff -u "$tmp/license" "$tmp/expat" || fail "the copyright file's Expat text differs from LICENSE"
holder=$(sed -n 's/^Copyright (c) //p' "$source/LICENSE")
grep -qxF "Copyright: $holder" "$copyright" || fail "the copyright file lacks LICENSE's holder \"$holder\""

if [ $# = 2 ]; then
    [ -n "$(find "$2" -name 'firmware-*.map')" ] ||
        { echo "copyright_test: no firmware-*.map under $2" >&2; exit 2; }
    # The linker's maps of the images name every archive member they took in;
    # the toolchain's archives are the ones with an absolute path.
    find "$2" -name 'firmware-*.map' -exec awk '
        FNR == 1 { members = 1 }
        /^Discarded input sections/ { members = 0 }
        members && /^\/[^ ]*\.a\(/ { sub(/ .*/, ""); sub(/.*\(/, ""); sub(/\)$/, ""); print }
    ' {} + | sort -u >"$tmp/linked"
    grep -oE '(lib_a-[a-z0-9_-]+|_[a-z0-9_]+)\.o' "$copyright" | sort -u >"$tmp/named"
    comm -23 "$tmp/linked" "$tmp/named" | sed 's/^/    /' >"$tmp/unnamed"
    comm -13 "$tmp/linked" "$tmp/named" | sed 's/^/    /' >"$tmp/stale"
    [ -s "$tmp/unnamed" ] && fail "objects in the images that the copyright file does not name:
$(cat "$tmp/unnamed")"
    [ -s "$tmp/stale" ] && fail "objects the copyright file names that the images no longer hold:
$(cat "$tmp/stale")"
    echo "toolchain objects in the images: $(tr '\n' ' ' <"$tmp/linked")"
fi

[ "$failures" = 0 ] && echo "the copyright file matches LICENSE and the images"
exit "$failures"
