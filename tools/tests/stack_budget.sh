#!/bin/sh
# The deepest stack the keypad's firmware reaches, over the scripts that nest
# its lockout waits deepest, fits the stack that each shipped image leaves in
# its RAM budget.
#   stack_budget.sh KEYPAD_BOARD MEASURING_IMAGES MACHINE IMAGES_DIR IMAGES_LIST NM RAM_BUDGET
# IMAGES_LIST is the build's firmware-images.txt: "BOARD VARIANT FILE" lines;
# RAM_BUDGET the board's, in bytes, from its row of firmware/boards.cmake.
board=$1 measuring=$2 machine=$3 images=$4 list=$5 nm=$6 ram=$7
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=0
for variant in 1 2; do
    "$(dirname "$0")/nesting_scripts.sh" $variant "$work"
    deepest=0
    for script in "$work/nested.txt" "$work/burst.txt"; do
        depth=$("$board" --images "$measuring" --machine "$machine" --variant $variant --stack "$script" |
            sed -n 's/^stack //p')
        if [ -z "$depth" ]; then
            echo "FAIL: no stack figure for $(basename "$script"), variant $variant"
            exit 1
        fi
        [ "$depth" -gt "$deepest" ] && deepest=$depth
    done
    elf=$images/$(awk -v b="$machine" -v v=$variant '$1 == b && $2 == v && $3 ~ /\.elf$/ { print $3 }' "$list")
    symbol() { "$nm" "$elf" | sed -n "s/^\([0-9a-f]*\) . $1\$/\1/p"; }
    bottom=$(symbol __stack_bottom) top=$(symbol __stack_top)
    if [ -z "$bottom" ] || [ -z "$top" ]; then
        echo "FAIL: $elf has no __stack_bottom or __stack_top"
        exit 1
    fi
    room=$((0x$top - 0x$bottom))
    echo "$machine variant $variant: deepest stack $deepest bytes, room for $room, static RAM $((ram - room)) bytes of $ram"
    if [ "$deepest" -gt "$room" ]; then
        echo "FAIL: the stack outgrows the RAM budget by $((deepest - room)) bytes"
        status=1
    fi
done
exit $status
