#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Builds the Debian source and binary packages twice with dpkg-buildpackage,
# from two copies of one source tree at different paths, with different
# umasks, time zones and locales, and checks that the packages (.deb, -dbgsym
# .deb, .dsc and source tarball) are the same bytes.
#
#   scripts/check-reproducible.sh [SOURCE_DIR [WORK_DIR]]
#
# SOURCE_DIR defaults to this script's tree (in a git checkout: its tracked
# and untracked but not ignored files, as they are in the working tree);
# WORK_DIR (default: a temporary directory, removed afterwards) keeps the two
# builds, and the first build's packages and .changes directly in it, for
# check-deb.sh. The test suite is not run (DEB_BUILD_OPTIONS=nocheck) unless
# DEB_BUILD_OPTIONS is set; JOBS (default 2) builds in parallel.
set -euo pipefail

src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi
version=$(dpkg-parsechangelog -l "$src/debian/changelog" -S Version)

# The files of the source tree, without build directories or VCS data.
copy_tree() {  # DEST
  mkdir -p "$1"
  if [ "$(git -C "$src" rev-parse --show-toplevel 2>/dev/null)" = "$src" ]; then
    (cd "$src" && git ls-files -z --cached --others --exclude-standard |
      while IFS= read -r -d '' f; do [ -e "$f" ] && printf '%s\0' "$f"; done |
      tar --null -T - -cf -) | tar -xf - -C "$1"
  else
    (cd "$src" && tar --exclude=./.git --exclude='./build*' -cf - .) | tar -xf - -C "$1"
  fi
}

build() {  # DIR UMASK TZ LOCALE
  local dir=$1
  rm -rf "$dir"
  copy_tree "$dir/zarvok-$version"
  (
    cd "$dir/zarvok-$version"
    umask "$2"
    export TZ=$3 LC_ALL=$4
    export DEB_BUILD_OPTIONS=${DEB_BUILD_OPTIONS-nocheck}" parallel=${JOBS:-2}"
    dpkg-buildpackage -us -uc > "$dir/build.log" 2>&1 ||
      { tail -30 "$dir/build.log" >&2; echo "FAIL: dpkg-buildpackage in $dir" >&2; exit 1; }
  )
}

first=$work/build-one
second=$work/second/build-two-at-a-longer-path
build "$first" 022 UTC C.UTF-8
build "$second" 002 Pacific/Auckland C
status=0
for f in "$first"/*.deb "$first"/*.dsc "$first"/*.tar.*; do
  name=$(basename "$f")
  if ! cmp -s "$f" "$second/$name"; then
    echo "FAIL: the two builds of the same sources gave different $name" >&2
    if command -v diffoscope >/dev/null; then diffoscope "$f" "$second/$name" >&2 || true; fi
    status=1
  fi
done
(cd "$first" && sha256sum -- *.deb *.dsc *.tar.*)
[ $status -eq 0 ] || exit 1
cp "$first"/*.deb "$first"/*.dsc "$first"/*.tar.* "$first"/*.changes "$first"/*.buildinfo "$work/"
echo "ok: reproducible, zarvok $version"
