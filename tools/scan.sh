#!/usr/bin/env bash
# Builds the Linux executable and scans the folders given (default: the current folder).
# The executable writes beside itself, so it runs from build/app/.
# It builds in a folder of its own, build/linux-release, with every option named: sharing
# build/linux with tools/test-all.sh would let either script change what the other builds.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build="$top/build/linux-release"
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DQL_TESTS=OFF -DQL_SANITIZE=OFF -DQL_FUZZ=OFF >/dev/null
cmake --build "$build" --target qingluan
mkdir -p "$top/build/app"
cp "$build/青鸾书匣" "$top/build/app/"
if (($# == 0)); then set -- "$PWD"; fi
"$top/build/app/青鸾书匣" "$@" </dev/null
