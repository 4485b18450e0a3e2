#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# zarvok-info --checksums (CRC check of the whole image, then CRC-32 and
# SHA-256 of every item) against sha256sum of the same item files, in one
# run, alternating, page-cached, medians; and the peak resident memory of
# zarvok-info --checksums.
#
# Usage: bench/info_checksums.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE_MIB (default 1024, in four items), WORK (default /tmp)
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
SIZE_MIB=${SIZE_MIB:-1024}
for f in "$BUILD/zarvok" "$BUILD/zarvok-info"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done
dir=$(mktemp -d "${WORK:-/tmp}/zarvok-info-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/src"
printf 'parameter parameter\n' > "$dir/src/package-file"
printf 'FIRMWARE_VER: 1.0\nmtdparts=f:-@0x1000(i0)\n' > "$dir/src/parameter"
for i in 0 1 2 3; do
  head -c $(( SIZE_MIB / 4 ))M /dev/urandom > "$dir/src/i$i.bin"
  printf 'i%d i%d.bin\n' "$i" "$i" >> "$dir/src/package-file"
done
"$BUILD/zarvok" -pack "$dir/src" "$dir/fw.img" > /dev/null
cat "$dir/fw.img" "$dir"/src/i*.bin > /dev/null

seconds() { local s e; s=$(date +%s%N); "$@" > /dev/null; e=$(date +%s%N); echo $(( (e - s) / 1000000 )); }
median() { sort -n | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }
info=() sums=()
for _ in $(seq "$ROUNDS"); do
  info+=("$(seconds "$BUILD/zarvok-info" --checksums "$dir/fw.img")")
  sums+=("$(seconds sha256sum "$dir"/src/i*.bin)")
done
mi=$(printf '%s\n' "${info[@]}" | median)
ms=$(printf '%s\n' "${sums[@]}" | median)
rss=$(/usr/bin/time -f %M "$BUILD/zarvok-info" --checksums "$dir/fw.img" 2>&1 > /dev/null | tail -1)
echo "host: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); ${SIZE_MIB} MiB in four items, $ROUNDS rounds"
echo "zarvok-info --checksums: ${mi} ms (median); sha256sum of the item files: ${ms} ms; ratio $(awk -v a="$mi" -v b="$ms" 'BEGIN {printf "%.2f", a / b}')"
echo "zarvok-info --checksums peak resident memory: ${rss} KiB"
