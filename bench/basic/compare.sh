#!/usr/bin/env bash
# Runs the BASIC benchmark programs of this folder on zandcore and, when they
# are installed, on bwbasic and yabasic, and prints the seconds each took and
# how many times faster zandcore was.  Benchmarks report; they never fail.
#
#   bench/basic/compare.sh [path/to/zandcore]   (default: build/release)
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
zandcore=${1:-$top/build/release/kernel/src/zandcore}
[ -x "$zandcore" ] || { echo "no zandcore at $zandcore (build first)" >&2; exit 1; }

# A temporary installation: settings file, base folder with etc/zand.config.
inst=$(mktemp -d)
trap 'rm -rf "$inst"' EXIT
mkdir -p "$inst/base/etc" "$inst/base/terminfo" "$inst/home"
printf '[Directories]\nBaseDirectory=%s/base\n' "$inst" >"$inst/settings.ini"
echo "VOLUME WORK ." >"$inst/base/etc/zand.config"

TIMEFORMAT=%R
# seconds <output file> <command...>: runs the command, prints its wall time.
seconds() {
  local out=$1; shift
  { time "$@" >"$out" 2>&1 </dev/null; } 2>&1 | tail -1
}
run_zand() {
  (echo "PRINTER IS STDOUT"; cat "$1"; echo RUN; echo QQUIT) >"$inst/prog.txt"
  { time (cd "$inst" && HOME="$inst/home" ZANDREL_SETTINGS="$inst/settings.ini" TERM=dumb \
      "$zandcore" <"$inst/prog.txt" >"$inst/zand.out" 2>&1); } 2>&1 | tail -1
}
# The result lines a run printed (banners and prompts dropped), for a check
# that every interpreter did the same work.
result() { tr -d '\r' <"$1" | grep -E '^ *-?[0-9.E+]+ *$|^[SE]$' | tr -d ' ' | tr '\n' ' '; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a > 0 && b != "") printf "%.1fx", b / a; else print "-" }'; }

printf '%-12s %10s %10s %8s %10s %8s  %s\n' program zandcore bwbasic ratio yabasic ratio result
for prog in "$here"/bm*.bas "$here"/sieve.bas "$here"/arrays.bas "$here"/strings.bas "$here"/using.bas; do
  name=$(basename "$prog" .bas)
  # The other interpreters run NAME_std.bas where the dialects differ, and
  # yabasic NAME_ya.bas where its own form differs again.
  other=$prog
  [ -f "$here/${name}_std.bas" ] && other=$here/${name}_std.bas
  ya=$other
  [ -f "$here/${name}_ya.bas" ] && ya=$here/${name}_ya.bas
  tz=$(run_zand "$prog")
  rz=$(result "$inst/zand.out")
  tb="" ty="" note=""
  if command -v bwbasic >/dev/null; then
    tb=$(seconds "$inst/bw.out" timeout 300 bwbasic "$other")
    [ "$(result "$inst/bw.out")" = "$rz" ] || note="$note bwbasic-printed-otherwise"
  fi
  if command -v yabasic >/dev/null; then
    # yabasic takes "IF c GOTO n" for "IF c THEN n".
    sed -E 's/THEN ([0-9]+)/GOTO \1/' "$ya" >"$inst/ya.bas"
    ty=$(seconds "$inst/ya.out" timeout 300 yabasic "$inst/ya.bas")
    [ "$(result "$inst/ya.out")" = "$rz" ] || note="$note yabasic-printed-otherwise"
  fi
  printf '%-12s %10s %10s %8s %10s %8s  %s%s\n' "$name" "$tz" "${tb:--}" "$(ratio "$tz" "$tb")" \
    "${ty:--}" "$(ratio "$tz" "$ty")" "$rz" "$note"
done
