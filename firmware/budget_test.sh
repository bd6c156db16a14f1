#!/bin/sh
# Each board's memory regions are its budgets: an image whose code is one byte
# over 12 KB of flash, or whose static data are over 2 KB of RAM, does not
# link; one that just fits does.
#   firmware/budget_test.sh AS LD BOARD...
as=$1 ld=$2
shift 2
firmware=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# links BOARD SECTION BYTES: whether an image of BYTES in SECTION links.
links() {
    printf '.section %s\n.space %d\n' "$2" "$3" >"$work/image.s"
    "$as" "$work/image.s" -o "$work/image.o" &&
        "$ld" --defsym=reset_handler=0 -L "$firmware" -T "$firmware/$1/memory.ld" \
            "$work/image.o" -o "$work/image.elf" 2>"$work/ld.err"
}

# expect BOARD SECTION BYTES yes|no
expect() {
    if links "$1" "$2" "$3"; then got=yes; else got=no; fi
    if [ "$got" != "$4" ]; then
        echo "FAIL $1: $3 bytes of $2 link: $got, expected $4"
        cat "$work/ld.err"
        failures=$((failures + 1))
    fi
}

for board in "$@"; do
    # The image's last word is its checksum.
    expect $board .text 12284 yes
    expect $board .text 12285 no
    expect $board .bss 2048 yes
    expect $board .bss 2049 no
done
[ "$failures" = 0 ] && echo "every board's image links within its budgets and not one byte over"
[ "$failures" = 0 ]
