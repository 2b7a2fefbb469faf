#!/usr/bin/env bash
# The shared library, and the shared and static libraries installed in one
# prefix, as Debian's libvornalt1 and libvornalt-dev install them.
#   shared.sh SOURCE_DIR STATIC_BUILD_DIR
# 1. BUILD_SHARED_LIBS=ON: the soname is libvornalt.so.<major>; the dynamic
#    symbol table defines every function the public headers declare
#    VORNALT_API and nothing else (no vornalt::internal, no template
#    instance); nor do the library's objects give any other function default
#    visibility; its package asks for no Highway.
# 2. STATIC_BUILD_DIR (a static build) and the shared build installed into
#    one prefix: the installed program runs; plain pkg-config and CMake
#    commands link the shared library, Vornalt_USE_STATIC_LIBS=ON the static
#    one (consumers.sh).
set -euo pipefail
source_dir=$1
static_build=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "$*" >&2; exit 1; }

cmake -S "$source_dir" -B "$work/shared" -DCMAKE_BUILD_TYPE=Release -DVORNALT_BUILD_TESTS=OFF \
      -DVORNALT_BUILD_PYTHON=OFF -DBUILD_SHARED_LIBS=ON >/dev/null
cmake --build "$work/shared" -j 4 >/dev/null
major=$(sed -n 's/^#define VORNALT_VERSION_MAJOR \([0-9]*\)$/\1/p' "$work/shared/include/vornalt/version.h")
lib=$(find "$work/shared" -name "libvornalt.so.$major.*" -type f)
test -n "$lib" || fail "no libvornalt.so.$major.* built"
readelf -d "$lib" | grep -q "Library soname: \[libvornalt.so.$major\]" || fail "soname: $(readelf -d "$lib" | grep SONAME)"

# The public functions: every VORNALT_API declaration of the installed
# headers, as demangled names without their parameters.
headers=("$source_dir"/src/csvd/include/vornalt/*.hpp "$source_dir"/src/faces/c/vornalt.h)
declared=$(grep -vh '^#' "${headers[@]}" | tr '\n' ' ' | grep -oE 'VORNALT_API [^;({]*\(' |
           sed -E 's/\($//; s/.*[ *&]//' | sort -u)
test -n "$declared" || fail "no VORNALT_API declaration found"
# C++ declarations live in namespace vornalt, C ones at file scope.
exported=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt | sed -E 's/\(.*//; s/^vornalt:://' | sort -u)
if [ "$exported" != "$declared" ]; then
  diff <(echo "$declared") <(echo "$exported") >&2 || true
  fail "libvornalt.so's dynamic symbols (>) are not the declared public functions (<)"
fi
if nm -D --defined-only "$lib" | c++filt | grep -E 'internal|std::'; then fail "internal symbols exported"; fi
# The objects themselves (compiled with hidden visibility) give default
# visibility to the public functions alone; the export list keeps out the
# rest (weak template instances).
objects=$(find "$work/shared/src" -path '*csvd.dir*' -name '*.o')
globals=$(for o in $objects; do readelf -sW "$o"; done |
          awk '$4 == "FUNC" && $5 == "GLOBAL" && $6 == "DEFAULT" && $7 != "UND" {print $8}' | c++filt |
          sed -E 's/\(.*//; s/^vornalt:://' | sort -u)
if grep -vxF -f <(echo "$declared") <<<"$globals"; then
  fail "the library's objects give the symbols above default visibility"
fi
if grep -q HWY "$work/shared/VornaltShared.cmake" || grep -qE '^(Requires|Libs):.*hwy' "$work/shared/vornalt.pc.stage"; then
  fail "the shared library's package asks for Highway for its users"
fi

# 2. Both libraries in one prefix.
prefix=$work/prefix
cmake --install "$static_build" --prefix "$prefix" >/dev/null
# Its files replace the static build's (vornalt.pc), even within a second.
CMAKE_INSTALL_ALWAYS=1 cmake --install "$work/shared" --prefix "$prefix" >/dev/null
libdir=$(dirname "$(find "$prefix" -name "libvornalt.so.$major")")
test -f "$libdir/libvornalt.a" && test -L "$libdir/libvornalt.so" || fail "not both libraries in $libdir"
env -u LD_LIBRARY_PATH "$prefix/bin/Vornalt" 2 | grep -q "Singular values" || fail "the installed program failed"
readelf -d "$prefix/bin/Vornalt" | grep -q 'NEEDED.*libvornalt\.so' || fail "the installed program is not linked shared"
bash "$here/consumers.sh" shared "$prefix"
echo "shared library checks passed"
