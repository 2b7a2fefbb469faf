#!/usr/bin/env bash
# The installed package and the ways a project takes the routine in.
#   check.sh SOURCE_DIR BUILD_DIR
# Installs BUILD_DIR (a static libvornalt) into a temporary prefix and
# checks what is there (and what is not: internal headers, private compile
# flags, FILE_SET), then builds and runs, each program checking its own
# result:
#   - the consumer project (CMakeLists.txt beside this script) with the
#     source tree as a subdirectory (CMake 3.25, the tree's minimum), and through
#     FetchContent from the source tree;
#   - C, C++ and Fortran programs against the prefix with the plain
#     pkg-config commands and the CMake package (consumers.sh);
#   - the installed program.
set -euo pipefail
source_dir=$1
build_dir=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
prefix=$work/prefix
fail() { echo "$*" >&2; exit 1; }

cmake --install "$build_dir" --prefix "$prefix" >/dev/null
for f in include/vornalt/csvd.hpp include/vornalt/csvd.h include/vornalt/vornalt.h \
         include/vornalt/version.h share/vornalt/fortran/vornalt.f90 bin/Vornalt; do
  test -f "$prefix/$f" || fail "not installed: $f"
done
pc=$(find "$prefix" -name vornalt.pc)
test -n "$pc" || fail "vornalt.pc not installed"
libdir=$(cd "$(dirname "$pc")/.." && pwd)
if [ -f "$libdir/libvornalt.a" ]; then static=--static; else static=; fi
test -n "$static" || test -f "$libdir/libvornalt.so" || fail "no libvornalt in $libdir"
test -z "$(find "$prefix" -name csvd_internal.h -o -name value_safe.h -o -name 'lanes*' -o -name '*internal*')" \
  || fail "internal files installed"
# The package carries C++17 but none of the routine's private flags, and
# include directories that CMake 3.16 reads (no FILE_SET).
targets=$(cat "$libdir"/cmake/Vornalt/Vornalt*Targets*.cmake)
if grep -qE 'ffp-contract|tree-vectorize|sanitize|Wconversion|Wdouble-promotion|Wshadow' <<<"$targets"; then
  fail "the installed package carries private compile flags"
fi
if grep -q FILE_SET <<<"$targets"; then fail "the exported targets use FILE_SET"; fi
# Consumers include <vornalt/...>: neither the package nor vornalt.pc puts
# include/vornalt on their path or adds flags of its own (Highway's).
if grep -q 'include/vornalt' <<<"$targets"; then fail "the exported target adds include/vornalt"; fi
cflags=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --static --cflags vornalt | xargs)
test "$cflags" = "-I$prefix/include" || fail "pkg-config --static --cflags vornalt: $cflags"

run_consumer() {
  local dir=$1
  shift
  cmake -S "$here" -B "$dir" "$@" >/dev/null
  cmake --build "$dir" -j 4 >/dev/null
  local p
  for p in app names_app batch_app c_app fortran_app eigen_app; do
    if [ -x "$dir/$p" ]; then "$dir/$p"; else echo "$p not built"; fi
  done
}
run_consumer "$work/subdir" -DVORNALT_SOURCE="$source_dir"
# Included as a subdirectory, the project builds no tests or program.
test ! -e "$work/subdir/vornalt/tests"
test ! -e "$work/subdir/vornalt/Vornalt"
run_consumer "$work/fetch" -DVORNALT_FETCH="$source_dir"

test -n "$static" || fail "the build directory has no static libvornalt"
pc_libdir=$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --variable=libdir vornalt)
test "$pc_libdir" -ef "$libdir" || fail "vornalt.pc's libdir $pc_libdir is not $libdir"
bash "$here/consumers.sh" static "$prefix"

out=$("$prefix/bin/Vornalt" 2)
grep -q "Singular values" <<<"$out" || fail "the installed program printed no singular values"
echo "consumer checks passed"
