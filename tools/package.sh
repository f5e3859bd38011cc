#!/usr/bin/env bash
# Builds the Debian packages zandrel and zandrel-tools with CPack from a
# release build for a /usr install.
#
#   tools/package.sh [BUILD]      (default build/package)
#
# An existing release build is reused (the test script passes its own):
# only its installation prefix is set to /usr.  The packages land in
# BUILD/packages.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build/package}
for tool in cpack dpkg-shlibdeps scdoc; do
  command -v "$tool" >/dev/null || { echo "package: $tool is missing (tools/install-deps.sh)" >&2; exit 1; }
done
if [ -f "$build/CMakeCache.txt" ]; then
  type=$(sed -n 's/^CMAKE_BUILD_TYPE:[A-Z]*=//p' "$build/CMakeCache.txt")
  if [ "$type" != Release ]; then
    echo "package: $build is a $type build, not a release build" >&2
    exit 1
  fi
  cmake -S "$top" -B "$build" -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
else
  cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
        -DZAND_TESTS=OFF -DZAND_BENCH=OFF >/dev/null
fi
cmake --build "$build"
rm -rf "$build/packages"
( cd "$build" && cpack -G DEB >/dev/null )
ls "$build"/packages/*.deb
