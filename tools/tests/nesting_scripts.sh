#!/bin/sh
# Writes the scripts that nest the keypad's lockout waits deepest, for VARIANT,
# into DIR: nested.txt (wrong codes in a row) and burst.txt (codes entered
# inside lockouts, deeper than the keypad nests its waits).
#   nesting_scripts.sh VARIANT DIR
variant=$1 dir=$2
ms=0
for level in 1 2 3 4 5 6 7 8 9 10; do
    for k in 1 2 3 4 5; do
        [ "$variant" = 1 ] && [ $k = 5 ] && continue
        echo "$ms press 1"; ms=$((ms + 1200)); echo "$ms release"; ms=$((ms + 100))
    done
done >"$dir/nested.txt"
{ echo "0 press 3"; echo "1200 release"; echo "1300 press 1"; echo "2500 release"
  echo "2600 press 1"; echo "3800 release"; echo "3900 press 2"; echo "5100 release"
  [ "$variant" = 2 ] && { echo "5200 press 3"; echo "6400 release"; }
  ms=$([ "$variant" = 2 ] && echo 6400 || echo 5100)
  level=0
  while [ $level -lt 12 ]; do
      echo "$((ms + 50)) press 3"
      for k in 1 2 3 4 5; do echo "$((ms + 1100)) press $((k % 2 + 1))"; done
      ms=$((ms + 1100)); level=$((level + 1))
  done; } >"$dir/burst.txt"
