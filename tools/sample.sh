#!/usr/bin/env bash
# Runs the sample program with an installed zandcore, as a user would: in a
# fresh folder the interpreter reads the listing samples/prices.bas with GET
# and stores it with STORE as PRICES.PROG; then the stored program is run
# from the command line and its output printed.
#
#   tools/sample.sh PREFIX [SETTINGS]
#
# PREFIX is the installation, as given to setup.sh.  SETTINGS names a
# settings file to use in place of the installation's system file, for an
# installation that is not where it was built for (an unpacked package).
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:?usage: sample.sh PREFIX [SETTINGS]}
settings=${2:-}
zandcore="$prefix/bin/zandcore"
if [ ! -x "$zandcore" ]; then
  echo "sample: no zandcore in $prefix/bin" >&2
  exit 1
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# A fresh user: no zand.rc and no settings of one's own, so the
# installation's settings file and zand.config apply; the default volume
# WORK of zand.config is the current folder.
mkdir "$work/home"
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config"
if [ -n "$settings" ]; then
  export ZANDREL_SETTINGS="$settings"
else
  unset ZANDREL_SETTINGS
fi
cd "$work"
cp "$top/samples/prices.bas" PRICES.DATA
# Listings and messages go to standard output (GET sets the printers back to
# the screen, which is not drawn when standard output is not a terminal).
to_stdout='SYSTEM PRINTER IS STDOUT\nPRINTER IS STDOUT\n'
messages=$(printf "${to_stdout}GET \"PRICES\"\n${to_stdout}STORE \"PRICES\"\nQQUIT\n" | "$zandcore" -q 2>&1)
if [ -n "$messages" ] || [ ! -f PRICES.PROG ]; then
  echo "sample: storing samples/prices.bas failed:" >&2
  echo "$messages" >&2
  exit 1
fi
echo "samples/prices.bas, stored as PRICES.PROG and run with: zandcore PRICES"
# The program prints to STDOUT, whose lines end with CR LF.
"$zandcore" -q PRICES </dev/null | tr -d '\r'
