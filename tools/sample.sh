#!/usr/bin/env bash
# Runs the sample program with an installed zandcore.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=$1
if [ -x "$prefix/bin/zandcore" ]; then
  "$prefix/bin/zandcore" "$top/samples/hello.bas"
else
  echo "Installation settings:"
  cat "$prefix/etc/zandrel/settings.ini"
fi
