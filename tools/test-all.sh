#!/usr/bin/env bash
# Builds the Linux build, a sanitizer build of the unit tests, a ThreadSanitizer build of the
# server, the fuzzing harnesses and the Windows build, and runs every test: unit tests,
# end-to-end runs of the binary, the page in Chromium, the Windows build under wine, and the
# Windows exe's import table.
#
# Every stage runs even when an earlier one failed, so the summary at the end is complete; the
# script exits non-zero when anything failed. Its last line is "N passed, N failed".
#
# Build folders live under build/ (or $QL_BUILD_ROOT): linux, sanitize, tsan, fuzz, windows. Each
# configure names every option its stage relies on: a folder that another script configured
# differently (tools/scan.sh with the tests off, say) must not change what gets tested.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
builds=${QL_BUILD_ROOT:-"$top/build"}
"$top/tools/install-deps.sh"
jobs=$(nproc)
export WINEDEBUG=-all
# install-deps.sh brings PostgreSQL: the index tests that start a server of their own must run
# here, not skip.
export QL_REQUIRE_POSTGRES=1
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT

configure() { # folder, then extra cmake arguments
  local dir=$1
  shift
  cmake -S "$top" -B "$dir" -G Ninja -DQL_TESTS=ON -DQL_FUZZ=OFF -DQL_TSAN=OFF "$@" >/dev/null
}

# Each stage function returns non-zero on the first step that fails. They run on the left of a
# pipe, where "set -e" does not apply, hence the explicit "|| return".

linux_stage() {
  configure "$builds/linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_SANITIZE=OFF || return
  cmake --build "$builds/linux" -j "$jobs" || return
  touch "$logs/linux-built"
  ctest --test-dir "$builds/linux" --output-on-failure --no-tests=error
}

page_stage() {
  # An old executable left by an earlier run would test yesterday's code.
  if [[ ! -e "$logs/linux-built" ]]; then
    echo "not run: the Linux build failed"
    return 1
  fi
  "$top/tests/page/run.sh" "$builds/linux/青鸾书匣"
}

sanitize_stage() {
  configure "$builds/sanitize" -DCMAKE_BUILD_TYPE=Debug -DQL_SANITIZE=ON || return
  cmake --build "$builds/sanitize" -j "$jobs" || return
  ctest --test-dir "$builds/sanitize" --output-on-failure --no-tests=error
}

# The server runs many connections on several threads: its end-to-end tests run once more on a
# ThreadSanitizer build, which stops the process at the first data race it sees.
tsan_stage() {
  configure "$builds/tsan" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQL_SANITIZE=OFF -DQL_TSAN=ON || return
  cmake --build "$builds/tsan" -j "$jobs" --target qingluan qingluan_server || return
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    ctest --test-dir "$builds/tsan" -R '^e2e_netserver$' --output-on-failure --no-tests=error
}

fuzz_stage() {
  "$top/tools/fuzz.sh" 20 "$builds/fuzz"
}

windows_stage() {
  configure "$builds/windows" -DCMAKE_BUILD_TYPE=Release -DQL_SANITIZE=OFF \
    -DCMAKE_TOOLCHAIN_FILE="$top/cmake/mingw-w64.cmake" || return
  cmake --build "$builds/windows" -j "$jobs" || return
  touch "$logs/windows-built"
  ctest --test-dir "$builds/windows" --output-on-failure --no-tests=error
}

imports_stage() {
  if [[ ! -e "$logs/windows-built" ]]; then
    echo "not run: the Windows build failed"
    return 1
  fi
  # Only the shipped exes must stand alone; the test binaries never leave the build folder.
  "$top/tools/check-imports.sh" "$builds/windows/青鸾书匣.exe" "$builds/windows/青鸾书匣网络版.exe" ||
    return
  # And they carry their icon, version information and manifest.
  python3 "$top/tools/check-resources.py" "$builds/windows/青鸾书匣.exe" \
    "$builds/windows/青鸾书匣网络版.exe"
}

# What is counted: a ctest stage counts ctest's tests (its "N tests failed out of M" line; the
# unit test binary is one of them, however many cases it holds), the page stage counts node's
# tests ("# pass N", "# fail N", "# cancelled N"), and a stage without countable tests (fuzzing,
# the import check) counts as one. A stage that fails outside its counted tests (a build error,
# no tests found, no count printed) adds one failure, so a broken stage can never pass silently.
summary=()
total_passed=0
total_failed=0

# stage TITLE COUNT-KIND FUNCTION, where COUNT-KIND is ctest, node or one.
stage() {
  local title=$1 kind=$2 fn=$3
  local log="$logs/stage-${#summary[@]}.log"
  local status=0 passed=0 failed=0 note=""
  echo
  echo "======== $title"
  "$fn" </dev/null 2>&1 | tee "$log" || status=$?

  local line
  case $kind in
    ctest)
      line=$(grep -E '^[0-9]+% tests passed, [0-9]+ tests failed out of [0-9]+' "$log" |
        tail -n 1 || true)
      if [[ $line =~ ([0-9]+)\ tests\ failed\ out\ of\ ([0-9]+) ]]; then
        failed=${BASH_REMATCH[1]}
        passed=$((BASH_REMATCH[2] - failed))
      fi
      ;;
    node)
      local n
      n=$(sed -n 's/^# pass \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
      passed=${n:-0}
      n=$(sed -n 's/^# fail \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
      failed=${n:-0}
      n=$(sed -n 's/^# cancelled \([0-9][0-9]*\)$/\1/p' "$log" | tail -n 1)
      failed=$((failed + ${n:-0}))
      ;;
    one)
      if ((status == 0)); then passed=1; else failed=1; fi
      ;;
  esac
  if ((status != 0 && failed == 0)); then
    failed=$((failed + 1))
    note=" (the stage failed outside its counted tests, exit status $status)"
  elif ((status == 0 && passed + failed == 0)); then
    failed=1
    note=" (no tests were counted)"
  fi

  total_passed=$((total_passed + passed))
  total_failed=$((total_failed + failed))
  local verdict=ok
  ((failed == 0)) || verdict=FAILED
  summary+=("$(printf '  %-6s  %-50s %4d passed, %d failed%s' \
    "$verdict" "$title" "$passed" "$failed" "$note")")
}

stage "Linux build: unit + e2e tests" ctest linux_stage
stage "Search page in Chromium" node page_stage
stage "Sanitizer build (ASan + UBSan): unit + e2e" ctest sanitize_stage
stage "ThreadSanitizer build: the server's e2e tests" ctest tsan_stage
stage "Fuzzing the extractors and requests (libFuzzer, 20 s each)" one fuzz_stage
stage "Windows build (MinGW-w64): unit + e2e under wine" ctest windows_stage
stage "Windows exes: only system DLLs; icon, version, manifest" one imports_stage

echo
echo "======== Summary"
printf '%s\n' "${summary[@]}"
echo "$total_passed passed, $total_failed failed"
((total_failed == 0))
