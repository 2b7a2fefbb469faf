#!/usr/bin/env bash
# The version, wherever it is written, is the project's (CMakeLists.txt's
# project(VERSION)), as major.minor.patch:
#   check.sh SOURCE_DIR BUILD_DIR PROJECT_VERSION VERSION_QUERY [PYTHON_DIR]
# the project() line itself, version.h, the installed pkg-config file and
# CMake package (find_package with EXACT), debian/changelog, setup.py's
# metadata (the wheel's; pyproject.toml must not give one of its own), the
# Python module's __version__ (where PYTHON_DIR, the build's python/, is
# given) and the library's run-time answer (vornalt::version(),
# vornalt_version(), printed by VERSION_QUERY).
set -euo pipefail
src=$1
build=$2
want=$3
query=$4
python_dir=${5:-}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "$*" >&2; exit 1; }

[[ $want =~ ^[0-9]+\.[0-9]+\.[0-9]+$ ]] || fail "the project version $want is not major.minor.patch"
places=()
found=()
record() { places+=("$1"); found+=("$2"); }

record "CMakeLists.txt project()" "$(sed -n 's/^project(Vornalt VERSION \([^ )]*\).*/\1/p' "$src/CMakeLists.txt")"
h=$build/include/vornalt/version.h
record "version.h VORNALT_VERSION_STRING" "$(sed -n 's/^#define VORNALT_VERSION_STRING "\(.*\)"$/\1/p' "$h")"
record "version.h MAJOR.MINOR.PATCH" "$(for x in MAJOR MINOR PATCH; do sed -n "s/^#define VORNALT_VERSION_$x \([0-9]*\)$/\1/p" "$h"; done | paste -sd.)"

cmake --install "$build" --prefix "$work/prefix" >/dev/null
pc=$(find "$work/prefix" -name vornalt.pc)
record "pkg-config --modversion" "$(PKG_CONFIG_PATH=$(dirname "$pc") pkg-config --modversion vornalt)"
mkdir "$work/find"
cat >"$work/find/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.16)
project(find_version LANGUAGES CXX)
find_package(Vornalt $want EXACT CONFIG REQUIRED)
message(STATUS "Vornalt_VERSION=\${Vornalt_VERSION}")
CMAKE
# A failed find_package leaves no version line: the place is then wrong.
out=$(cmake -S "$work/find" -B "$work/find/build" -DCMAKE_PREFIX_PATH="$work/prefix" 2>&1) ||
  grep -A3 'CMake Error' <<<"$out" >&2 || true
record "CMake package (find_package EXACT)" "$(sed -n 's/^-- Vornalt_VERSION=//p' <<<"$out")"

record "debian/changelog" "$(sed -n '1s/^vornalt (\([^)-]*\)\(-[^)]*\)\{0,1\}).*/\1/p' "$src/debian/changelog")"
if grep -Eq '^[[:space:]]*version[[:space:]]*=' "$src/pyproject.toml"; then
  fail "pyproject.toml writes a version of its own"
fi
mkdir "$work/py"
cp "$src/setup.py" "$src/CMakeLists.txt" "$work/py/"
record "setup.py (wheel metadata)" "$(cd "$work/py" && /usr/bin/python3 setup.py --version 2>/dev/null | tail -n 1)"
if [ -n "$python_dir" ]; then
  record "vornalt.__version__" "$(cd "$python_dir" && /usr/bin/python3 -c 'import vornalt; print(vornalt.__version__)')"
else
  echo "the Python module is not built: vornalt.__version__ is not checked"
fi
ran=$("$query")
record "vornalt::version()" "$(sed -n 's/^vornalt::version() //p' <<<"$ran")"
record "vornalt_version()" "$(sed -n 's/^vornalt_version() //p' <<<"$ran")"

bad=0
for i in "${!places[@]}"; do
  mark=ok
  if [ "${found[$i]}" != "$want" ]; then mark=WRONG; bad=1; fi
  printf '%-40s %-12s %s\n' "${places[$i]}" "${found[$i]:-(none)}" "$mark"
done
test "$bad" = 0 || fail "not every place says the project version $want"
echo "version $want everywhere"
