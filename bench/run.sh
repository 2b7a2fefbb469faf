#!/usr/bin/env bash
# Builds the benchmarks with the release flags the library ships with, runs
# them and prints the tables of times and ratios, then the instructions per
# call of CSVD counted by callgrind. Extra arguments go to the benchmark
# (for example --benchmark_min_time=0.05). Each benchmark runs five times;
# the tables show the medians. Google Benchmark writes every run beside the
# tables as CSV: $build/bench/csvd_bench.csv.
#
#   bash bench/run.sh [--plot] [benchmark arguments...]
#
# --plot also runs bench/threads_bench (one call on k threads against k
# one-thread processes: $build/bench/threads_bench.csv) and, where the
# Python module builds, python/bench_svd.py --section shapes
# ($build/bench/bench_svd.csv), then bench/plot.py, which draws
# doc/bench-shapes.png and doc/bench-threads.png (the README shows them).
# Without --plot, where matplotlib is installed, bench/plot.py draws the
# CSV of this run into $build/bench/ (a check of the script: seconds).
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
plot=0
if [ "${1:-}" = "--plot" ]; then
  plot=1
  shift
fi
python=${PYTHON:-/usr/bin/python3}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNALT_BUILD_BENCH=ON -DVORNALT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target csvd_bench csvd_calls -j 4 >/dev/null
raw=$build/bench/csvd_bench.out
csv=$build/bench/csvd_bench.csv
if ! "$build/bench/csvd_bench" --benchmark_repetitions=5 --benchmark_report_aggregates_only=true \
    --benchmark_out="$csv" --benchmark_out_format=csv "$@" >"$raw" 2>&1; then
  tail -n 30 "$raw"
  exit 1
fi
# The tables follow the console output: from the set name above the first
# "contender" heading to the end.
awk '/^contender / && !started { started = 1; print prev } started { print } { prev = $0 }' "$raw"
grep -q '^contender ' "$raw" || { echo "no table in $raw" >&2; exit 1; }
echo "(Google Benchmark's output: $raw; as CSV: $csv)"
# The lanes' instruction set of this run, from the shape table's heading.
target=$(sed -n 's/^shapes, strided core over .* 1 thread, \([A-Z0-9_]*\)$/\1/p' "$raw" | head -n 1)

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

has_matplotlib() { "$python" -c 'import matplotlib' 2>/dev/null; }
if [ "$plot" = 1 ]; then
  cmake --build "$build" --target threads_bench -j 4 >/dev/null
  threads_csv=$build/bench/threads_bench.csv
  "$build/bench/threads_bench" "$(nproc)" processes "$threads_csv"
  args=(--bench "$csv" --threads "$threads_csv" --target "${target:-unknown}" --out "$top/doc")
  # The Python module, where its build is configured (pybind11 and numpy).
  if cmake --build "$build" --target _vornalt -j 4 >/dev/null 2>&1; then
    # (OPENBLAS_CORETYPE and OPENBLAS_L2_SIZE, where the machine sets them, slow a current OpenBLAS.)
    env -u OPENBLAS_CORETYPE -u OPENBLAS_L2_SIZE PYTHONPATH="$build/python" OPENBLAS_NUM_THREADS=1 \
      "$python" "$top/python/bench_svd.py" --section shapes \
      --repeat 15 --csv "$build/bench/bench_svd.csv"
    args+=(--python "$build/bench/bench_svd.csv")
  fi
  "$python" "$top/bench/plot.py" "${args[@]}"
elif has_matplotlib; then
  "$python" "$top/bench/plot.py" --bench "$csv" --target "${target:-unknown}" --out "$build/bench" >/dev/null
  echo "(bench/plot.py drew $build/bench/bench-shapes.png from the CSV)"
fi
