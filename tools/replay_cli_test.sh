#!/bin/sh
# The command line of keypad-replay: arguments, exit status, where text goes.
replay=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME STATUS STDOUT STDERR_START -- ARGS...  (empty STDERR_START: no error text)
# Standard input is the file $work/in, or a pipe from it when via=pipe; the
# address space is limited to $limit KiB when it is set.
check() {
    name=$1 status=$2 out=$3 err=$4
    shift 5
    if [ "${via:-}" = pipe ]; then
        cat "$work/in" | run "$@" >"$work/out" 2>"$work/err"
    else
        run "$@" >"$work/out" 2>"$work/err" <"$work/in"
    fi
    got=$?
    if [ -z "$err" ]; then err_ok=$([ ! -s "$work/err" ] && echo yes)
    else err_ok=$(head -n 1 "$work/err" | grep -qF -- "$err" && echo yes); fi
    if [ "$got" != "$status" ] || [ "$(cat "$work/out")" != "$out" ] || [ -z "$err_ok" ]; then
        echo "FAIL $name: status $got, stdout:"; cat "$work/out"; echo "stderr:"; cat "$work/err"
        failures=$((failures + 1))
    fi
}
run() (
    [ -z "${limit:-}" ] || ulimit -v "$limit"
    exec timeout 60 "$replay" "$@"
)

printf '0 press 3\n1150 release\n' >"$work/example"
: >"$work/in"
check example_from_file 0 "1150 edit1 4
1150 cue 1
1150 edit2 4 0 0 0" "" -- --variant 2 "$work/example"

cp "$work/example" "$work/in"
check example_from_stdin_dash 0 "1150 edit1 4
1150 cue 1
1150 edit2 4 0 0 0" "" -- --variant 2 -

printf '0 press 1\n5 quit\n9 press 2\n' >"$work/in"
check state_follows_quit 0 "5 quit
state touche_appuyee 1
state touche_memorisee 0
state touche_validee 0
state chiffres 0 0 0 0
state rang 0
state code_saisi 0
state code_demarrage 8211
state nouveau_code 0
state mode_changement 0
state ancien_code_valide 0
state delai_ecoule 0
state compteur_tempo 0
state duree_tempo 10
state nb_erreurs 0" "" -- --state --variant 1

printf '0 press 3\n1150 release\n1100 release\n' >"$work/in"
check bad_line_replays_nothing 2 "" "line 3: time 1100 is before" -- --variant 2
check missing_variant 2 "" "keypad-replay: --variant is required" -- "$work/example"
check unknown_variant 2 "" 'keypad-replay: unknown variant "3"' -- --variant 3
check two_files 2 "" 'keypad-replay: unexpected argument' -- --variant 2 a b
check help_with_more 2 "" 'keypad-replay: --help goes alone, without other arguments' -- --variant 2 --help
check version_with_more 2 "" 'keypad-replay: --version goes alone, without other arguments' -- --version --state
check missing_file 1 "" "keypad-replay: cannot open $work/none: No such file" -- --variant 2 "$work/none"
check directory 1 "" "keypad-replay: cannot read $work: Is a directory" -- --variant 2 "$work"

# Input is read with a bounded memory, whatever it holds.
: >"$work/in"
check dev_zero_is_one_long_line 2 "" "line 1: longer than 256 bytes" -- --variant 2 /dev/zero

# A file is read twice; a pipe is kept, in a bound that --help states.
example_out="1150 edit1 4
1150 cue 1
1150 edit2 4 0 0 0"
printf '\357\273\277# with a byte order mark and CR LF\r\n0 press 3\r\n1150 release\r\n' >"$work/bom"
cp "$work/bom" "$work/in"
check bom_crlf_from_file 0 "$example_out" "" -- --variant 2 "$work/bom"
check bom_crlf_from_stdin_file 0 "$example_out" "" -- --variant 2
via=pipe check bom_crlf_from_pipe 0 "$example_out" "" -- --variant 2
via=pipe check pipe_past_its_bound 1 "" \
    "keypad-replay: standard input: the script is too long to keep for its replay (over 4 bytes of actions); give it as a file" \
    -- --variant 2 --pipe-limit 4
check file_has_no_bound 0 "$example_out" "" -- --variant 2 --pipe-limit 4 "$work/bom"
check help_states_the_bounds 0 "usage: keypad-replay --variant 1|2 [--state] [FILE]
       keypad-replay --help | --version

Replays a script of timed user actions, from FILE or standard input (no FILE
or \"-\"), and prints every visible effect with its virtual time. --state adds
the keypad's state record at the end.

The whole script is checked first; a bad line is reported as \"line N: ...\"
with exit status 2. An action line holds at most 256 bytes; comment and blank
lines may be of any length. A script from a pipe or a terminal is kept in
memory for its replay, in at most 64 MiB (some 20 million actions); give a
longer one as a file, which is read twice instead." "" -- --help

# Comment and blank lines of any length, read in a memory smaller than one of
# them where the address space can be limited (a sanitizer's reserve needs far more).
# $1 bytes of the character $2.
repeat() { head -c "$1" /dev/zero | tr '\0' "$2"; }
{
    printf '\357\273\277# '; repeat 30000000 '#'; printf '\n'
    printf '0 press 3\n'; repeat 30000000 ' '; printf '\t\r\n'
    printf '1150 release\n# '; repeat 30000000 c
} >"$work/long"
cp "$work/long" "$work/in"
limit=""
(ulimit -v 20000 && "$replay" --help) >/dev/null 2>&1 && limit=20000
limit=$limit check long_comment_and_blank_lines_from_file 0 "$example_out" "" -- --variant 2 "$work/long"
limit=$limit via=pipe check long_comment_and_blank_lines_from_pipe 0 "$example_out" "" -- --variant 2
[ -n "$limit" ] || echo "long comment and blank lines read without a memory limit: the address space cannot be limited here"
{ repeat 1000000 ' '; printf 'x\n'; } >"$work/in"
via=pipe check long_white_space_then_a_word 2 "" "line 1: longer than 256 bytes" -- --variant 2

# Out of memory is told, not a crash. Skipped where the address space cannot
# be limited (a sanitizer's reserve needs far more).
if (ulimit -v 50000 && "$replay" --help) >/dev/null 2>&1; then
    yes "0 type $(printf '%0200d' 0)" | head -c 200000000 |
        (ulimit -v 50000; timeout 60 "$replay" --variant 2 --pipe-limit 1000000000) \
        >"$work/out" 2>"$work/err"
    got=$?
    if [ "$got" != 1 ] ||
        ! grep -qF "keypad-replay: out of memory while reading the script" "$work/err"; then
        echo "FAIL out_of_memory: status $got, stderr:"; cat "$work/err"
        failures=$((failures + 1))
    fi
else
    echo "skipped out_of_memory: the address space cannot be limited here"
fi

[ "$failures" = 0 ] && echo "all command-line checks passed"
exit "$failures"
