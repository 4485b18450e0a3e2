#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# zarvok-info --checksums (one pass: the CRC of the whole image, CRC-32 and
# SHA-256 of every item) against sha256sum of the same item files, timed with
# hyperfine in one run (a warm-up, then ROUNDS runs each, the inputs read into
# the page cache before every run), fastest and median; and the peak resident
# memory of zarvok-info --checksums. Then the same with sparse items (each
# item's data followed by a hole, HOLE_MIB in all), against sha256sum of the
# sparse item files (their data and the zeros of their holes), and, from a
# cold page cache, how much of the image --checksums leaves in the page
# cache (fincore), against its data.
#
# Usage: bench/info_checksums.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE_MIB (default 1024, in four items), HOLE_MIB (default
# 3072; 0 leaves the sparse case out), WORK (default /tmp), JSON
# (hyperfine's JSON export goes there; default: removed)
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
SIZE_MIB=${SIZE_MIB:-1024}
for f in "$BUILD/zarvok" "$BUILD/zarvok-info" "$BUILD/bench/zarvok_bench_run"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done
for tool in hyperfine jq; do
  command -v $tool >/dev/null || { echo "$tool is needed (Debian package $tool)" >&2; exit 1; }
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
json=${JSON:-$dir/times.json}
warm=$(printf 'cat %q %q %q %q %q > /dev/null' "$dir/fw.img" "$dir"/src/i*.bin)
hyperfine --style none --warmup 1 --runs "$ROUNDS" --prepare "$warm" --export-json "$json" \
  -n info "$(printf '%q ' "$BUILD/zarvok-info" --checksums "$dir/fw.img")" \
  -n sha256sum "$(printf '%q ' sha256sum "$dir"/src/i*.bin)" > /dev/null
stat_of() {  # command min|median, in ms
  jq --arg n "$1" --arg s "$2" '.results[] | select(.command == $n) | .[$s] * 1000' "$json"
}
fi_=$(stat_of info min) fs=$(stat_of sha256sum min) mi=$(stat_of info median) ms=$(stat_of sha256sum median)
"$BUILD/bench/zarvok_bench_run" "$dir/measured" "$BUILD/zarvok-info" --checksums "$dir/fw.img" > /dev/null
read -r _ _ rss < "$dir/measured"
echo "host: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); $(hyperfine --version);" \
  "${SIZE_MIB} MiB in four items, $ROUNDS runs each"
awk -v fi="$fi_" -v fs="$fs" -v mi="$mi" -v ms="$ms" 'BEGIN {
  printf "zarvok-info --checksums: fastest %.1f ms, median %.1f ms\n", fi, mi
  printf "sha256sum of the item files: fastest %.1f ms, median %.1f ms\n", fs, ms
  printf "ratio: fastest %.2f, median %.2f\n", fi / fs, mi / ms
}'
echo "zarvok-info --checksums peak resident memory: ${rss} KiB"

HOLE_MIB=${HOLE_MIB:-3072}
[ "$HOLE_MIB" -gt 0 ] || exit 0
command -v fincore >/dev/null || { echo "fincore is needed (Debian package util-linux)" >&2; exit 1; }
for i in 0 1 2 3; do truncate -s $(( (SIZE_MIB + HOLE_MIB) / 4 ))M "$dir/src/i$i.bin"; done
rm -f "$dir/fw.img"
"$BUILD/zarvok" -pack "$dir/src" "$dir/fw.img" > /dev/null
warm=$(printf 'cat %q %q %q %q %q > /dev/null' "$dir/fw.img" "$dir"/src/i*.bin)
hyperfine --style none --warmup 1 --runs "$ROUNDS" --prepare "$warm" --export-json "$json" \
  -n info "$(printf '%q ' "$BUILD/zarvok-info" --checksums "$dir/fw.img")" \
  -n sha256sum "$(printf '%q ' sha256sum "$dir"/src/i*.bin)" > /dev/null
fi_=$(stat_of info min) fs=$(stat_of sha256sum min) mi=$(stat_of info median) ms=$(stat_of sha256sum median)
echo "sparse: ${SIZE_MIB} MiB of data and ${HOLE_MIB} MiB of holes in four items"
awk -v fi="$fi_" -v fs="$fs" -v mi="$mi" -v ms="$ms" 'BEGIN {
  printf "sparse: zarvok-info --checksums: fastest %.1f ms, median %.1f ms\n", fi, mi
  printf "sparse: sha256sum of the item files: fastest %.1f ms, median %.1f ms\n", fs, ms
  printf "sparse: ratio: fastest %.2f, median %.2f\n", fi / fs, mi / ms
}'
dd if="$dir/fw.img" iflag=nocache count=0 status=none
"$BUILD/zarvok-info" --checksums "$dir/fw.img" > /dev/null
echo "sparse: after a cold --checksums, the image in the page cache:" \
  "$(fincore -b -n -o RES "$dir/fw.img" | tr -d ' ') bytes (data $(( SIZE_MIB * 1024 * 1024 )) bytes, file $(stat -c %s "$dir/fw.img") bytes)"
