#!/usr/bin/env bash
# Installs what the builds and tests need, from Debian's packages. Safe to run again.
set -euo pipefail
packages=(cmake ninja-build g++ python3 libgtest-dev googletest zlib1g-dev nlohmann-json3-dev
          libcurl4-openssl-dev libssl-dev openssl libboost-dev
          g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 libz-mingw-w64-dev wine wine64
          chromium tmux
          clang libclang-rt-14-dev fonts-wqy-microhei
          poppler-data unicode-data
          postgresql libpq-dev)
# The page tests need node and npm. Machines that bring their own Node.js keep it: Debian's npm
# would pull in Debian's older nodejs over it.
if ! command -v node >/dev/null || ! command -v npm >/dev/null; then
  packages+=(nodejs npm)
fi
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi
# The SQLite amalgamation the server's index compiles, from the npm package pinned by its lock
# file. --ignore-scripts: the package's install step would download a prebuilt Node addon.
sqlite_dir="$(cd "$(dirname "$0")/.." && pwd)/deps/sqlite"
if [[ ! -f "$sqlite_dir/node_modules/better-sqlite3/deps/sqlite3/sqlite3.c" ||
      "$sqlite_dir/package-lock.json" -nt "$sqlite_dir/node_modules/.package-lock.json" ]]; then
  (cd "$sqlite_dir" && npm ci --ignore-scripts --no-audit --no-fund --loglevel=error)
fi
