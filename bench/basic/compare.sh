#!/usr/bin/env bash
# Runs the BASIC benchmark programs of this folder on zandcore and, when they
# are installed, on yabasic, brandy and bwbasic, side by side in one run, and
# prints the seconds each took and zandcore's time as a multiple of the
# fastest of yabasic and brandy (below 1.0: zandcore is the fastest).  Where
# a program has a NAME.lua beside it and lua5.4 is installed, lua5.4 runs it
# as an outside reference: its time and zandcore's as a multiple of it are
# shown, not counted in the ratios.  bm2int and sieveint are bm2 and the sieve
# with INTEGER variables (the peers run them with theirs where they have them).
# Benchmarks report; they never fail.
#
#   bench/basic/compare.sh [path/to/zandcore]   (default: build/release)
#
# Every program runs RUNS times (default 3) on each interpreter, the
# interpreters interleaved, and the median is shown.  Times are the CPU
# seconds (user + system) of the process, which a machine shared with other
# work disturbs far less than wall time; TIMING=wall shows wall time.
# BWBASIC=1 adds bwbasic (slow).  ONLY="bm1 bm2" runs only those programs.
# SCALE=n multiplies each program's outer repeat count by n (its K<count
# test or its FOR K/R=1 TO count, and the same in the Lua forms), so that the
# work outweighs the interpreters' start-up, which differs: brandy's takes
# about 0.1 s, more than some programs' work at scale 1.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
zandcore=${1:-$top/build/release/kernel/src/zandcore}
[ -x "$zandcore" ] || { echo "no zandcore at $zandcore (build first)" >&2; exit 1; }
# The programs run inside a temporary installation: the path made absolute.
zandcore=$(realpath "$zandcore")
runs=${RUNS:-3}
timing=${TIMING:-cpu}
scale=${SCALE:-1}
# scaled <file>: the program with its outer repeat count multiplied by SCALE.
scaled() {
  perl -pe 'BEGIN { $s = shift } s/\b(K%?\s*<\s*|[Kk]\s*>=\s*|\b[RKrk]%?\s*=\s*1\s*(?:TO|,)\s*)(\d+)/$1 . $2 * $s/e' "$scale" "$1"
}

# A temporary installation: settings file, base folder with etc/zand.config.
inst=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] || rm -rf "$inst"' EXIT
mkdir -p "$inst/base/etc" "$inst/base/terminfo" "$inst/home"
printf '[Directories]\nBaseDirectory=%s/base\n' "$inst" >"$inst/settings.ini"
echo "VOLUME WORK ." >"$inst/base/etc/zand.config"

# seconds <output file> <input file> <command...>: runs the command in the
# installation $reps times in a row and prints the seconds one run took.
seconds() {
  local out=$1 in=$2; shift 2
  (cd "$inst" && HOME="$inst/home" ZANDREL_SETTINGS="$inst/settings.ini" TERM=dumb SDL_VIDEODRIVER=dummy \
    /usr/bin/time -f '%e %U %S' -o "$inst/time" sh -c '
      in=$1 out=$2 n=$3; shift 3; i=0
      while [ $i -lt $n ]; do timeout 600 "$@" <"$in" >"$out" 2>&1; i=$((i + 1)); done' sh "$in" "$out" "$reps" "$@")
  # The last line: a first one may say the command failed.
  if [ "$timing" = wall ]; then tail -1 "$inst/time" | awk -v n="$reps" '{ printf "%.4f", $1 / n }'
  else tail -1 "$inst/time" | awk -v n="$reps" '{ printf "%.4f", ($2 + $3) / n }'; fi
}
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { if (NR) print v[int((NR + 1) / 2)] }'; }
# The result lines a run printed (banners and prompts dropped), for a check
# that every interpreter did the same work.
result() { tr -d '\r' <"$1" | grep -aE '^ *-?[0-9.]+([eE][-+]?[0-9]+)? *$|^[SE]$' | tr -d ' ' | tr '\n' ' '; }
# same <result> <result>: whether two runs printed the same results, numbers
# compared to 6 significant digits (the peers print binary floating point,
# some in exponent form).
same() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); if (split(b, y, " ") != n) exit 1
    for (i = 1; i <= n; ++i) {
      if (x[i] == y[i]) continue
      if (x[i] !~ /^-?[0-9.]/ || y[i] !~ /^-?[0-9.]/) exit 1
      d = x[i] - y[i]; if (d < 0) d = -d
      m = x[i] < 0 ? -x[i] : x[i]
      if (d > 5e-6 * m) exit 1
    }
  }'
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (a != "" && b > 0) printf "%.2f", a / b; else print "-" }'; }
# The file of program NAME for an interpreter: NAME_<suffix>.bas where the
# dialects differ (_std for the common dialect, then _ya for yabasic, _bb
# for brandy), else NAME.bas.
source_for() {
  local name=$1 f=$here/$1.bas
  [ -f "$here/${name}_std.bas" ] && f=$here/${name}_std.bas
  [ -n "${2:-}" ] && [ -f "$here/${name}_$2.bas" ] && f=$here/${name}_$2.bas
  echo "$f"
}

have_ya=0 have_bb=0 have_bw=0 have_lua=0
command -v yabasic >/dev/null && have_ya=1
command -v lua5.4 >/dev/null && have_lua=1
command -v brandy >/dev/null && have_bb=1
[ "${BWBASIC:-0}" = 1 ] && command -v bwbasic >/dev/null && have_bw=1

programs="bm1 bm2 bm2int bm3 bm4 bm5 bm6 bm7 bm8 sieve sieveint arrays strings mandel using startup report"
[ -n "${ONLY:-}" ] && programs=$ONLY
printf '%-9s %9s %9s %9s' program zandcore yabasic brandy
[ $have_bw = 1 ] && printf ' %9s' bwbasic
[ $have_lua = 1 ] && printf ' %9s %7s' lua5.4 to-lua
printf ' %7s  %s\n' ratio result
ratios=()
for name in $programs; do
  (echo "PRINTER IS STDOUT"; scaled "$here/$name.bas"; echo RUN; echo QQUIT) >"$inst/zand.txt"
  # yabasic takes "IF c GOTO n" for "IF c THEN n".
  scaled "$(source_for "$name" ya)" | sed -E 's/THEN ([0-9]+)/GOTO \1/' >"$inst/ya.bas"
  # brandy has no PRINT USING; its build draws into a window, so what the
  # program prints is spooled into a file.
  bb=
  if [ "$name" != using ]; then
    bb=$inst/bb.bas
    (echo "1 *SPOOL $inst/bb.out"; scaled "$(source_for "$name" bb)") >"$bb"
  fi
  # A start-up takes milliseconds, below the clock's 10 ms: it is run 50
  # times in a row and the time of one shown.
  reps=1
  [ "$name" = startup ] && reps=50
  lua=
  [ $have_bw = 1 ] && scaled "$(source_for "$name")" >"$inst/bw.bas"
  if [ $have_lua = 1 ] && [ -f "$here/$name.lua" ]; then
    lua=$inst/prog.lua
    scaled "$here/$name.lua" >"$lua"
  fi
  tz=() ty=() tb=() tw=() tl=()
  for ((i = 0; i < runs; ++i)); do
    tz+=("$(seconds "$inst/zand.out" "$inst/zand.txt" "$zandcore" -q)")
    [ $have_ya = 1 ] && ty+=("$(seconds "$inst/ya.out" /dev/null yabasic "$inst/ya.bas")")
    [ $have_bb = 1 ] && [ -n "$bb" ] && tb+=("$(seconds /dev/null /dev/null brandy -quit "$bb")")
    [ -n "$lua" ] && tl+=("$(seconds "$inst/lua.out" /dev/null lua5.4 "$lua")")
    [ $have_bw = 1 ] && tw+=("$(seconds "$inst/bw.out" /dev/null bwbasic "$inst/bw.bas")")
  done
  mz=$(median "${tz[@]}") my=$(median "${ty[@]:-}") mb=$(median "${tb[@]:-}") mw=$(median "${tw[@]:-}") ml=$(median "${tl[@]:-}")
  rz=$(result "$inst/zand.out")
  # A peer that printed other results did other work (it failed, or its
  # dialect differs): its time is shown but is not compared.
  note="" cy=$my cb=$mb
  [ -n "$my" ] && ! same "$(result "$inst/ya.out")" "$rz" && note="$note yabasic-printed-otherwise" cy=
  [ -n "$mb" ] && ! same "$(result "$inst/bb.out")" "$rz" && note="$note brandy-printed-otherwise" cb=
  [ -n "$mw" ] && ! same "$(result "$inst/bw.out")" "$rz" && note="$note bwbasic-printed-otherwise"
  cl=$ml
  [ -n "$ml" ] && ! same "$(result "$inst/lua.out")" "$rz" && note="$note lua-printed-otherwise" cl=
  best=$(printf '%s\n' $cy $cb | sort -g | head -1)
  r=$(ratio "$mz" "$best")
  [ "$r" != - ] && [ "$name" != startup ] && ratios+=("$r")
  printf '%-9s %9s %9s %9s' "$name" "$mz" "${my:--}" "${mb:--}"
  [ $have_bw = 1 ] && printf ' %9s' "${mw:--}"
  [ $have_lua = 1 ] && printf ' %9s %7s' "${ml:--}" "$(ratio "$mz" "$cl")"
  printf ' %7s  %s%s\n' "$r" "$rz" "$note"
done
if [ ${#ratios[@]} -gt 0 ]; then
  printf 'median ratio to the fastest peer (start-up aside): %s; highest: %s\n' \
    "$(median "${ratios[@]}")" "$(printf '%s\n' "${ratios[@]}" | sort -g | tail -1)"
fi
