#!/usr/bin/env bash
# Builds csvd_digest with g++ -O0, g++ -O2, clang++ -O2, g++ -O2 -march=native,
# g++ at the release flags and, where a 32-bit x86 compiler is installed
# (g++-multilib), g++ -m32 at -O0 and -O2, and fails unless all print the
# same digests.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
work=${1:-$top/build-repro}
configs=(
  "gcc-O0|g++|-O0"
  "gcc-O2|g++|-O2"
  "clang-O2|clang++|-O2"
  "gcc-O2-native|g++|-O2 -march=native"
  "gcc-release|g++|"
)
if echo 'int main(){}' | g++ -m32 -x c++ - -o /dev/null 2>/dev/null; then
  configs+=("gcc-m32-O0|g++|-m32 -O0" "gcc-m32-O2|g++|-m32 -O2" "clang-m32-O2|clang++|-m32 -O2")
else
  echo "no 32-bit x86 compiler (g++-multilib): the -m32 builds are skipped"
fi
first=""
status=0
for c in "${configs[@]}"; do
  IFS='|' read -r name cxx flags <<<"$c"
  dir=$work/$name
  if [ "$name" = gcc-release ]; then type=Release; else type=None; fi
  cmake -S "$top" -B "$dir" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=$type \
        -DCMAKE_CXX_FLAGS="$flags" -DVORNALT_BUILD_TESTS=OFF -DVORNALT_BUILD_TOOLS=ON >/dev/null
  cmake --build "$dir" --target csvd_digest -j 4 >/dev/null
  out=$("$dir/tools/csvd_digest" 2>/dev/null | tr '\n' ' ')
  printf '%-16s %s\n' "$name" "$out"
  if [ -z "$first" ]; then first=$out; elif [ "$out" != "$first" ]; then status=1; fi
done
if [ $status -ne 0 ]; then echo "digests differ between builds" >&2; fi
exit $status
