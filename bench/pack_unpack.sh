#!/usr/bin/env bash
# Whole-command timings, side by side in one run, alternating, medians:
#   zarvok -pack of a ~1 GiB directory  vs  cat of its item files into one file
#   zarvok -unpack of that image        vs  cksum of the image, then cat of it into one file
#   CRC_32_File of the page-cached image vs  cksum of it
# and the peak resident memory of pack and unpack, for the 1 GiB image and a
# 5 GiB one (zero-filled sparse items, so the source takes no disk).
#
# Usage: bench/pack_unpack.sh [BUILD_DIR] [ROUNDS]
# Environment: SIZE_MIB (default 1024), BIG_GIB (default 5, 0 skips), WORK (default /tmp)
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
SIZE_MIB=${SIZE_MIB:-1024}
BIG_GIB=${BIG_GIB:-5}
ZARVOK=$BUILD/zarvok
CRC_FILE=$BUILD/bench/zarvok_crc_file
HERE=$(cd "$(dirname "$0")" && pwd)
PARAM=$HERE/../examples/firmware/parameter.txt

for f in "$ZARVOK" "$CRC_FILE"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "needs /usr/bin/time for peak memory: apt-get install time" >&2; exit 1; }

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

# Runs a command once: wall seconds to $W/t, peak RSS in KiB to $W/m.
run() {
  sync
  local s e
  s=$(date +%s%N)
  /usr/bin/time -f %M -o "$W/m" "$@" > /dev/null
  e=$(date +%s%N)
  echo "$(( (e - s) / 1000 ))" > "$W/t"
}

declare -A T RSS
record() {  # name
  T[$1]+="$(cat "$W/t") "
  local m
  m=$(tail -1 "$W/m")
  if [ -z "${RSS[$1]:-}" ] || [ "$m" -gt "${RSS[$1]}" ]; then RSS[$1]=$m; fi
}
median_us() { tr ' ' '\n' <<< "$1" | grep . | sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
ms() { awk -v u="$1" 'BEGIN {printf "%.1f", u / 1000}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }

# Warm the page cache and check the tool works before timing anything.
cat "${items[@]}" > /dev/null
"$ZARVOK" -pack "$W/src" "$W/image" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
"$ZARVOK" -unpack "$W/image" "$W/out" > "$W/unpack.log" || { cat "$W/unpack.log"; exit 1; }
for n in "${names[@]}"; do cmp -s "$W/src/$n.img" "$W/out/$n.img" || { echo "unpacked $n differs" >&2; exit 1; }; done

for (( r = 1; r <= ROUNDS; r++ )); do
  rm -f "$W/image" "$W/cat.out"
  run "$ZARVOK" -pack "$W/src" "$W/image"; record pack
  run sh -c 'exec cat "$@" > "$0"' "$W/cat.out" "${items[@]}"; record cat_items
  rm -rf "$W/out" "$W/cat.out"
  run "$ZARVOK" -unpack "$W/image" "$W/out"; record unpack
  run sh -c 'cksum "$0" && exec cat "$0" > "$1"' "$W/image" "$W/cat.out"; record cksum_cat
  run "$CRC_FILE" "$W/image"; record crc_file
  run cksum "$W/image"; record cksum
done
rm -rf "$W/out" "$W/cat.out"

image_mib=$(( $(stat -c %s "$W/image") / 1048576 ))
echo "zarvok CRC kernel: $("$CRC_FILE" "$W/image" | sed 's/.*(\(.*\))/\1/')"
echo "image: ${image_mib} MiB, medians of ${ROUNDS} alternating rounds"
printf '%-34s %10s %10s %8s\n' "comparison" "zarvok ms" "other ms" "ratio"
row() {  # label ours theirs
  local a b
  a=$(median_us "${T[$2]}")
  b=$(median_us "${T[$3]}")
  printf '%-34s %10s %10s %8s\n' "$1" "$(ms "$a")" "$(ms "$b")" "$(ratio "$a" "$b")"
}
row "pack vs cat items > file" pack cat_items
row "unpack vs cksum + cat image > file" unpack cksum_cat
row "CRC_32_File vs cksum (cached)" crc_file cksum
echo "peak RSS (KiB): pack ${RSS[pack]}, unpack ${RSS[unpack]}, cat ${RSS[cat_items]}, cksum ${RSS[cksum]}"

if [ "$BIG_GIB" -gt 0 ]; then
  rm -f "$W/image"
  mkdir -p "$W/big"
  cp "$PARAM" "$W/big/parameter.txt"
  {
    echo "parameter   parameter.txt"
    for n in "${names[@]}"; do echo "$n   $n.img"; done
  } > "$W/big/package-file"
  for n in "${names[@]}"; do truncate -s $(( BIG_GIB * 256 ))M "$W/big/$n.img"; done
  run "$ZARVOK" -pack "$W/big" "$W/image"; record big_pack
  run "$ZARVOK" -unpack "$W/image" "$W/out"; record big_unpack
  echo "${BIG_GIB} GiB image ($(( $(stat -c %s "$W/image") / 1048576 )) MiB): peak RSS (KiB) pack ${RSS[big_pack]}," \
    "unpack ${RSS[big_unpack]}; pack $(ms "$(median_us "${T[big_pack]}")") ms, unpack $(ms "$(median_us "${T[big_unpack]}")") ms"
fi
