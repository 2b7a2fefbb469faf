#!/usr/bin/env bash
# Builds the benchmarks with the release flags the library ships with, runs
# them and prints the table of times and ratios, then the instructions per
# call of CSVD counted by callgrind. Extra arguments go to the benchmark
# (for example --benchmark_min_time=0.05). Each benchmark runs five times;
# the table shows the median.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNALT_BUILD_BENCH=ON -DVORNALT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target csvd_bench csvd_calls -j 4 >/dev/null
"$build/bench/csvd_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@"

if command -v valgrind >/dev/null; then
  count() {
    valgrind --tool=callgrind --callgrind-out-file=/dev/null "$build/bench/csvd_calls" "$@" 2>&1 |
      sed -n 's/.*Collected : *\([0-9]*\).*/\1/p'
  }
  for mode in vectors values; do
    low=$(count 100 "$mode")
    high=$(count 1100 "$mode")
    echo "instructions per call, program 5x5, $mode: $(( (high - low) / 1000 ))"
  done
fi
