#!/bin/sh
# The firmware's budgets on each board, as Markdown rows: flash by section and
# static RAM of the shipped images, then the deepest stack and the keypad's
# instructions per run of ticks and per key decision, read from the measuring
# images over the examples, 400 random scripts and the deepest nesting.
#   bench/firmware_budgets.sh [BUILD_DIR]   (default: build, as ./test.sh leaves it)
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
images=$build/share/pavenor/firmware
list=$build/share/pavenor/firmware-images.txt
board=$build/bin/keypad-board
measuring=$build/measure/share/pavenor/firmware
generator=$build/bin/random_script
for tool in "$board" "$generator"; do
    [ -x "$tool" ] || { echo "firmware_budgets.sh: $tool is missing: build with tests first (./test.sh)" >&2; exit 2; }
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The scripts, each with its variant: "VARIANT FILE" a line.
for variant in 1 2; do
    for script in "$root"/examples/*.txt; do echo "$variant $script"; done
    mkdir -p "$work/nesting$variant"
    "$root/tools/tests/nesting_scripts.sh" $variant "$work/nesting$variant"
    echo "$variant $work/nesting$variant/nested.txt"
    echo "$variant $work/nesting$variant/burst.txt"
done >"$work/scripts"
seed=0
while [ $seed -lt 400 ]; do
    variant=$((seed % 2 + 1))
    "$generator" $variant $seed >"$work/random$seed.txt"
    echo "$variant $work/random$seed.txt" >>"$work/scripts"
    seed=$((seed + 1))
done

echo "| board | variant | flash: vectors + text + data + identity + checksum | static RAM: data + bss | deepest stack | static + stack | ticks: instructions per run, mean / max | key decisions: instructions, mean / max |"
echo "|---|---|---|---|---|---|---|---|"
# Every image the build makes, as ELF: "BOARD VARIANT FILE" lines.
awk '$3 ~ /\.elf$/' "$list" | while read -r machine variant file; do
    arm-none-eabi-size -A "$images/$file" >"$work/size"
    section() { awk -v s="$1" '$1 == s { print $2 }' "$work/size"; }
    vectors=$(section .vectors) text=$(section .text) data=$(section .data)
    identity=$(section .identity) checksum=$(section .checksum) bss=$(section .bss)
    flash=$((vectors + text + data + identity + checksum))
    static=$((data + bss))
    : >"$work/measured"
    while read -r v script; do
        [ "$v" = "$variant" ] || continue
        "$board" --images "$measuring" --machine "$machine" --variant "$variant" --stack --cost "$script" |
            grep -E '^(cost|stack) ' >>"$work/measured"
    done <"$work/scripts"
    # "cost tick|release CALLS MEAN MAX" a script, in instructions; "stack N".
    awk -v machine="$machine" -v variant="$variant" -v flash=$flash -v vectors=$vectors -v text=$text \
        -v data=$data -v identity=$identity -v checksum=$checksum -v bss=$bss -v static=$static '
        $1 == "stack" && $2 > stack { stack = $2 }
        $1 == "cost" { calls[$2] += $3; sum[$2] += $3 * $4; if ($5 > max[$2]) max[$2] = $5 }
        function mean(what) { return calls[what] ? sprintf("%.0f", sum[what] / calls[what]) : "-" }
        END {
            printf "| %s | %d | %d B (%d + %d + %d + %d + %d) | %d B (%d + %d) | %d B | %d B | %s / %d | %s / %d |\n",
                machine, variant, flash, vectors, text, data, identity, checksum, static, data, bss,
                stack, static + stack, mean("tick"), max["tick"], mean("release"), max["release"]
        }' "$work/measured"
done
