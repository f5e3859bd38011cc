#!/usr/bin/env bash
# Installs what the build needs, builds a release, installs it under
# $PREFIX (default ~/.local/zandrel) and runs a sample.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
prefix=${PREFIX:-$HOME/.local/zandrel}
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build/release" -G Ninja -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_INSTALL_PREFIX="$prefix" -DZAND_TESTS=OFF -DZAND_BENCH=OFF
cmake --build "$top/build/release"
cmake --install "$top/build/release"
echo "Installed under $prefix"
"$top/tools/sample.sh" "$prefix"
case ":$PATH:" in
  *":$prefix/bin:"*) ;;
  *) echo "To run zandcore by name, put $prefix/bin on PATH (e.g. in ~/.profile):"
     echo "  export PATH=\"$prefix/bin:\$PATH\"" ;;
esac
