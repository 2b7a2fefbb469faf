#!/usr/bin/env bash
# C, C++ and Fortran programs built against an installed libvornalt with the
# plain commands the README gives, each run and checking its own result.
#   consumers.sh LINKAGE [PREFIX]
# LINKAGE is what the plain commands must link: "shared" (libvornalt.so.1
# is NEEDED) or "static" (it is not). PREFIX is the installation prefix;
# without it, the system's (Debian's packages under /usr).
#   - pkg-config: `cc prog.c $(pkg-config --cflags --libs vornalt)` (C99),
#     the same with c++ for a CSVDXBatch program (C++17), and gfortran with
#     the module source; then each with `pkg-config --static`;
#   - CMake: the consumer project beside this script (C++, C, Fortran)
#     through find_package, and projects of C alone and of Fortran alone
#     (c_only/, fortran_only/); and, where libvornalt.a is installed beside the
#     shared library, with Vornalt_USE_STATIC_LIBS=ON, which must link it.
set -euo pipefail
linkage=$1
prefix=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }
case $linkage in shared | static) ;; *) fail "LINKAGE is shared or static, not $linkage" ;; esac

cmake_args=()
if [ -n "$prefix" ]; then
  PKG_CONFIG_PATH=$(dirname "$(find "$prefix" -name vornalt.pc | head -n 1)")
  export PKG_CONFIG_PATH
  # The shared library of a prefix is not on the loader's path.
  export LD_LIBRARY_PATH=$(pkg-config --variable=libdir vornalt)
  cmake_args+=(-DCMAKE_PREFIX_PATH="$prefix")
fi
libdir=$(pkg-config --variable=libdir vornalt)
version=$(pkg-config --modversion vornalt)

# What the static archive needs (the C++ run-time, Highway) is in the plain
# --libs only where it is the only library; beside the shared one it is for
# --static alone, so that programs do not link what they do not use.
plain=$(pkg-config --libs vornalt)
all=$(pkg-config --static --libs vornalt)
for lib in -lstdc++ -lhwy; do
  grep -qw -- "$lib" <<<"$all" || fail "pkg-config --static --libs vornalt has no $lib: $all"
  if [ "$linkage" = static ]; then
    grep -qw -- "$lib" <<<"$plain" || fail "pkg-config --libs vornalt has no $lib for the static library: $plain"
  else
    if grep -qw -- "$lib" <<<"$plain"; then fail "pkg-config --libs vornalt has $lib beside the shared library: $plain"; fi
  fi
done

# links FILE LINKAGE: FILE links libvornalt as LINKAGE says.
links() {
  if readelf -d "$1" | grep -q 'NEEDED.*\[libvornalt\.so\.'; then
    test "$2" = shared || fail "$1 needs libvornalt.so, expected the static library"
  else
    test "$2" = static || fail "$1 does not need libvornalt.so, expected the shared library"
  fi
}

cd "$work"
for variant in plain static; do
  flag=
  expect=$linkage
  if [ $variant = static ]; then flag=--static; fi
  # shellcheck disable=SC2046,SC2086
  cc -std=c99 -Wall -Wextra -Wpedantic -Werror "$here/c_client.c" -o c_$variant $(pkg-config --cflags --libs $flag vornalt)
  ./c_$variant "$version"
  links c_$variant "$expect"
  # shellcheck disable=SC2046,SC2086
  c++ -std=c++17 -Wall "$here/batch.cpp" -o batch_$variant $(pkg-config --cflags --libs $flag vornalt)
  ./batch_$variant
  links batch_$variant "$expect"
  if command -v gfortran >/dev/null; then
    mkdir -p f_$variant
    # shellcheck disable=SC2046,SC2086
    (cd f_$variant && gfortran -std=f2003 -Wall $(pkg-config --variable=fortran_source vornalt) \
       "$here/fortran_client.f90" -o client $(pkg-config --libs $flag vornalt))
    ./f_$variant/client
    links f_$variant/client "$expect"
  else
    echo "gfortran not found: the Fortran pkg-config consumer is skipped"
  fi
done

# Beside the shared library, the README's command that links libvornalt.a
# into a dynamically linked C program.
if [ "$linkage" = shared ] && [ -f "$libdir/libvornalt.a" ]; then
  mkdir readme-static
  cp "$here/c_client.c" readme-static/prog.c
  command=$(/usr/bin/python3 "$here/../readme/readme.py" ci "$here/../../README.md" pkg-config-static)
  (cd readme-static && bash -euo pipefail -c "$command")
  ./readme-static/prog "$version"
  links readme-static/prog static
fi

run_project() {
  local dir=$1 expect=$2
  shift 2
  cmake -S "$here" -B "$dir" "${cmake_args[@]}" "$@" >/dev/null
  cmake --build "$dir" -j 4 >/dev/null
  local p
  for p in app names_app batch_app c_app fortran_app eigen_app; do
    if [ -x "$dir/$p" ]; then
      "$dir/$p"
      links "$dir/$p" "$expect"
    else
      echo "$p not built (see the consumer project's configure messages)"
    fi
  done
}
# Projects in C alone and in Fortran alone (c_only/, fortran_only/), whose
# links add no C++ run-time of their own.
run_single_language() {
  local expect=$1
  shift
  cmake -S "$here/c_only" -B c-only-$expect "${cmake_args[@]}" "$@" >/dev/null
  cmake --build c-only-$expect >/dev/null
  ./c-only-$expect/c_only_app "$version"
  links c-only-$expect/c_only_app "$expect"
  if command -v gfortran >/dev/null; then
    cmake -S "$here/fortran_only" -B fortran-only-$expect "${cmake_args[@]}" "$@" >/dev/null
    cmake --build fortran-only-$expect >/dev/null
    ./fortran-only-$expect/fortran_only_app
    links fortran-only-$expect/fortran_only_app "$expect"
  else
    echo "gfortran not found: the Fortran-only CMake project is skipped"
  fi
}
run_project cmake-default "$linkage"
run_single_language "$linkage"
if [ "$linkage" = shared ] && [ -f "$libdir/libvornalt.a" ]; then
  run_project cmake-static static -DVornalt_USE_STATIC_LIBS=ON
  run_single_language static -DVornalt_USE_STATIC_LIBS=ON
fi
echo "consumers of the $linkage libvornalt ${prefix:-(system)} passed"
