#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# zarvok-info --diff of two identical images against cmp of the same two
# files, timed with hyperfine in one run (a warm-up, then ROUNDS runs each,
# the images read into the page cache before every run), fastest and
# median: once with dense images (SIZE_MIB of random data in four items),
# once with sparse ones (DATA_MIB of data and HOLE_MIB of holes in four
# items). Then, from a cold page cache, how much of each sparse image
# --diff leaves in the page cache (fincore), against its data.
#
# Usage: bench/info_diff.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE_MIB (default 1024), DATA_MIB (512), HOLE_MIB (3072),
# WORK (default /tmp)
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
SIZE_MIB=${SIZE_MIB:-1024}
DATA_MIB=${DATA_MIB:-512}
HOLE_MIB=${HOLE_MIB:-3072}
for f in "$BUILD/zarvok" "$BUILD/zarvok-info"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done
for tool in hyperfine jq fincore; do
  command -v $tool >/dev/null || { echo "$tool is needed (Debian packages hyperfine, jq, util-linux)" >&2; exit 1; }
done
dir=$(mktemp -d "${WORK:-/tmp}/zarvok-diff-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT

# Four items in $1/src: each $2 MiB of random data followed by $3 MiB of hole.
make_source() {
  mkdir -p "$1/src"
  printf 'parameter parameter\n' > "$1/src/package-file"
  printf 'FIRMWARE_VER: 1.0\nmtdparts=f:-@0x1000(i0)\n' > "$1/src/parameter"
  for i in 0 1 2 3; do
    head -c $(( $2 / 4 ))M /dev/urandom > "$1/src/i$i.bin"
    [ "$3" -eq 0 ] || truncate -s $(( ($2 + $3) / 4 ))M "$1/src/i$i.bin"
    printf 'i%d i%d.bin\n' "$i" "$i" >> "$1/src/package-file"
  done
  "$BUILD/zarvok" -pack "$1/src" "$1/a.img" > /dev/null
  cp --sparse=always "$1/a.img" "$1/b.img"
  rm -rf "$1/src"
}

# hyperfine of --diff against cmp on the images in $1; prints the ratios.
compare() {
  local json="$1/times.json" warm
  warm=$(printf 'cat %q %q > /dev/null' "$1/a.img" "$1/b.img")
  hyperfine --style none --warmup 1 --runs "$ROUNDS" --prepare "$warm" --export-json "$json" \
    -n diff "$(printf '%q ' "$BUILD/zarvok-info" --diff "$1/a.img" "$1/b.img")" \
    -n cmp "$(printf '%q ' cmp "$1/a.img" "$1/b.img")" > /dev/null
  stat_of() { jq --arg n "$1" --arg s "$2" '.results[] | select(.command == $n) | .[$s] * 1000' "$json"; }
  awk -v label="$2" -v fd="$(stat_of diff min)" -v fc="$(stat_of cmp min)" -v md="$(stat_of diff median)" \
    -v mc="$(stat_of cmp median)" 'BEGIN {
    printf "%s: zarvok-info --diff fastest %.1f ms, median %.1f ms; cmp fastest %.1f ms, median %.1f ms\n",
      label, fd, md, fc, mc
    printf "%s: ratio to cmp: fastest %.2f, median %.2f\n", label, fd / fc, md / mc
  }'
}

echo "host: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p'); $(hyperfine --version); $ROUNDS runs each"
make_source "$dir/dense" "$SIZE_MIB" 0
compare "$dir/dense" "dense, ${SIZE_MIB} MiB"
rm -rf "$dir/dense"
make_source "$dir/sparse" "$DATA_MIB" "$HOLE_MIB"
compare "$dir/sparse" "sparse, ${DATA_MIB} MiB of data and ${HOLE_MIB} MiB of holes"

# Cold: drop both images from the page cache, diff them, and see what came in.
for f in "$dir/sparse/a.img" "$dir/sparse/b.img"; do dd if="$f" iflag=nocache count=0 status=none; done
"$BUILD/zarvok-info" --diff "$dir/sparse/a.img" "$dir/sparse/b.img"
for f in a b; do
  echo "after a cold --diff, $f.img in the page cache: $(fincore -b -n -o RES "$dir/sparse/$f.img" | tr -d ' ') bytes" \
    "(data $(( DATA_MIB * 1024 * 1024 )) bytes, file $(stat -c %s "$dir/sparse/$f.img") bytes)"
done
