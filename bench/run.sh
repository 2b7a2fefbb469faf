#!/usr/bin/env bash
# Builds the benchmarks with the release flags the library ships with, runs
# them and prints the tables of times and ratios, then the instructions per
# call of CSVD counted by callgrind. Extra arguments go to the benchmark
# (for example --benchmark_min_time=0.05). Each benchmark runs five times;
# the tables show the medians.
#
# bench/precision.sh measures the double routine against the single one
# and against zgesvd on each instruction set, pinned to one CPU.
#
# Google Benchmark's own console output (every run, and its context banner)
# goes to $build/bench/csvd_bench.out, not to the terminal: Debian builds
# libbenchmark without NDEBUG, so its banner says "Library was built as
# DEBUG", which is about that library, not about the Release build measured
# here.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNALT_BUILD_BENCH=ON -DVORNALT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target csvd_bench csvd_calls -j 4 >/dev/null
raw=$build/bench/csvd_bench.out
if ! "$build/bench/csvd_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true "$@" >"$raw" 2>&1; then
  tail -n 30 "$raw"
  exit 1
fi
# The tables follow the console output: from the set name above the first
# "contender" heading to the end.
awk '/^contender / && !started { started = 1; print prev } started { print } { prev = $0 }' "$raw"
grep -q '^contender ' "$raw" || { echo "no table in $raw" >&2; exit 1; }
echo "(Google Benchmark's output: $raw)"

if command -v valgrind >/dev/null; then
  # Instructions of a run of N calls on the program's 5-by-5 matrix; the
  # difference of two runs is N calls' worth, without start-up.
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
