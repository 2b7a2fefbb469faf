#!/usr/bin/env bash
# The double routine against the single one and against LAPACK, on each
# instruction set: ZSVDXBatch against CSVDXBatch (one thread, with U and V
# and values only) and ZSVD in a loop against zgesvd in a loop, on the
# batches of 4096 random and mixed (random, graded over 1e-6..1e6, repeated
# columns) 5-by-5 matrices. Each target runs pinned to one CPU (taskset -c
# $CPU, default 3) with REPS interleaved repetitions (default 9); the ratios
# are of the medians. Builds with the release flags into $BUILD_DIR (default
# build-bench). TARGETS (default "AVX3 AVX2 SSE4") are VORNALT_SIMD's names;
# one the processor lacks runs on the best it has, as simd_target says in
# the table's heading.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$top/build-bench}
cpu=${CPU:-3}
reps=${REPS:-9}
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=Release -DVORNALT_BUILD_BENCH=ON -DVORNALT_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target csvd_bench -j 4 >/dev/null
pin=()
if command -v taskset >/dev/null; then pin=(taskset -c "$cpu"); fi
filter='^(zgesvd A loop|zgesvd N loop \(values\)|CSVDXBatch U,V 1 thread|CSVDXBatch values 1 thread|ZSVD U,V loop|ZSVD values loop|ZSVDXBatch U,V 1 thread|ZSVDXBatch values 1 thread) / batch (random|mixed) 5x5'
for target in ${TARGETS:-AVX3 AVX2 SSE4}; do
  raw=$build/bench/precision-$target.out
  if ! VORNALT_SIMD=$target "${pin[@]}" "$build/bench/csvd_bench" --benchmark_filter="$filter" \
       --benchmark_repetitions="$reps" --benchmark_enable_random_interleaving=true \
       --benchmark_report_aggregates_only=true "$@" >"$raw" 2>&1; then
    tail -n 30 "$raw"
    exit 1
  fi
  echo "== VORNALT_SIMD=$target"
  # The batch tables, from their headings on.
  awk '/^batch (random|mixed) 5x5 \(/ { on = 1 } on { print }' "$raw"
done
