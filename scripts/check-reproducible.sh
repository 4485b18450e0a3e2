#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Builds the Debian package twice from one source tree, in two build
# directories at different paths, with different umasks and time zones, and
# checks that the two .deb files are the same bytes.
#
#   scripts/check-reproducible.sh [SOURCE_DIR [WORK_DIR]]
#
# SOURCE_DIR defaults to this script's tree; WORK_DIR (default: a temporary
# directory, removed afterwards) keeps the two builds, the first package as
# WORK_DIR/zarvok.deb.
set -euo pipefail

src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
if [ -n "${2:-}" ]; then
  mkdir -p "$2"
  work=$(cd "$2" && pwd)
else
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
fi

build() {  # build DIR UMASK TZ
  local dir=$1
  rm -rf "$dir"
  (
    umask "$2"
    export TZ=$3
    cmake -S "$src" -B "$dir" -DZARVOK_BUILD_TESTS=OFF -DZARVOK_BUILD_BENCH=OFF >/dev/null
    cmake --build "$dir" -j"${JOBS:-2}" >/dev/null
    cpack -G DEB --config "$dir/CPackConfig.cmake" -B "$dir/pkg" >/dev/null
  )
  local debs=("$dir"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { echo "FAIL: no single .deb in $dir/pkg" >&2; exit 1; }
  echo "${debs[0]}"
}

first=$(build "$work/build-one" 022 UTC)
second=$(build "$work/second/build-two-at-a-longer-path" 002 Pacific/Auckland)
sha256sum "$first" "$second"
if ! cmp -s "$first" "$second"; then
  echo "FAIL: the two builds of the same sources gave different packages" >&2
  if command -v diffoscope >/dev/null; then diffoscope "$first" "$second" >&2 || true; fi
  exit 1
fi
cp "$first" "$work/zarvok.deb"
echo "ok: reproducible, $(basename "$first")"
