#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Checks what users get from `cmake --install` and `cpack`:
#   check-install.sh install BUILD_DIR VERSION SOURCE_DIR LIBDIR CONFIG
#     installs into a temporary prefix, compares the file list, and packs and
#     checks the installed example with the installed binaries;
#   check-install.sh tgz BUILD_DIR VERSION LIBDIR CONFIG
#     makes the .tar.gz with CPack and checks that it holds the installed
#     files, the binaries stripped and working.
# The Debian package is checked by check-deb.sh.
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
version=$3
# shellcheck source=scripts/staged-install.bash
source "$(dirname "$0")/staged-install.bash"
staged_install_setup "$build"

# Compares two newline-separated lists, showing the difference.
same_list() {
  if [ "$1" != "$2" ]; then
    diff <(echo "$1") <(echo "$2") >&2 || true
    fail "$3"
  fi
}

# The regular files and links under a directory, relative to it, sorted.
files_under() {
  (cd "$1" && find . -type f -o -type l | sed 's|^\./||' | LC_ALL=C sort)
}

# Makes the .tar.gz into $tmp/pkg and prints its path.
make_tgz() {
  cpack -G TGZ --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -5 "$tmp/cpack.log")"
  local tgzs=("$tmp"/pkg/*.tar.gz)
  if [ ${#tgzs[@]} -ne 1 ] || [ ! -f "${tgzs[0]}" ]; then fail "expected one .tar.gz, got: ${tgzs[*]}"; fi
  echo "${tgzs[0]}"
}

# The first line of zarvok-info --version.
version_line() {
  "$1" --version | head -1
}

case $mode in
  install) libdir=${5:?the library directory under the prefix} config=${6:-} ;;
  tgz) libdir=${4:?the library directory under the prefix} config=${5:-} ;;
esac
# The CMake package's targets file is named after the build's configuration
# (CONFIG, the build type), "noconfig" without one.
config=$(echo "$config" | tr '[:upper:]' '[:lower:]')
files="bin/zarvok
bin/zarvok-info
include/zarvok/version.h
include/zarvok/zarvok.h
include/zarvok/zarvok.hpp
$libdir/cmake/Zarvok/ZarvokConfig.cmake
$libdir/cmake/Zarvok/ZarvokConfigVersion.cmake
$libdir/cmake/Zarvok/ZarvokTargets-${config:-noconfig}.cmake
$libdir/cmake/Zarvok/ZarvokTargets.cmake
$libdir/libzarvok.a
$libdir/libzarvok.so
$libdir/libzarvok.so.1
$libdir/libzarvok.so.$version
$libdir/pkgconfig/zarvok.pc
lib/python3/dist-packages/zarvok/__init__.py
share/bash-completion/completions/zarvok
share/bash-completion/completions/zarvok-info
share/doc/zarvok/README.md.gz
share/doc/zarvok/CHANGELOG.md.gz
share/doc/zarvok/copyright
share/doc/zarvok/docs/format.md.gz
share/doc/zarvok/docs/zarvok-info.md.gz
share/man/man1/zarvok-info.1.gz
share/man/man1/zarvok.1.gz
share/man/man3/libzarvok.3.gz"

case $mode in
  install)
    source_dir=$(cd "$4" && pwd)
    files=$(echo "$files"; files_under "$source_dir/examples/firmware" | sed 's|^|share/doc/zarvok/examples/firmware/|')
    prefix=$tmp/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    same_list "$(echo "$files" | LC_ALL=C sort)" "$(files_under "$prefix")" "installed files"
    [ "$(readlink "$prefix/share/bash-completion/completions/zarvok-info")" = zarvok ] ||
      fail "the zarvok-info completion is not a link to zarvok's"
    for bin in zarvok zarvok-info; do
      [ -x "$prefix/bin/$bin" ] || fail "$bin is not executable"
    done
    [ "$(version_line "$prefix/bin/zarvok-info")" = "zarvok-info (Zarvok) $version" ] || fail "zarvok-info --version"
    # The example as the man page shows it: packed from where it is installed.
    (cd "$tmp" && "$prefix/bin/zarvok" -pack "$prefix/share/doc/zarvok/examples/firmware" example.img >/dev/null) ||
      fail "installed zarvok cannot pack the installed example"
    "$prefix/bin/zarvok-info" --verify "$tmp/example.img" >/dev/null || fail "installed zarvok-info rejects the example"
    for page in zarvok.1 zarvok-info.1 libzarvok.3; do
      installed=$prefix/share/man/man${page##*.}/$page.gz
      gzip -dc "$installed" | cmp -s - "$build/man/$page" || fail "installed $page differs"
      gzip -dc "$installed" | grep "^\.TH " | grep -qF "\"Zarvok $version\"" ||
        fail "$page does not name version $version"
    done
    for doc in CHANGELOG.md README.md docs/format.md docs/zarvok-info.md; do
      gzip -dc "$prefix/share/doc/zarvok/$doc.gz" | cmp -s - "$source_dir/$doc" || fail "$doc.gz"
    done
    ;;
  tgz)
    tgz=$(make_tgz)
    [ "$(basename "$tgz")" = "zarvok-$version-Linux.tar.gz" ] || fail "archive name $(basename "$tgz")"
    mkdir "$tmp/root"
    tar -xzf "$tgz" -C "$tmp/root"
    root=$tmp/root/zarvok-$version-Linux
    files=$(echo "$files"; files_under "$root/share/doc/zarvok/examples/firmware" |
            sed 's|^|share/doc/zarvok/examples/firmware/|')
    same_list "$(echo "$files" | LC_ALL=C sort)" "$(files_under "$root")" "archived files"
    [ "$(readlink "$root/share/bash-completion/completions/zarvok-info")" = zarvok ] ||
      fail "the zarvok-info completion is not a link to zarvok's"
    if command -v readelf >/dev/null; then
      for bin in zarvok zarvok-info; do
        ! readelf -W -S "$root/bin/$bin" | grep -qE '\.symtab|\.comment' || fail "archived $bin is not stripped"
      done
    fi
    [ "$(version_line "$root/bin/zarvok-info")" = "zarvok-info (Zarvok) $version" ] || fail "archived zarvok-info"
    (cd "$tmp" && "$root/bin/zarvok" -pack "$root/share/doc/zarvok/examples/firmware" ex.img >/dev/null) ||
      fail "archived zarvok cannot pack the archived example"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
