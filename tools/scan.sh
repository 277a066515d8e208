#!/usr/bin/env bash
# Builds the Linux executable and scans the folders given (default: the current folder).
# The executable writes beside itself, so it runs from build/app/.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$top/build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQL_TESTS=OFF >/dev/null
cmake --build "$top/build/linux" --target qingluan
mkdir -p "$top/build/app"
cp "$top/build/linux/青鸾书匣" "$top/build/app/"
if (($# == 0)); then set -- "$PWD"; fi
"$top/build/app/青鸾书匣" "$@" </dev/null
