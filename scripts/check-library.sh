#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Checks libzarvok as a program that uses it gets it from `cmake --install`:
#   check-library.sh BUILD_DIR SOURCE_DIR LIBDIR
# installs into a staging prefix, builds examples/c/list_image.c against it
# once with `pkg-config --cflags --libs zarvok` and once through
# find_package(Zarvok) (examples/cmake), and runs both on the example image
# packed by the built zarvok: the listing, and the extracted bytes against
# the example's own file.
set -euo pipefail

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
libdir=$3
tmp=$(mktemp -d)
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$tmp/manifest"
restore() {
  if [ -f "$tmp/manifest" ]; then cp -p "$tmp/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap restore EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

command -v pkg-config >/dev/null || { echo "skipped: no pkg-config"; exit 77; }
cc=${CC:-cc}
command -v "$cc" >/dev/null || { echo "skipped: no C compiler $cc"; exit 77; }

stage=$tmp/stage
cmake --install "$build" --prefix "$stage" >/dev/null
"$build/zarvok" -pack "$source_dir/examples/firmware" "$tmp/example.img" >/dev/null || fail "cannot pack the example"

expected="libzarvok $(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
model:  ZV-EVB3288
version: 2.1.7
items: 6
0 package-file package-file 432
1 parameter parameter.txt 362
2 bootloader Image/bootloader.bin 3000
3 boot Image/boot.img 8192
4 recovery Image/boot.img 8192
5 rootfs Image/rootfs.img 5000
extracted boot"

# Runs one build of the example and checks what it prints and writes.
check_run() {
  local exe=$1 what=$2
  rm -f "$tmp/boot.out"
  local out
  out=$(LD_LIBRARY_PATH="$stage/$libdir" "$exe" "$tmp/example.img" boot "$tmp/boot.out") ||
    fail "$what: list_image failed"
  if [ "$out" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$out") >&2 || true
    fail "$what: list_image's output"
  fi
  cmp -s "$tmp/boot.out" "$source_dir/examples/firmware/Image/boot.img" || fail "$what: the extracted bytes"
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

# find_package(Zarvok).
cmake -S "$source_dir/examples/cmake" -B "$tmp/cmake-build" -DCMAKE_PREFIX_PATH="$stage" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" >"$tmp/cmake.log" 2>&1 ||
  fail "examples/cmake does not configure: $(tail -5 "$tmp/cmake.log")"
cmake --build "$tmp/cmake-build" >"$tmp/cmake.log" 2>&1 || fail "examples/cmake does not build: $(tail -5 "$tmp/cmake.log")"
check_run "$tmp/cmake-build/list_image" find_package
echo "ok: the example built with pkg-config and with find_package(Zarvok) lists and extracts"
