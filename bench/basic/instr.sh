#!/usr/bin/env bash
# The instructions zandcore takes to run benchmark programs of this folder
# (valgrind --tool=callgrind), the start-up (an empty program) taken off:
# steadier than times on a busy machine.  Benchmarks report; they never fail.
#
#   bench/basic/instr.sh [path/to/zandcore] [program...]   (default: bm1 bm5 mandel)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
zandcore=$(realpath "${1:-$top/build/release/kernel/src/zandcore}")
[ -x "$zandcore" ] || { echo "no zandcore at $zandcore (build first)" >&2; exit 1; }
shift
programs=${*:-bm1 bm5 mandel}
inst=$(mktemp -d)
trap 'rm -rf "$inst"' EXIT
mkdir -p "$inst/base/etc" "$inst/base/terminfo" "$inst/home"
printf '[Directories]\nBaseDirectory=%s/base\n' "$inst" >"$inst/settings.ini"
echo "VOLUME WORK ." >"$inst/base/etc/zand.config"
# ir <program file>: the instructions of a run of it.
ir() {
  (echo "PRINTER IS STDOUT"; cat "$1"; echo RUN; echo QQUIT) >"$inst/prog.txt"
  (cd "$inst" && HOME="$inst/home" ZANDREL_SETTINGS="$inst/settings.ini" TERM=dumb \
    valgrind --tool=callgrind --callgrind-out-file="$inst/cg.out" "$zandcore" -q <"$inst/prog.txt" >/dev/null 2>&1)
  callgrind_annotate "$inst/cg.out" 2>/dev/null | awk '/PROGRAM TOTALS/ { gsub(",", "", $1); print $1; exit }'
}
echo "100 END" >"$inst/empty.bas"
base=$(ir "$inst/empty.bas")
printf '%-9s %14s\n' program instructions
for name in $programs; do
  printf '%-9s %14s\n' "$name" "$(($(ir "$here/$name.bas") - base))"
done
