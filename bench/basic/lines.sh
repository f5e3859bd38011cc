#!/usr/bin/env bash
# The cost of a line in a long program against a short one: programs of
# straight lines (the same four statements over and over: assignments of
# arithmetic and an IF that never jumps) inside a FOR loop that runs each
# line the same number of times in all, on zandcore.  Prints the lines, the
# CPU nanoseconds a line took and, with CALLGRIND=1, the instructions a line
# took (valgrind --tool=callgrind; fewer runs then).  Benchmarks report;
# they never fail.
#
#   bench/basic/lines.sh [path/to/zandcore]   (default: build/release)
#
# SIZES="100 1000 3000" sets the program sizes; TOTAL the lines run in all.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
zandcore=${1:-$top/build/release/kernel/src/zandcore}
[ -x "$zandcore" ] || { echo "no zandcore at $zandcore (build first)" >&2; exit 1; }
zandcore=$(realpath "$zandcore")
sizes=${SIZES:-100 1000 2000 3000}
total=${TOTAL:-3000000}
[ "${CALLGRIND:-0}" = 1 ] && total=${TOTAL:-150000}

inst=$(mktemp -d)
trap 'rm -rf "$inst"' EXIT
mkdir -p "$inst/base/etc" "$inst/base/terminfo" "$inst/home"
printf '[Directories]\nBaseDirectory=%s/base\n' "$inst" >"$inst/settings.ini"
echo "VOLUME WORK ." >"$inst/base/etc/zand.config"

# program <lines> <times>: the typed program.
program() {
  local n=$1 reps=$2 i
  echo "PRINTER IS STDOUT"
  echo "1 FOR R=1 TO $reps"
  for ((i = 0; i < n; ++i)); do
    case $((i % 4)) in
      0) echo "$((10 + i)) A=A+1" ;;
      1) echo "$((10 + i)) B=A*2" ;;
      2) echo "$((10 + i)) C=B-A" ;;
      3) echo "$((10 + i)) IF C<0 THEN 1" ;;
    esac
  done
  echo "$((10 + n)) NEXT R"
  echo "$((11 + n)) PRINT A;B;C"
  echo "$((12 + n)) END"
  echo RUN
  echo QQUIT
}
run() { (cd "$inst" && HOME="$inst/home" ZANDREL_SETTINGS="$inst/settings.ini" TERM=dumb "$@" <"$inst/prog.txt"); }

# cpu <lines> <times>: the CPU seconds of a run; ir <lines> <times>: its
# instructions.
cpu() {
  program "$1" "$2" >"$inst/prog.txt"
  /usr/bin/time -f '%U %S' -o "$inst/time" bash -c "$(declare -f run); inst=$inst; run \"$zandcore\" -q" >"$inst/out" 2>&1
  tail -1 "$inst/time" | awk '{ print $1 + $2 }'
}
ir() {
  program "$1" "$2" >"$inst/prog.txt"
  run valgrind --tool=callgrind --callgrind-out-file="$inst/cg.out" "$zandcore" -q >/dev/null 2>&1
  callgrind_annotate "$inst/cg.out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}

printf '%7s %9s' lines ns/line
[ "${CALLGRIND:-0}" = 1 ] && printf ' %10s' instr/line
printf '  %s\n' result
# Each size runs its lines `reps` times and twice as often: the difference
# is the cost of reps * lines lines, the start-up and the reading of the
# program taken off.
for n in $sizes; do
  reps=$((total / n))
  [ $reps -lt 1 ] && reps=1
  a=$(cpu "$n" "$reps") b=$(cpu "$n" $((2 * reps)))
  printf '%7d %9.1f' "$n" "$(awk -v a="$a" -v b="$b" -v n=$((n * reps)) 'BEGIN { print (b - a) * 1e9 / n }')"
  res=$(tr -d '\r' <"$inst/out" | grep -aE '^ *-?[0-9]' | tail -1)
  if [ "${CALLGRIND:-0}" = 1 ]; then
    a=$(ir "$n" "$reps") b=$(ir "$n" $((2 * reps)))
    printf ' %10.1f' "$(awk -v a="$a" -v b="$b" -v n=$((n * reps)) 'BEGIN { print (b - a) / n }')"
  fi
  printf '  %s\n' "$res"
done
