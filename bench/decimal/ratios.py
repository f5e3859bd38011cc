#!/usr/bin/env python3
"""Runs decimal_bench several times and prints, per operation, the median
time per operation of DECNUM and decimal64 and their ratio (DECNUM time /
decimal64 time; below 1 means DECNUM is faster).  The repetitions of all
benchmarks are interleaved at random, so that a busy machine slows both sides
alike; the ratio is the median over the repetitions of DECNUM's time over
decimal64's.

Usage: ratios.py path/to/decimal_bench [repetitions [filter]]
"""
import json
import statistics
import subprocess
import sys

exe = sys.argv[1]
reps = int(sys.argv[2]) if len(sys.argv) > 2 else 9
flt = sys.argv[3] if len(sys.argv) > 3 else "."
out = subprocess.run([exe, "--benchmark_format=json", f"--benchmark_repetitions={reps}",
                      "--benchmark_min_time=0.1",
                      "--benchmark_enable_random_interleaving=true", f"--benchmark_filter={flt}"], check=True, capture_output=True, text=True).stdout
runs = {}
for b in json.loads(out)["benchmarks"]:
    if b.get("run_type") != "iteration":
        continue
    op, side = b["run_name"].split("/")
    ns = b["cpu_time"] / 256.0  # 256 operations per iteration
    runs.setdefault(op, {}).setdefault(side, []).append(ns)
print(f"{'operation':24} {'DECNUM ns':>10} {'decimal64 ns':>13} {'ratio':>7}")
for op, sides in runs.items():
    dec = sides.get("DECNUM", [])
    d64 = sides.get("decimal64", [])
    if d64:
        ratio = statistics.median(a / b for a, b in zip(dec, d64))
        print(f"{op:24} {statistics.median(dec):10.1f} {statistics.median(d64):13.1f} {ratio:7.2f}")
    else:
        print(f"{op:24} {statistics.median(dec):10.1f} {'-':>13} {'-':>7}")
