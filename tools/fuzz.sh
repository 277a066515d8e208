#!/usr/bin/env bash
# Builds every libFuzzer harness of tests/fuzz with clang, ASan and UBSan, and runs each one for
# a fixed time, seeded with tests/fuzz/corpus and with small forms of the hostile documents that
# tests/hostile/make_hostile.py writes. New inputs go to a scratch folder, never into the tree; a
# crash stops the script and leaves its input under the build folder.
# Usage: tools/fuzz.sh [seconds per harness, default 30] [build folder, default build/fuzz]
#        [harness names, default all]
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-30}
build=${2:-"$top/build/fuzz"}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DQL_FUZZ=ON -DQL_SANITIZE=ON -DQL_TESTS=OFF >/dev/null

harnesses=("${@:3}")
if [ ${#harnesses[@]} -eq 0 ]; then
  for source in "$top"/tests/fuzz/fuzz_*.cpp; do
    harnesses+=("$(basename "$source" .cpp)")
  done
fi
cmake --build "$build" --target "${harnesses[@]}" -j "${QL_JOBS:-$(nproc)}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$build/crashes"
python3 "$top/tests/hostile/make_hostile.py" "$scratch/hostile" --seeds
for harness in "${harnesses[@]}"; do
  echo "== $harness: ${seconds}s"
  mkdir -p "$scratch/$harness"
  # -timeout and -rss_limit_mb turn a hang or a memory blow-up into a failure like a crash.
  "$build/$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$build/crashes/$harness-" \
    "$scratch/$harness" "$top/tests/fuzz/corpus" "$scratch/hostile"
done
