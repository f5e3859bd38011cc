#!/usr/bin/env bash
# Sets a ListBox's content from a 1 MB file of 20,000 lines (the benchmark
# BM_ListBoxFile of dlg_bench) and counts the same file's lines with wc -l;
# prints both times and their ratio (the goal: within 3x).
#   bench/dlg/listbox_vs_wc.sh BUILD_DIR
set -euo pipefail
build=${1:-build/rel}
file=/tmp/zd_dlg_bench_20000.txt
ms=$("$build/bench/dlg/dlg_bench" --benchmark_filter=BM_ListBoxFile --benchmark_format=csv 2>/dev/null |
     awk -F, '/BM_ListBoxFile/ {print $3}')
# wc -l: the CPU time of the process (perf stat, 20 runs), else the best
# wall time of 20 runs, in milliseconds.
if command -v perf >/dev/null && perf stat -x, -e task-clock true >/dev/null 2>&1; then
  wc_ms=$(perf stat -x, -r 20 -e task-clock wc -l "$file" 2>&1 >/dev/null | awk -F, '/task-clock/ {printf "%.3f", $1}')
else
  wc_ms=$(for i in $(seq 20); do
            s=$(date +%s%N); wc -l "$file" >/dev/null; e=$(date +%s%N); echo $(( (e - s) ))
          done | sort -n | head -1 | awk '{printf "%.3f", $1 / 1e6}')
fi
echo "ListBox file: ${ms} ms   wc -l: ${wc_ms} ms   ratio: $(awk -v a="$ms" -v b="$wc_ms" 'BEGIN {printf "%.2f", a / b}')"
