#!/bin/sh
# The manual pages against the programs, so that they cannot drift apart: each
# program has its page in MAN1_DIR, groff has nothing to warn about in it,
# every option that the program's --help prints is in it, and --version prints
# the program's name and VERSION. The programs run with no display.
#   packaging/man_test.sh VERSION MAN1_DIR PROGRAM...
# Needs groff.
set -u
if [ $# -lt 3 ]; then
    echo "usage: $0 VERSION MAN1_DIR PROGRAM..." >&2
    exit 2
fi
version=$1 man1=$2
shift 2
command -v groff >/dev/null || { echo "man_test: groff is missing" >&2; exit 2; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# Runs a program as from a terminal with no display at all.
headless() {
    env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM timeout 20 "$@"
}

for program in "$@"; do
    name=$(basename "$program")
    page=$(ls "$man1/$name.1.gz" "$man1/$name.1" 2>/dev/null | head -n 1)
    if [ -z "$page" ]; then
        fail "$name: no manual page in $man1"
        continue
    fi
    gzip -dcf "$page" >"$tmp/page"
    groff -man -ww -z "$tmp/page" 2>"$tmp/warnings"
    [ -s "$tmp/warnings" ] && fail "$name: groff warns about $page: $(cat "$tmp/warnings")"
    # One line a paragraph, as a reader sees it, so that no option is cut.
    groff -man -Tascii -P-cbou -rLL=2000n "$tmp/page" 2>/dev/null >"$tmp/text"

    headless "$program" --help >"$tmp/help" 2>"$tmp/err" ||
        fail "$name: --help failed: $(cat "$tmp/err")"
    grep -oE -- '(^|[][[:space:](|,])--?[[:alpha:]][[:alnum:]-]*' "$tmp/help" |
        sed 's/^[^-]*//' | sort -u >"$tmp/options"
    [ -s "$tmp/options" ] || fail "$name: --help names no option"
    while read -r option; do
        grep -qE -- "(^|[^[:alnum:]-])$option([^[:alnum:]-]|\$)" "$tmp/text" ||
            fail "$name: its page does not mention $option, which --help prints"
    done <"$tmp/options"

    headless "$program" --version >"$tmp/version" 2>"$tmp/err" ||
        fail "$name: --version failed: $(cat "$tmp/err")"
    [ "$(cat "$tmp/version")" = "$name $version" ] ||
        fail "$name: --version printed \"$(cat "$tmp/version")\", not \"$name $version\""
done

[ "$failures" = 0 ] && echo "all manual page checks passed"
exit "$failures"
