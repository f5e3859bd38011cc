#!/usr/bin/env bash
# Runs the sample program with an installed zandcore (its usage list while
# there is no sample program yet).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=$1
if [ -x "$prefix/bin/zandcore" ] && [ -f "$top/samples/hello.bas" ]; then
  "$prefix/bin/zandcore" "$top/samples/hello.bas"
elif [ -x "$prefix/bin/zandcore" ]; then
  # -help ends with status 2 by definition.
  "$prefix/bin/zandcore" -help || [ $? -eq 2 ]
else
  echo "Installation settings:"
  cat "$prefix/etc/zandrel/settings.ini"
fi
