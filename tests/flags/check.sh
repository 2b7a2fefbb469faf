#!/usr/bin/env bash
# The routine's floating-point build rules against an enclosing build.
#   check.sh SOURCE_DIR
# 1. A project that includes the source tree with -ffast-math in its own
#    flags: the kept digests come out of the digest tool built there, and a
#    client built with -ffast-math sees CSVDX report a NaN.
# 2. Where a value-changing mode is still in force, the routine's sources do
#    not compile: -ffast-math or -ffinite-math-only given after the library's
#    own flags, and x87 arithmetic on 32-bit x86 (when g++ -m32 works).
set -euo pipefail
source_dir=$1
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

cmake -S "$here" -B "$work/fast" -DVORNALT_SOURCE="$source_dir" -DCMAKE_BUILD_TYPE=Release \
      -DCMAKE_CXX_FLAGS="-ffast-math" -DVORNALT_BUILD_PROGRAM=ON -DVORNALT_BUILD_TOOLS=ON >/dev/null
cmake --build "$work/fast" --target client csvd_digest -j 4 >/dev/null
"$work/fast/client"
"$work/fast/vornalt/tools/csvd_digest" --expect "$source_dir/tools/csvd.digest"

refuses() {
  if "${CXX:-c++}" -std=c++17 -fsyntax-only -I"$source_dir/src/csvd" -I"$source_dir/src/csvd/include" \
       "$@" "$source_dir/src/csvd/csvd.cpp" 2>/dev/null; then
    echo "the routine compiled with $*" >&2
    exit 1
  fi
}
"${CXX:-c++}" -std=c++17 -fsyntax-only -I"$source_dir/src/csvd" -I"$source_dir/src/csvd/include" \
  "$source_dir/src/csvd/csvd.cpp"
refuses -ffast-math
refuses -ffinite-math-only
if echo 'int main(){}' | "${CXX:-c++}" -m32 -x c++ - -o "$work/m32" 2>/dev/null; then
  refuses -m32 -mfpmath=387
  "${CXX:-c++}" -std=c++17 -fsyntax-only -m32 -msse2 -mfpmath=sse -I"$source_dir/src/csvd" \
    -I"$source_dir/src/csvd/include" "$source_dir/src/csvd/csvd.cpp"
else
  echo "no 32-bit x86 compiler: the x87 check is skipped"
fi
echo "flags checks passed"
