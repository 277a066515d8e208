#!/usr/bin/env bash
# Builds the Linux build, a sanitizer build of the unit tests and the Windows build, and runs
# every test: unit tests, end-to-end runs of the binary, and the Windows build under wine.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
jobs=$(nproc)
export WINEDEBUG=-all

echo "== Linux build"
cmake -S "$top" -B "$top/build/linux" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$top/build/linux" -j "$jobs"
(cd "$top/build/linux" && ctest --output-on-failure)

echo "== Search page in Chromium"
"$top/tests/page/run.sh" "$top/build/linux/青鸾书匣"

echo "== Sanitizer build (ASan + UBSan)"
cmake -S "$top" -B "$top/build/sanitize" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQL_SANITIZE=ON >/dev/null
cmake --build "$top/build/sanitize" -j "$jobs"
(cd "$top/build/sanitize" && ctest --output-on-failure)

echo "== Fuzzing the extractors briefly (libFuzzer, ASan + UBSan)"
"$top/tools/fuzz.sh" 20

echo "== Windows build (MinGW-w64), tested under wine"
cmake -S "$top" -B "$top/build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" >/dev/null
cmake --build "$top/build/windows" -j "$jobs"
(cd "$top/build/windows" && ctest --output-on-failure)
