#!/usr/bin/env bash
# Installs the routine from BUILD into a temporary prefix, then builds and
# runs the consumer project against the package, and again with the source
# tree as a subdirectory.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)

cmake --install "$build_dir" --prefix "$work/prefix" >/dev/null
test -f "$work/prefix/include/vornalt/csvd.hpp"
test -z "$(find "$work/prefix" -name csvd_internal.h -o -name value_safe.h)"
# The package carries C++17 but none of the routine's private flags.
targets=$(cat "$work"/prefix/lib*/cmake/Vornalt/VornaltTargets.cmake)
if grep -qE 'ffp-contract|tree-vectorize|sanitize|Wconversion|Wdouble-promotion|Wshadow' <<<"$targets"; then
  echo "the installed package carries private compile flags" >&2
  exit 1
fi

cmake -S "$here" -B "$work/package" -DCMAKE_PREFIX_PATH="$work/prefix" >/dev/null
cmake --build "$work/package" >/dev/null
"$work/package/app"

cmake -S "$here" -B "$work/subdir" -DVORNALT_SOURCE="$source_dir" >/dev/null
cmake --build "$work/subdir" >/dev/null
"$work/subdir/app"
# Included as a subdirectory, the project builds no tests or program.
test ! -e "$work/subdir/vornalt/tests"
test ! -e "$work/subdir/vornalt/Vornalt"
