#!/usr/bin/env bash
# Runs BM1-BM8 of this folder on zandcore without a debugger and with an
# idle one (-rconnect to a debugger on 127.0.0.1 that lets the program run
# and then only waits), and prints the CPU seconds of both and their ratio.
# Benchmarks report; they never fail.
#
#   bench/basic/rdebug_idle.sh [path/to/zandcore]   (default: build/rel)
#
# RUNS (default 9) runs of each, interleaved; the fastest is shown (on a
# machine shared with other work the least disturbed run).
# ONLY="bm1 bm2" runs only those programs.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
zandcore=${1:-$top/build/rel/kernel/src/zandcore}
[ -x "$zandcore" ] || { echo "no zandcore at $zandcore (build first)" >&2; exit 1; }
runs=${RUNS:-9}

inst=$(mktemp -d)
trap 'rm -rf "$inst"' EXIT
mkdir -p "$inst/base/etc" "$inst/base/terminfo" "$inst/home"
printf '[Directories]\nBaseDirectory=%s/base\n' "$inst" >"$inst/settings.ini"
echo "VOLUME WORK ." >"$inst/base/etc/zand.config"

# The idle debugger: takes the connection, reads the location message of
# the first stop, sends cont (run), then reads until the interpreter ends.
cat >"$inst/idle.py" <<'PY'
import socket, struct, sys
l = socket.socket()
l.bind(("127.0.0.1", 0))
l.listen(1)
with open(sys.argv[1] + ".tmp", "w") as f:
    f.write(str(l.getsockname()[1]))
import os
os.rename(sys.argv[1] + ".tmp", sys.argv[1])
l.settimeout(60)
c, _ = l.accept()
def read(n):
    b = b""
    while len(b) < n:
        p = c.recv(n - len(b))
        if not p:
            sys.exit(0)
        b += p
    return b
read(struct.unpack(">I", read(4))[0])
body = struct.pack(">HHH", 2, 0, 0)
c.sendall(struct.pack(">I", len(body)) + body)
while c.recv(65536):
    pass
PY

# seconds <input file> <args...>: CPU seconds of one run (perf's task clock
# where perf can count it, else user + system time).
use_perf=0
perf stat -x, -e task-clock true >/dev/null 2>&1 && use_perf=1
seconds() {
  local in=$1; shift
  if [ $use_perf = 1 ]; then
    (cd "$inst" && HOME="$inst/home" ZANDREL_SETTINGS="$inst/settings.ini" TERM=dumb \
      perf stat -x, -e task-clock -o "$inst/time" timeout 600 "$zandcore" -q "$@" <"$in" >"$inst/out" 2>&1)
    grep task-clock "$inst/time" | awk -F, '{ printf "%.4f", $1 / 1000 }'
    return
  fi
  (cd "$inst" && HOME="$inst/home" ZANDREL_SETTINGS="$inst/settings.ini" TERM=dumb \
    /usr/bin/time -f '%U %S' -o "$inst/time" timeout 600 "$zandcore" -q "$@" <"$in" >"$inst/out" 2>&1)
  tail -1 "$inst/time" | awk '{ printf "%.3f", $1 + $2 }'
}
minimum() { printf "%s\n" "$@" | sort -g | head -1; }

programs="bm1 bm2 bm3 bm4 bm5 bm6 bm7 bm8"
[ -n "${ONLY:-}" ] && programs=$ONLY
printf '%-6s %9s %9s %7s\n' program plain rdebug ratio
for name in $programs; do
  (echo "PRINTER IS STDOUT"; cat "$here/$name.bas"; echo RUN; echo QQUIT) >"$inst/in.txt"
  tp=() td=()
  for ((i = 0; i < runs; ++i)); do
    tp+=("$(seconds "$inst/in.txt")")
    rm -f "$inst/port"
    python3 "$inst/idle.py" "$inst/port" &
    peer=$!
    for ((w = 0; w < 1000; ++w)); do [ -s "$inst/port" ] && break; sleep 0.01; done
    td+=("$(seconds "$inst/in.txt" -rconnect "127.0.0.1:$(cat "$inst/port")")")
    wait $peer
  done
  mp=$(minimum "${tp[@]}") md=$(minimum "${td[@]}")
  printf '%-6s %9s %9s %7s\n' "$name" "$mp" "$md" "$(awk -v a="$md" -v b="$mp" 'BEGIN { if (b > 0) printf "%.3f", a / b; else print "-" }')"
done
