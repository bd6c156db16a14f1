#!/bin/sh
# The command line of keypad-replay: arguments, exit status, where text goes.
replay=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# check NAME STATUS STDOUT STDERR_START -- ARGS...  (empty STDERR_START: no error text)
check() {
    name=$1 status=$2 out=$3 err=$4
    shift 5
    "$replay" "$@" >"$work/out" 2>"$work/err" <"$work/in"
    got=$?
    if [ -z "$err" ]; then err_ok=$([ ! -s "$work/err" ] && echo yes)
    else err_ok=$(head -n 1 "$work/err" | grep -qF -- "$err" && echo yes); fi
    if [ "$got" != "$status" ] || [ "$(cat "$work/out")" != "$out" ] || [ -z "$err_ok" ]; then
        echo "FAIL $name: status $got, stdout:"; cat "$work/out"; echo "stderr:"; cat "$work/err"
        failures=$((failures + 1))
    fi
}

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
check missing_file 1 "" "keypad-replay: cannot open $work/none: No such file" -- --variant 2 "$work/none"
check directory 1 "" "keypad-replay: cannot read $work: Is a directory" -- --variant 2 "$work"

[ "$failures" = 0 ] && echo "all command-line checks passed"
exit "$failures"
