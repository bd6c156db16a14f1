#!/bin/sh
# What the scripts that click on a real window read from
# `pavenor-screenshot --layout`: for every program of programs.txt, its title,
# its variant as the table has it, and a place inside the window for each key
# of the factory code and for the engine stop. An unknown program is refused.
#   window/layout_test.sh PAVENOR_SCREENSHOT PROGRAMS_TXT
tool=$1
programs=$2
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

[ -s "$programs" ] || fail "no programs in $programs"
while read -r name _ variant _ _; do
    if ! "$tool" --layout "$name" >"$tmp/layout" 2>"$tmp/err"; then
        fail "$name: no layout: $(cat "$tmp/err")"
        continue
    fi
    problems=$(awk -v name="$name" -v variant="$variant" '
        NF == 5 && $2 $3 $4 $5 ~ /^[0-9]+$/ { x[$1] = $2; y[$1] = $3; w[$1] = $4; h[$1] = $5 }
        $1 == "title" { title = $2 }
        $1 == "variant" { seen = $2 }
        $1 == "factory" { for (i = 2; i <= NF; i++) wanted["key" $i] = 1; keys = NF - 1 }
        END {
            if (title == "") print "no title"
            if (seen != variant) print "variant " seen ", the table says " variant
            if (!keys) print "no factory keys"
            wanted["arret_moteur"] = 1
            for (c in wanted) {
                if (!(c in x)) { print "no place for " c; continue }
                cx = x[c] + int(w[c] / 2); cy = y[c] + int(h[c] / 2)
                if (cx >= w["window"] || cy >= h["window"])
                    print c " centre " cx "," cy " lies outside the window"
            }
        }' "$tmp/layout")
    [ -z "$problems" ] || fail "$name: $problems"
done <"$programs"

"$tool" --layout no-such-program >/dev/null 2>&1
status=$?
[ "$status" = 2 ] || fail "an unknown program gave status $status, expected 2"

[ "$failures" = 0 ] && echo "all layout checks passed"
exit "$failures"
