#!/usr/bin/env bash
# The shared library and the Debian package, built from the source tree.
#   package.sh SOURCE_DIR
# 1. BUILD_SHARED_LIBS=ON: the soname is libvornalt.so.<major>, and the
#    dynamic symbol table defines the public entry points and nothing else
#    (vornalt::CSVD, CSVDX, CSVDXBatch, vornalt_csvdx, vornalt_csvdx_batch;
#    no vornalt::internal, no test-only function), nor do the library's
#    objects give any other function default visibility; its package asks
#    for no Highway.
# 2. cpack -G DEB: the package's fields and files; unpacked with dpkg-deb -x
#    into a temporary root, the consumer project (find_package), a C program
#    (pkg-config) and the program run from there.
# 3. A static library that links Google Highway (the link added here the way
#    the lanes add it): the CMake package finds HWY for its users, vornalt.pc
#    requires libhwy privately, the .deb depends on libhwy-dev, and a CMake
#    and a pkg-config consumer link and run.
set -euo pipefail
source_dir=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
here=$(cd "$(dirname "$0")" && pwd)
fail() { echo "$*" >&2; exit 1; }
configure() {
  cmake -S "$source_dir" -B "$1" -DCMAKE_BUILD_TYPE=Release -DVORNALT_BUILD_TESTS=OFF \
        -DVORNALT_BUILD_PYTHON=OFF "${@:2}" >/dev/null
}

# 1. The shared library.
configure "$work/shared" -DBUILD_SHARED_LIBS=ON
cmake --build "$work/shared" -j 4 >/dev/null
major=$(sed -n 's/^#define VORNALT_VERSION_MAJOR \([0-9]*\)$/\1/p' "$work/shared/include/vornalt/version.h")
version=$(sed -n 's/^#define VORNALT_VERSION_STRING "\(.*\)"$/\1/p' "$work/shared/include/vornalt/version.h")
lib=$(find "$work/shared" -name "libvornalt.so.$major.*" -type f)
test -n "$lib" || fail "no libvornalt.so.$major.* built"
readelf -d "$lib" | grep -q "Library soname: \[libvornalt.so.$major\]" || fail "soname: $(readelf -d "$lib" | grep SONAME)"
symbols=$(nm -D --defined-only "$lib" | awk '{print $3}' | c++filt)
public='^(vornalt::CSVD\(|vornalt::CSVDX\(|vornalt::CSVDXBatch\(|vornalt_csvdx$|vornalt_csvdx_batch$)'
if grep -vE "$public" <<<"$symbols"; then fail "libvornalt.so exports the symbols above"; fi
for entry in 'vornalt::CSVD(' 'vornalt::CSVDX(' 'vornalt::CSVDXBatch(' vornalt_csvdx vornalt_csvdx_batch; do
  grep -qF -- "$entry" <<<"$symbols" || fail "libvornalt.so does not export $entry"
done
# The objects themselves (compiled with hidden visibility) give default
# visibility to the public entry points alone; the export list keeps out the
# rest (weak template instances).
objects=$(find "$work/shared/src" -path '*csvd.dir*' -name '*.o')
globals=$(for o in $objects; do readelf -sW "$o"; done | awk '$4 == "FUNC" && $5 == "GLOBAL" && $6 == "DEFAULT" && $7 != "UND" {print $8}' | c++filt)
if grep -vE "$public" <<<"$globals"; then fail "the library's objects give the symbols above default visibility"; fi
if grep -q HWY "$work/shared/VornaltConfig.cmake" || grep -q hwy "$work/shared/vornalt.pc.stage"; then
  fail "the shared library's package asks for Highway"
fi

# 2. Its Debian package, unpacked into a temporary root.
(cd "$work/shared" && cpack -G DEB -B "$work/deb" >/dev/null)
deb=$(find "$work/deb" -maxdepth 1 -name '*.deb')
test "$(dpkg-deb -f "$deb" Package)" = vornalt || fail "package $(dpkg-deb -f "$deb" Package)"
test "$(dpkg-deb -f "$deb" Version)" = "$version" || fail "version $(dpkg-deb -f "$deb" Version), not $version"
test "$(dpkg-deb -f "$deb" Maintainer)" = "Vornalt maintainers <maintainers@vornalt.invalid>" || fail "maintainer"
depends=$(dpkg-deb -f "$deb" Depends)
grep -q 'libc6' <<<"$depends" && grep -q 'libstdc++6' <<<"$depends" || fail "Depends: $depends"
contents=$(dpkg-deb -c "$deb")
for f in "lib[^ ]*/libvornalt\.so\.$major " "lib[^ ]*/libvornalt\.so " include/vornalt/vornalt\.h \
         include/vornalt/csvd\.hpp include/vornalt/version\.h "lib[^ ]*/pkgconfig/vornalt\.pc" \
         "lib[^ ]*/cmake/Vornalt/VornaltConfig\.cmake" share/vornalt/fortran/vornalt\.f90 share/doc/vornalt/copyright bin/Vornalt; do
  grep -qE "\./usr/$f" <<<"$contents" || fail "the package has no /usr/$f"
done
root=$work/root
dpkg-deb -x "$deb" "$root"
cmake -S "$here" -B "$work/deb-consumer" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$work/deb-consumer" -j 4 --target app names_app >/dev/null
"$work/deb-consumer/app"
"$work/deb-consumer/names_app"
# vornalt.pc says prefix=/usr; the sysroot puts the unpacked root before it.
pcdir=$(dirname "$(find "$root" -name vornalt.pc)")
pc() {
  PKG_CONFIG_SYSROOT_DIR=$root PKG_CONFIG_LIBDIR=$pcdir PKG_CONFIG_ALLOW_SYSTEM_CFLAGS=1 \
    PKG_CONFIG_ALLOW_SYSTEM_LIBS=1 pkg-config "$@"
}
# shellcheck disable=SC2046
cc -std=c99 $(pc --cflags vornalt) "$here/c_client.c" -o "$work/c_client" $(pc --libs vornalt) \
   -Wl,-rpath,"$(dirname "$(find "$root" -name "libvornalt.so.$major")")"
"$work/c_client" "$version"
out=$("$root/usr/bin/Vornalt" 2)
grep -q "Singular values" <<<"$out" || fail "the packaged program printed no singular values"

# 3. A static library linking Highway.
cat >"$work/link_hwy.cmake" <<'EOF'
# After project(Vornalt): at the end of the top-level directory, before the
# package files are written, csvd links Highway privately.
cmake_language(DEFER CALL cmake_language EVAL CODE [[
  find_package(HWY REQUIRED)
  target_link_libraries(csvd PRIVATE hwy::hwy)
]])
EOF
configure "$work/hwy" -DVORNALT_BUILD_PROGRAM=OFF -DCMAKE_PROJECT_Vornalt_INCLUDE="$work/link_hwy.cmake"
cmake --build "$work/hwy" -j 4 >/dev/null
cmake --install "$work/hwy" --prefix "$work/hwy-prefix" >/dev/null
config=$(find "$work/hwy-prefix" -name VornaltConfig.cmake)
grep -q 'find_dependency(HWY)' "$config" || fail "the static package does not find HWY"
hwy_pc=$(find "$work/hwy-prefix" -name vornalt.pc)
grep -q '^Requires.private: libhwy$' "$hwy_pc" || fail "vornalt.pc does not require libhwy"
(cd "$work/hwy" && cpack -G DEB -B "$work/hwy-deb" >/dev/null)
hwy_deb=$(find "$work/hwy-deb" -maxdepth 1 -name '*.deb')
grep -q 'libhwy-dev' <<<"$(dpkg-deb -f "$hwy_deb" Depends)" || fail "Depends: $(dpkg-deb -f "$hwy_deb" Depends)"
cmake -S "$here" -B "$work/hwy-consumer" -DCMAKE_PREFIX_PATH="$work/hwy-prefix" >/dev/null
cmake --build "$work/hwy-consumer" -j 4 --target app >/dev/null
"$work/hwy-consumer/app"
grep -q -- -lhwy <<<"$(PKG_CONFIG_PATH=$(dirname "$hwy_pc") pkg-config --static --libs vornalt)" \
  || fail "pkg-config --static --libs vornalt has no -lhwy"
# shellcheck disable=SC2046
cc -std=c99 $(PKG_CONFIG_PATH=$(dirname "$hwy_pc") pkg-config --cflags vornalt) "$here/c_client.c" \
   -o "$work/hwy-c_client" $(PKG_CONFIG_PATH=$(dirname "$hwy_pc") pkg-config --static --libs vornalt)
"$work/hwy-c_client" "$version"
echo "shared library, Debian package and Highway link checks passed"
