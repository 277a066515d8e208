#!/usr/bin/env bash
# Runs the page tests in headless Chromium against pages built by the real executable.
# Needs node/npm and Debian's chromium (plus a CJK font for readable screenshots); installs nothing
# system-wide. Usage: tests/page/run.sh [path/to/青鸾书匣]   (or QL_BINARY in the environment)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
export QL_BINARY="${1:-${QL_BINARY:-}}"
if [[ -z "$QL_BINARY" || ! -x "$QL_BINARY" ]]; then
  echo "run.sh: give the built executable as argument or in QL_BINARY" >&2
  exit 2
fi
QL_BINARY="$(cd "$(dirname "$QL_BINARY")" && pwd)/$(basename "$QL_BINARY")"
cd "$here"
# playwright-core only drives the browser; it must never fetch one of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
npm ci --no-audit --no-fund --prefer-offline --loglevel=error
# One test file at a time: the machines have two cores and each file runs its own browser.
exec node --test --test-concurrency=1 ./*.test.mjs
