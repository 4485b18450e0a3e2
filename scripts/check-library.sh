#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Checks libzarvok as a program that uses it gets it from `cmake --install`:
#   check-library.sh BUILD_DIR SOURCE_DIR LIBDIR
# installs into a staging prefix, builds examples/c/list_image.c against it
# once with `pkg-config --cflags --libs zarvok` and once through
# find_package(Zarvok) (examples/cmake), and runs both, and
# examples/python/list_image.py with the staged Python module over the staged
# library, on the example image packed by the built zarvok: the listing, and
# the extracted bytes against the example's own file.
set -euo pipefail
# shellcheck source=scripts/example-image.bash
source "$(dirname "$0")/example-image.bash"

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
libdir=$3
# shellcheck source=scripts/staged-install.bash
source "$(dirname "$0")/staged-install.bash"
staged_install_setup "$build"

command -v pkg-config >/dev/null || { echo "skipped: no pkg-config"; exit 77; }
cc=${CC:-cc}
command -v "$cc" >/dev/null || { echo "skipped: no C compiler $cc"; exit 77; }

stage=$tmp/stage
cmake --install "$build" --prefix "$stage" >/dev/null
"$build/zarvok" -pack "$source_dir/examples/firmware" "$tmp/example.img" >/dev/null || fail "cannot pack the example"

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
python_dir=$(sed -n 's/^ZARVOK_PYTHON_DIR:[A-Z]*=//p' "$build/CMakeCache.txt")

# Runs one build of the C example and checks what it prints and writes.
check_run() {
  local exe=$1 what=$2
  check_example_run "$what" "$source_dir/examples/firmware" "$tmp/example.img" "$version" "$tmp/boot.out" \
    env LD_LIBRARY_PATH="$stage/$libdir" "$exe"
  # The program runs on the staged library, not on one the system has.
  LD_LIBRARY_PATH="$stage/$libdir" ldd "$exe" | grep -qF "$stage/$libdir/libzarvok.so.1" ||
    fail "$what: not linked against the staged libzarvok.so.1"
}

# pkg-config, the C99 program warning-free.
export PKG_CONFIG_PATH="$stage/$libdir/pkgconfig"
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o "$tmp/list_image" "$source_dir/examples/c/list_image.c" \
  $(pkg-config --cflags --libs zarvok) || fail "the example does not build with pkg-config"
check_run "$tmp/list_image" pkg-config
# The static library, with what `pkg-config --static` adds for it (a C
# program links the C++ runtime it needs only through that).
# shellcheck disable=SC2046
"$cc" -std=c99 -Wall -Wextra -pedantic -Werror -o "$tmp/list_image_static" "$source_dir/examples/c/list_image.c" \
  $(pkg-config --cflags zarvok) "$stage/$libdir/libzarvok.a" $(pkg-config --static --libs zarvok | sed 's/-lzarvok\b//') ||
  fail "the example does not link the static library with pkg-config --static"
check_example_run static "$source_dir/examples/firmware" "$tmp/example.img" "$version" "$tmp/boot.out" \
  "$tmp/list_image_static"
! ldd "$tmp/list_image_static" | grep -q libzarvok || fail "the static build loads a shared libzarvok"

# The two programs are clients like any other: built from their own sources
# and the progress line they share (src/terminal) with the staged headers alone (and their generated version header), linked
# with the staged libzarvok.so.1, they pack the example to the same bytes and
# tell the same of the image as the programs of the build.
cxx=${CXX:-c++}
if command -v "$cxx" >/dev/null; then
  for program in zarvok zarvok-info; do
    case $program in
      zarvok) sources=("$source_dir"/src/zarvok/*.cpp "$source_dir"/src/terminal/*.cpp) ;;
      *) sources=("$source_dir"/src/info/*.cpp "$source_dir"/src/terminal/*.cpp) ;;
    esac
    # shellcheck disable=SC2046
    "$cxx" -std=c++17 -Wall -Wextra -Werror -I"$build/generated" -I"$source_dir/src/terminal" $(pkg-config --cflags zarvok) -o "$tmp/$program" \
      "${sources[@]}" $(pkg-config --libs zarvok) 2>"$tmp/client.log" ||
      fail "$program does not build with the installed headers alone: $(head -5 "$tmp/client.log")"
  done
  client() { LD_LIBRARY_PATH="$stage/$libdir" "$@"; }
  client "$tmp/zarvok" -pack "$source_dir/examples/firmware" "$tmp/client.img" >/dev/null ||
    fail "the client zarvok cannot pack the example"
  cmp -s "$tmp/client.img" "$tmp/example.img" || fail "the client zarvok packs other bytes"
  for args in "--verify" "--json --checksums" "--check"; do
    # shellcheck disable=SC2086
    [ "$(client "$tmp/zarvok-info" $args "$tmp/example.img")" = "$("$build/zarvok-info" $args "$tmp/example.img")" ] ||
      fail "the client zarvok-info $args says something else"
  done
  client ldd "$tmp/zarvok-info" | grep -qF "$stage/$libdir/libzarvok.so.1" ||
    fail "the client zarvok-info does not run on the staged library"
  echo "ok: zarvok and zarvok-info build with the installed headers alone and run on the installed library"
fi

# find_package(Zarvok).
cmake -S "$source_dir/examples/cmake" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$stage" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" >"$tmp/cmake.log" 2>&1 ||
  fail "examples/cmake does not configure: $(tail -5 "$tmp/cmake.log")"
cmake --build "$tmp/cmake-build" >"$tmp/cmake.log" 2>&1 || fail "examples/cmake does not build: $(tail -5 "$tmp/cmake.log")"
check_run "$tmp/cmake-build/list_image" find_package
echo "ok: the example built with pkg-config and with find_package(Zarvok) lists and extracts"

# The Python example with the staged module over the staged library, in
# Debian's own Python (not one first on PATH), no user site directory.
python=/usr/bin/python3
if [ ! -x "$python" ]; then
  echo "skipped: no $python for the Python example"
  exit 0
fi
staged_python=(env PYTHONPATH="$stage/$python_dir" ZARVOK_LIBRARY="$stage/$libdir/libzarvok.so.1"
               PYTHONDONTWRITEBYTECODE=1 "$python" -s)
loaded=$(python_loaded "${staged_python[@]}") || fail "the staged module does not import"
[ "$loaded" = "$stage/$python_dir/zarvok/__init__.py
$(readlink -f "$stage/$libdir/libzarvok.so.1")" ] || fail "not the staged module and library: $loaded"
check_example_run list_image.py "$source_dir/examples/firmware" "$tmp/example.img" "$version" "$tmp/boot.out" \
  "${staged_python[@]}" "$source_dir/examples/python/list_image.py"
echo "ok: examples/python/list_image.py with the staged module lists and extracts"
