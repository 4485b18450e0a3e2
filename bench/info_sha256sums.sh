#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# zarvok-info --sha256sums (one pass: the CRC of the whole image, the SHA-256
# of the image and of every file -unpack writes, and the manifest written)
# against sha256sum of the image and of the files of the unpacked tree, timed
# with hyperfine in one run (a warm-up, then ROUNDS runs each, the image and
# the tree read into the page cache before every run), fastest and median;
# then the peak resident memory of zarvok-info --sha256sums. Both manifests
# are checked to be the same bytes.
#
# Usage: bench/info_sha256sums.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE_MIB (default 1024, in four items), WORK (default /tmp),
# JSON (hyperfine's JSON export goes there; default: removed)
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
SIZE_MIB=${SIZE_MIB:-1024}
for f in "$BUILD/zarvok" "$BUILD/zarvok-info" "$BUILD/bench/zarvok_bench_run"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done
for tool in hyperfine jq sha256sum; do
  command -v $tool >/dev/null || { echo "$tool is needed (Debian package $tool)" >&2; exit 1; }
done
dir=$(mktemp -d "${WORK:-/tmp}/zarvok-sums-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
mkdir "$dir/src"
printf 'parameter parameter\n' > "$dir/src/package-file"
printf 'FIRMWARE_VER: 1.0\nmtdparts=f:-@0x1000(i0)\n' > "$dir/src/parameter"
for i in 0 1 2 3; do
  head -c $(( SIZE_MIB / 4 ))M /dev/urandom > "$dir/src/i$i.bin"
  printf 'i%d i%d.bin\n' "$i" "$i" >> "$dir/src/package-file"
done
"$BUILD/zarvok" -pack "$dir/src" "$dir/fw.img" > /dev/null
"$BUILD/zarvok" -unpack "$dir/fw.img" "$dir/tree" > /dev/null
# sha256sum run where the manifest is checked: the image beside the tree.
cp -l "$dir/fw.img" "$dir/tree/fw.img"
files=(fw.img parameter i0.bin i1.bin i2.bin i3.bin)
json=${JSON:-$dir/times.json}
warm=$(printf 'cat %q > /dev/null; ' "$dir/fw.img" "${files[@]/#/$dir/tree/}")
hyperfine --style none --warmup 1 --runs "$ROUNDS" --prepare "$warm" --export-json "$json" \
  -n info "$(printf '%q ' "$BUILD/zarvok-info" --sha256sums "$dir/SUMS" "$dir/fw.img")" \
  -n sha256sum "cd $(printf '%q' "$dir/tree") && sha256sum ${files[*]} > ../SUMS.own" > /dev/null
cmp "$dir/SUMS" "$dir/SUMS.own" || { echo "the manifests differ" >&2; exit 1; }
stat_of() {  # command min|median, in ms
  jq --arg n "$1" --arg s "$2" '.results[] | select(.command == $n) | .[$s] * 1000' "$json"
}
fi_=$(stat_of info min) fs=$(stat_of sha256sum min) mi=$(stat_of info median) ms=$(stat_of sha256sum median)
"$BUILD/bench/zarvok_bench_run" "$dir/measured" "$BUILD/zarvok-info" --sha256sums "$dir/SUMS" "$dir/fw.img" > /dev/null
read -r _ _ rss < "$dir/measured"
echo "host: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); $(hyperfine --version); $(sha256sum --version | head -1);" \
  "${SIZE_MIB} MiB in four items, $ROUNDS runs each"
awk -v fi="$fi_" -v fs="$fs" -v mi="$mi" -v ms="$ms" 'BEGIN {
  printf "zarvok-info --sha256sums: fastest %.1f ms, median %.1f ms\n", fi, mi
  printf "sha256sum of the image and the unpacked files: fastest %.1f ms, median %.1f ms\n", fs, ms
  printf "ratio: fastest %.2f, median %.2f\n", fi / fs, mi / ms
}'
echo "zarvok-info --sha256sums peak resident memory: ${rss} KiB"
