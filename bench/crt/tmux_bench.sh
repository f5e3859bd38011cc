#!/usr/bin/env bash
# Screen lines per second drawn on a terminal: zd_crttool writes N lines
# through the output front end and the screen update inside tmux (80x24).
# usage: bench/crt/tmux_bench.sh BUILD_DIR [N]
set -euo pipefail
build=${1:?build dir}
n=${2:-20000}
work=$(mktemp -d)
trap 'tmux -L zdbench kill-server 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$work/terminfo"
printf '[Directories]\nBaseDirectory = %s\n' "$work" > "$work/settings.ini"
printf 'set -g default-terminal screen\nset -g escape-time 0\nset -g status off\n' > "$work/tmux.conf"
LC_ALL=C.UTF-8 tmux -u -L zdbench -f "$work/tmux.conf" new-session -d -x 80 -y 24 -s b \
  "env ZANDREL_SETTINGS=$work/settings.ini ZD_CRTTOOL_LOG=$work/log LC_ALL=C.UTF-8 TERM=screen $build/crt/zd_crttool lines:$n"
for _ in $(seq 6000); do
  grep -q '^DONE' "$work/log" 2>/dev/null && break
  sleep 0.05
done
grep '^DONE' "$work/log"
tmux -L zdbench send-keys -t b q
