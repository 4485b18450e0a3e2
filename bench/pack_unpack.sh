#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Whole-command timings, side by side in one run, alternating, medians:
#   zarvok -pack of a ~1 GiB directory  vs  cat of its item files into one file
#   zarvok -unpack of that image        vs  cksum of the image, then cat of it into one file
#   CRC_32_File of the page-cached image vs  cksum of it
# and the peak resident memory of pack and unpack, for the 1 GiB image and a
# 5 GiB one (zero-filled sparse items, so the source takes no disk). Each
# command's wall and processor times come from zarvok_bench_run (wait4).
#
# Usage: bench/pack_unpack.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE_MIB (default 1024), BIG_GIB (default 5, 0 skips), WORK (default /tmp),
# VERBOSE (set: print every command's figures on standard error)
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
SIZE_MIB=${SIZE_MIB:-1024}
BIG_GIB=${BIG_GIB:-5}
ZARVOK=$BUILD/zarvok
CRC_FILE=$BUILD/bench/zarvok_crc_file
RUN_MEASURED=$BUILD/bench/zarvok_bench_run
HERE=$(cd "$(dirname "$0")" && pwd)
PARAM=$HERE/../examples/firmware/parameter.txt

for f in "$ZARVOK" "$CRC_FILE" "$RUN_MEASURED"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done

# Disk: source, image, cat copy, unpacked items, cat of the image; then the big
# image and its unpacked items.
avail_mib=$(( $(df --output=avail -k "${WORK:-/tmp}" | tail -1) / 1024 ))
need_mib=$(( SIZE_MIB * 5 + 512 ))
if [ "$avail_mib" -lt "$need_mib" ]; then
  echo "only ${avail_mib} MiB free under ${WORK:-/tmp}, need ${need_mib}" >&2
  exit 1
fi
if [ "$BIG_GIB" -gt 0 ] && [ "$avail_mib" -lt $(( need_mib + BIG_GIB * 2048 + 512 )) ]; then
  echo "not enough disk for the ${BIG_GIB} GiB image: skipped" >&2
  BIG_GIB=0
fi

W=$(mktemp -d "${WORK:-/tmp}/zarvok-bench-XXXXXX")
trap 'rm -rf "$W"' EXIT

# Source directory: four random items and the parameter file.
mkdir -p "$W/src"
cp "$PARAM" "$W/src/parameter.txt"
item_mib=$(( SIZE_MIB / 4 ))
names=(bootloader boot recovery rootfs)
{
  echo "parameter   parameter.txt"
  for n in "${names[@]}"; do echo "$n   $n.img"; done
} > "$W/src/package-file"
for n in "${names[@]}"; do
  head -c $(( item_mib * 1024 * 1024 + 1234 )) /dev/urandom > "$W/src/$n.img"
done
items=("$W/src/parameter.txt")
for n in "${names[@]}"; do items+=("$W/src/$n.img"); done

# Runs a command once and records, under the name given first, its wall time,
# processor time (user + system, microseconds) and peak RSS (KiB). Dirty pages
# are written out first and the inputs in WARM read, so that every command
# starts from the same state: this machine pages out file pages that stay
# unused for a while, which would otherwise turn a cached read into a disk read
# for whichever command comes later.
WARM=()
declare -A WALL CPU RSS
run() {  # name command...
  local name=$1
  shift
  sync
  [ ${#WARM[@]} -eq 0 ] || cat "${WARM[@]}" > /dev/null
  : > "$W/m"
  "$RUN_MEASURED" "$W/m" "$@" > /dev/null
  local wall cpu rss
  read -r wall cpu rss < "$W/m"
  WALL[$name]+="$wall "
  CPU[$name]+="$cpu "
  if [ -z "${RSS[$name]:-}" ] || [ "$rss" -gt "${RSS[$name]}" ]; then RSS[$name]=$rss; fi
  [ -z "${VERBOSE:-}" ] || echo "$name: wall $(ms "$wall") ms, cpu $(ms "$cpu") ms, rss $rss KiB" >&2
}
median() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v u="$1" 'BEGIN {printf "%.1f", u / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
# Median of the per-round ratios of two lists of times: each round's pair ran
# back to back, so this ratio follows the load of the machine less than the
# ratio of the medians does.
paired() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); split(b, y, " ")
    for (i = 1; i <= n; i++) r[i] = x[i] / y[i]
    for (i = 1; i <= n; i++) for (j = i + 1; j <= n; j++) if (r[j] < r[i]) { t = r[i]; r[i] = r[j]; r[j] = t }
    printf "%.2f", r[int((n + 1) / 2)]
  }'
}

# Warm the page cache and check the tool works before timing anything.
cat "${items[@]}" > /dev/null
"$ZARVOK" -pack "$W/src" "$W/image" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
"$ZARVOK" -unpack "$W/image" "$W/out" > "$W/unpack.log" || { cat "$W/unpack.log"; exit 1; }
for n in "${names[@]}"; do cmp -s "$W/src/$n.img" "$W/out/$n.img" || { echo "unpacked $n differs" >&2; exit 1; }; done

# Every command's output is removed just before it runs, so that each one
# starts right after the same cleanup.
for (( r = 1; r <= ROUNDS; r++ )); do
  WARM=("${items[@]}")
  rm -f "$W/image"
  run pack "$ZARVOK" -pack "$W/src" "$W/image"
  rm -f "$W/cat.out"
  run cat_items sh -c 'exec cat "$@" > "$0"' "$W/cat.out" "${items[@]}"
  WARM=("$W/image")
  rm -rf "$W/out"
  run unpack "$ZARVOK" -unpack "$W/image" "$W/out"
  rm -f "$W/cat.out"
  run cksum_cat sh -c 'cksum "$0" && exec cat "$0" > "$1"' "$W/image" "$W/cat.out"
  run crc_file "$CRC_FILE" "$W/image"
  run cksum cksum "$W/image"
done
rm -rf "$W/out" "$W/cat.out"
WARM=()

image_mib=$(( $(stat -c %s "$W/image") / 1048576 ))
echo "zarvok CRC kernel: $("$CRC_FILE" "$W/image" | sed 's/.*(\(.*\))/\1/')"
echo "image: ${image_mib} MiB; medians of ${ROUNDS} alternating rounds; times in ms"
echo "ratio: of the medians; paired: median of the per-round ratios"
printf '%-36s %8s %8s %6s %6s   %8s %8s %6s %6s\n' "comparison" "wall" "other" "ratio" "paired" "cpu" "other" \
  "ratio" "paired"
row() {  # label ours theirs
  local a b c d
  a=$(median "${WALL[$2]}")
  b=$(median "${WALL[$3]}")
  c=$(median "${CPU[$2]}")
  d=$(median "${CPU[$3]}")
  printf '%-36s %8s %8s %6s %6s   %8s %8s %6s %6s\n' "$1" "$(ms "$a")" "$(ms "$b")" "$(ratio "$a" "$b")" \
    "$(paired "${WALL[$2]}" "${WALL[$3]}")" "$(ms "$c")" "$(ms "$d")" "$(ratio "$c" "$d")" \
    "$(paired "${CPU[$2]}" "${CPU[$3]}")"
}
row "pack vs cat items > file" pack cat_items
row "unpack vs cksum + cat image > file" unpack cksum_cat
row "CRC_32_File vs cksum (cached image)" crc_file cksum
echo "peak RSS (KiB): pack ${RSS[pack]}, unpack ${RSS[unpack]}, cat ${RSS[cat_items]}, cksum ${RSS[cksum]}"

if [ "$BIG_GIB" -gt 0 ]; then
  rm -f "$W/image"
  mkdir -p "$W/big"
  cp "$PARAM" "$W/big/parameter.txt"
  cp "$W/src/package-file" "$W/big/package-file"
  for n in "${names[@]}"; do truncate -s $(( BIG_GIB * 256 ))M "$W/big/$n.img"; done
  run big_pack "$ZARVOK" -pack "$W/big" "$W/image"
  run big_unpack "$ZARVOK" -unpack "$W/image" "$W/out"
  echo "${BIG_GIB} GiB image ($(( $(stat -c %s "$W/image") / 1048576 )) MiB): peak RSS (KiB) pack ${RSS[big_pack]}," \
    "unpack ${RSS[big_unpack]}; wall ms pack $(ms "${WALL[big_pack]}"), unpack $(ms "${WALL[big_unpack]}")"
fi
