#!/bin/sh
# Each board's memory regions are its budgets, as its row of boards.cmake
# gives them: an image whose code is one byte over the flash budget, or whose
# static data are over the RAM budget, does not link; one that just fits does.
#   firmware/budget_test.sh AS LD "BOARD FLASH RAM"...
as=$1 ld=$2
shift 2
firmware=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# links BOARD FLASH RAM SECTION BYTES: whether an image of BYTES in SECTION
# links, with the budgets given to the linker as the build gives them.
links() {
    printf '.section %s\n.space %d\n' "$4" "$5" >"$work/image.s"
    "$as" "$work/image.s" -o "$work/image.o" &&
        "$ld" --defsym=reset_handler=0 --defsym=__flash_bytes="$2" --defsym=__ram_bytes="$3" \
            -L "$firmware" -T "$firmware/$1/memory.ld" "$work/image.o" -o "$work/image.elf" 2>"$work/ld.err"
}

# expect BOARD FLASH RAM SECTION BYTES yes|no
expect() {
    if links "$1" "$2" "$3" "$4" "$5"; then got=yes; else got=no; fi
    if [ "$got" != "$6" ]; then
        echo "FAIL $1: $5 bytes of $4 link: $got, expected $6"
        cat "$work/ld.err"
        failures=$((failures + 1))
    fi
}

for row in "$@"; do
    set -- $row
    board=$1 flash=$2 ram=$3
    # The image's last word is its checksum.
    expect $board $flash $ram .text $((flash - 4)) yes
    expect $board $flash $ram .text $((flash - 3)) no
    expect $board $flash $ram .bss $ram yes
    expect $board $flash $ram .bss $((ram + 1)) no
    echo "$board: flash $flash B, RAM $ram B"
done
[ "$failures" = 0 ] && echo "every board's image links within its budgets and not one byte over"
[ "$failures" = 0 ]
