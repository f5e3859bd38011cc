#!/usr/bin/env bash
# The whole test suite: a release build and an ASan/UBSan debug build, each
# built and run through CTest.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
jobs=$(nproc)
run() {
  local dir=$1; shift
  cmake -S "$top" -B "$top/build/$dir" -G Ninja "$@" >/dev/null
  cmake --build "$top/build/$dir"
  ( cd "$top/build/$dir" && ctest -j"$jobs" --timeout 300 --output-on-failure )
}
# The release build is configured for a /usr install, as the Debian
# packages below are made from it.
run test-release -DCMAKE_BUILD_TYPE=Release -DZAND_BENCH=ON -DCMAKE_INSTALL_PREFIX=/usr
# The decimal operations against their reference forms on 10 million
# random operands each (about half a minute).
ZAND_DIFF_COUNT=10000000 "$top/build/test-release/tests/decimal/decimal_tests" --gtest_brief=1 \
  --gtest_filter='Differential.ArithmeticMatches*:Differential.MultiplyAndDivide*:Differential.DivisionOnAdversarial*:Differential.DoubleToDecimal*:Differential.StoredForm*:Differential.TextToDecimal*:Differential.ProductsMatchThePreviousForm*'
# The numeric functions against their reference forms on a million random
# arguments each (about ten seconds).
ZAND_DIFF_COUNT=1000000 "$top/build/test-release/tests/values/values_tests" --gtest_brief=1 \
  --gtest_filter='FuncsDifferential*'
# ---- Debian packages ----
# zandrel and zandrel-tools made by CPack from the release build above (no
# rebuild), then checked: fields, dependencies, contents, the programs run
# from an unpacked root, the systemd unit, the manual pages, lintian.
"$top/tools/package.sh" "$top/build/test-release"
"$top/tools/check-packages.sh" "$top/build/test-release"
# ---- end of Debian packages ----
# The decimal library's portable form (what CPUs without SSE2 build) against
# the decimal oracles.
portable="$top/build/test-portable"
cmake -S "$top" -B "$portable" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZAND_NO_SIMD=ON -DZAND_BENCH=OFF >/dev/null
cmake --build "$portable" --target decimal_tests
"$portable/tests/decimal/decimal_tests" --gtest_brief=1
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
  run test-asan -DCMAKE_BUILD_TYPE=Debug -DZAND_SANITIZE=ON -DZAND_BENCH=OFF
# Fuzz targets (libFuzzer needs clang): each runs briefly as a test.
fuzz="$top/build/test-fuzz"
CC=clang CXX=clang++ cmake -S "$top" -B "$fuzz" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZAND_FUZZ=ON \
  -DZAND_BENCH=OFF >/dev/null
targets=$(cmake --build "$fuzz" --target help | sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p')
if [ -n "$targets" ]; then
  cmake --build "$fuzz" --target $targets
  ( cd "$fuzz" && ctest -j"$jobs" -R '^fuzz_' --timeout 300 --output-on-failure )
fi
echo "All tests passed."
