#!/usr/bin/env bash
# Reading program text: GET of a listing whose lines refer to each other
# (N lines, a main program and SUBs of 500 lines, each line a GOTO to the
# next), against LOAD of the same program stored as a program file and
# against cat of the listing, for N = 5000, 10000 and 20000 lines; typing
# 5000 and 20000 of them (start-up taken off), and 4000 lines of one main
# program, at the prompt.  Prints the seconds of each (the
# median of a few runs); benchmarks report, they never fail.
#
#   bench/progdev/get_bench.sh [path/to/zandcore]   (default: build/release)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
zandcore=${1:-$top/build/release/kernel/src/zandcore}
[ -x "$zandcore" ] || { echo "no zandcore at $zandcore (build first)" >&2; exit 1; }
zandcore=$(realpath "$zandcore")

inst=$(mktemp -d)
trap 'rm -rf "$inst"' EXIT
mkdir -p "$inst/base/etc" "$inst/base/terminfo" "$inst/home"
printf '[Directories]\nBaseDirectory=%s/base\n' "$inst" >"$inst/settings.ini"
echo "VOLUME WORK ." >"$inst/base/etc/zand.config"

# listing N: the program text of N lines.
listing() {
  awk -v total="$1" 'BEGIN {
    n = 1
    for (seg = 0; n <= total; ++seg) {
      if (seg) print n++ " SUB S" seg
      for (k = 0; k < 498; ++k) { print n " GOTO " n + 1; ++n }
      print n++ (seg ? " SUBEND" : " END")
    }
  }' | head -n "$1"
}

zand() {
  (cd "$inst" && HOME="$inst/home" ZANDREL_SETTINGS="$inst/settings.ini" TERM=dumb "$zandcore" -q <"$1" >/dev/null 2>&1)
}

# median seconds of 5 runs of a command (its output discarded).
median() {
  local t=()
  for _ in 1 2 3 4 5; do
    local s e
    s=$(date +%s.%N)
    "$@" >/dev/null
    e=$(date +%s.%N)
    t+=("$(echo "$e - $s" | bc)")
  done
  printf '%s\n' "${t[@]}" | sort -n | sed -n 3p
}

# repeat K FILE LINE: LINE K times, then QQUIT.
repeat() {
  for _ in $(seq "$1"); do echo "$3"; done >"$2"
  echo QQUIT >>"$2"
}
cat10() { cat "$1" "$1" "$1" "$1" "$1" "$1" "$1" "$1" "$1" "$1"; }

# Each run reads the program 10 times; the start-up of a run that only
# quits is taken off, and the time is per reading.
echo QQUIT >"$inst/quit.txt"
base=$(median zand "$inst/quit.txt")
per() { echo "($1 - $base) / 10" | bc -l; }
printf '%8s %10s %10s %10s   (seconds per reading)\n' lines GET LOAD cat
for n in 5000 10000 20000; do
  listing "$n" >"$inst/L$n.DATA"
  printf 'GET "L%s"\nSTORE "L%s"\nQQUIT\n' "$n" "$n" >"$inst/store$n.txt"
  rm -f "$inst/L$n.PROG"
  zand "$inst/store$n.txt"
  repeat 10 "$inst/get$n.txt" "GET \"L$n\""
  repeat 10 "$inst/load$n.txt" "LOAD \"L$n\""
  printf '%8s %10.4f %10.4f %10.4f\n' "$n" "$(per "$(median zand "$inst/get$n.txt")")" \
    "$(per "$(median zand "$inst/load$n.txt")")" "$(echo "$(median cat10 "$inst/L$n.DATA") / 10" | bc -l)"
done

# Typed at the prompt: the listings above, line by line (a line's place is
# found as GET finds it, so this grows with the lines as GET does).
for n in 5000 20000; do
  { listing "$n"; echo QQUIT; } >"$inst/typed$n.txt"
  printf 'typed %s lines: %.3f s\n' "$n" "$(echo "$(median zand "$inst/typed$n.txt") - $base" | bc -l)"
done

# Typed at the prompt: 4000 lines in the main program.
awk 'BEGIN { for (n = 1; n < 4000; ++n) print n " GOTO " n + 1; print "4000 END"; print "QQUIT" }' >"$inst/typed.txt"
printf 'typed 4000 lines: %.3f s (start-up included)\n' "$(median zand "$inst/typed.txt")"
