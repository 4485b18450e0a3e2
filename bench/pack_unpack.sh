#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Whole-command timings against standard tools run on the same files in the
# same run, alternating round by round; medians. Each command's wall time,
# processor time and peak memory come from zarvok_bench_run (wait4). Every
# table starts with the host: its CPU, the vector features the CRC kernels
# use, the kernel this build picked, and the load average (the machine may be
# shared). One case per command:
#
#   dense   ~1 GiB of random data in four items:
#           zarvok -pack                vs  cat of the item files into one file
#           zarvok -unpack              vs  cksum of the image, then cat of it into one file
#           zarvok-info --verify        vs  cksum of the image
#           CRC_32_File of the image    vs  cksum of the image
#           peak memory, and a 5 GiB image of zero-filled sparse items
#   sparse  one 16 GiB item holding 64 MiB of data in scattered runs:
#           zarvok -pack                vs  cp --sparse=always of the item files, tar -S of them
#           zarvok -unpack              vs  cp --sparse=always of the image
#           zarvok-info --extract       vs  the same
#           zarvok-info --verify        vs  the same
#           and the disk each file takes (st_blocks) beside its length
#   items   1 000, 10 000 and 65 551 distinct small items:
#           zarvok -pack, zarvok-info (the listing), zarvok-info --verify
#                                       vs  zarvok -unpack of the same image
#
# Usage: bench/pack_unpack.sh [dense|sparse|items] [BUILD_DIR] [ROUNDS]
#   (the case defaults to dense; BUILD_DIR to build, ROUNDS to 5)
# Environment: WORK (default /tmp), VERBOSE (set: every command's figures on
# standard error);
#   dense:  SIZE_MIB (default 1024), BIG_GIB (default 5, 0 skips)
#   sparse: SPARSE_GIB (default 16), DATA_MIB (default 64), RUNS (default 256)
#   items:  ITEM_COUNTS (default "1000 10000 65551")
set -euo pipefail

CASE=dense
case ${1:-} in
  dense | sparse | items)
    CASE=$1
    shift
    ;;
esac
BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
WORK=${WORK:-/tmp}
ZARVOK=$BUILD/zarvok
INFO=$BUILD/zarvok-info
CRC_FILE=$BUILD/bench/zarvok_crc_file
RUN_MEASURED=$BUILD/bench/zarvok_bench_run
HERE=$(cd "$(dirname "$0")" && pwd)
PARAM=$HERE/../examples/firmware/parameter.txt

for f in "$ZARVOK" "$INFO" "$CRC_FILE" "$RUN_MEASURED"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done

avail_mib() { echo $(( $(df --output=avail -k "$WORK" | tail -1) / 1024 )); }
need_disk() {  # MiB
  local have
  have=$(avail_mib)
  if [ "$have" -lt "$1" ]; then
    echo "only $have MiB free under $WORK, the $CASE case needs $1" >&2
    exit 1
  fi
}

W=$(mktemp -d "$WORK/zarvok-bench-XXXXXX")
trap 'rm -rf "$W"' EXIT

# ---- Measuring ---------------------------------------------------------------

# Runs a command once and records, under the name given first, its wall time,
# processor time (user + system, microseconds) and peak RSS (KiB). Dirty pages
# are written out first and the inputs in WARM read (a directory: every file
# in it), so that every command starts from the same state: this machine pages
# out file pages that stay unused for a while, which would otherwise turn a
# cached read into a disk read for whichever command comes later.
WARM=()
declare -A WALL CPU RSS
warm() {
  local f
  for f in "${WARM[@]}"; do
    if [ -d "$f" ]; then find "$f" -type f -print0 | xargs -0 -r cat > /dev/null; else cat "$f" > /dev/null; fi
  done
}
run() {  # name command...
  local name=$1
  shift
  sync
  [ ${#WARM[@]} -eq 0 ] || warm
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
least() { tr ' ' '\n' <<< "$1" | grep . | sort -n | head -1; }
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

# ---- Printing ----------------------------------------------------------------

has_flag() { grep -qw "$1" /proc/cpuinfo && echo "$1" || echo "no $1"; }
host() {
  echo "$1" > "$W/kernel-probe"
  local kernel
  kernel=$("$CRC_FILE" "$W/kernel-probe" | sed 's/.*(\(.*\))$/\1/')
  echo "host: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), $(nproc) cores;" \
    "$(has_flag pclmulqdq), $(has_flag avx2), $(has_flag avx512f), $(has_flag vpclmulqdq);" \
    "zarvok CRC kernel: $kernel"
  echo "$(cp --version | head -1), $(tar --version | head -1); $WORK on $(stat -f -c %T "$WORK");" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg)"
}
header() {
  echo "medians of $ROUNDS alternating rounds; times in ms"
  echo "ratio: of the medians; paired: median of the per-round ratios (steadier on a shared machine);"
  echo "best: of the fastest wall times (what each costs in a round the machine left alone)"
  printf '%-44s %9s %9s %6s %6s %6s   %9s %9s %6s %6s\n' "comparison" "wall" "other" "ratio" "paired" "best" "cpu" \
    "other" "ratio" "paired"
}
row() {  # label ours theirs
  local a b c d
  a=$(median "${WALL[$2]}")
  b=$(median "${WALL[$3]}")
  c=$(median "${CPU[$2]}")
  d=$(median "${CPU[$3]}")
  printf '%-44s %9s %9s %6s %6s %6s   %9s %9s %6s %6s\n' "$1" "$(ms "$a")" "$(ms "$b")" "$(ratio "$a" "$b")" \
    "$(paired "${WALL[$2]}" "${WALL[$3]}")" "$(ratio "$(least "${WALL[$2]}")" "$(least "${WALL[$3]}")")" \
    "$(ms "$c")" "$(ms "$d")" "$(ratio "$c" "$d")" "$(paired "${CPU[$2]}" "${CPU[$3]}")"
}
footer() { echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"; }
# Length and disk taken (st_blocks) of files, or of every file under a directory.
disk_row() {  # label path
  local apparent used
  apparent=$(du -s -B1 --apparent-size "$2" | cut -f1)
  used=$(du -s -B1 "$2" | cut -f1)
  printf '%-44s %12.1f MiB long %10.1f MiB on disk\n' "$1" "$(awk -v b="$apparent" 'BEGIN {print b / 1048576}')" \
    "$(awk -v b="$used" 'BEGIN {print b / 1048576}')"
}

# ---- dense ---------------------------------------------------------------------

case_dense() {
  local SIZE_MIB=${SIZE_MIB:-1024} BIG_GIB=${BIG_GIB:-5}
  # Source, image, cat copy, unpacked items, cat of the image; then the big
  # image and its unpacked items.
  need_disk $(( SIZE_MIB * 5 + 512 ))
  if [ "$BIG_GIB" -gt 0 ] && [ "$(avail_mib)" -lt $(( SIZE_MIB * 5 + BIG_GIB * 2048 + 1024 )) ]; then
    echo "not enough disk for the ${BIG_GIB} GiB image: skipped" >&2
    BIG_GIB=0
  fi

  # Source directory: four random items and the parameter file.
  mkdir -p "$W/src"
  cp "$PARAM" "$W/src/parameter.txt"
  local item_mib=$(( SIZE_MIB / 4 )) n
  local names=(bootloader boot recovery rootfs)
  {
    echo "parameter   parameter.txt"
    for n in "${names[@]}"; do echo "$n   $n.img"; done
  } > "$W/src/package-file"
  for n in "${names[@]}"; do
    head -c $(( item_mib * 1024 * 1024 + 1234 )) /dev/urandom > "$W/src/$n.img"
  done
  local items=("$W/src/parameter.txt")
  for n in "${names[@]}"; do items+=("$W/src/$n.img"); done

  # Warm the page cache and check the tool works before timing anything.
  cat "${items[@]}" > /dev/null
  "$ZARVOK" -pack "$W/src" "$W/image" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
  "$ZARVOK" -unpack "$W/image" "$W/out" > "$W/unpack.log" || { cat "$W/unpack.log"; exit 1; }
  for n in "${names[@]}"; do cmp -s "$W/src/$n.img" "$W/out/$n.img" || { echo "unpacked $n differs" >&2; exit 1; }; done

  # Every command's output is removed just before it runs, so that each one
  # starts right after the same cleanup.
  local r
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
    run verify "$INFO" --verify "$W/image"
    run crc_file "$CRC_FILE" "$W/image"
    run cksum cksum "$W/image"
  done
  rm -rf "$W/out" "$W/cat.out"
  WARM=()

  echo "dense case: $(( $(stat -c %s "$W/image") / 1048576 )) MiB image of random data in four items, page cache warm"
  host "$W/image"
  header
  row "pack vs cat items > file" pack cat_items
  row "unpack vs cksum + cat image > file" unpack cksum_cat
  row "zarvok-info --verify vs cksum" verify cksum
  row "CRC_32_File vs cksum (cached image)" crc_file cksum
  echo "peak RSS (KiB): pack ${RSS[pack]}, unpack ${RSS[unpack]}, verify ${RSS[verify]}, cat ${RSS[cat_items]}," \
    "cksum ${RSS[cksum]}"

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
  footer
}

# ---- sparse --------------------------------------------------------------------

case_sparse() {
  local SPARSE_GIB=${SPARSE_GIB:-16} DATA_MIB=${DATA_MIB:-64} RUNS=${RUNS:-256}
  # The image and one output at a time, at their full length should nothing
  # be left as holes.
  need_disk $(( SPARSE_GIB * 1024 * 2 + DATA_MIB * 4 + 1024 ))

  # The item: RUNS runs of random data, together DATA_MIB, one in each of RUNS
  # equal slots of the file at a place that varies from slot to slot (4 KiB
  # aligned, as a file system builder writes), the rest holes.
  mkdir -p "$W/src"
  cp "$PARAM" "$W/src/parameter.txt"
  printf 'parameter   parameter.txt\nuserdata    userdata.img\n' > "$W/src/package-file"
  local item=$W/src/userdata.img
  local slot_pages=$(( SPARSE_GIB * 262144 / RUNS )) run_pages=$(( DATA_MIB * 256 / RUNS )) i
  truncate -s "${SPARSE_GIB}G" "$item"
  for (( i = 0; i < RUNS; i++ )); do
    dd if=/dev/urandom of="$item" bs=4096 seek=$(( i * slot_pages + (i * 2654435761) % (slot_pages - run_pages) )) \
      count=$run_pages conv=notrunc status=none iflag=fullblock
  done
  local items=("$W/src/parameter.txt" "$item")

  "$ZARVOK" -pack "$W/src" "$W/image" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
  "$ZARVOK" -unpack "$W/image" "$W/out" > "$W/unpack.log" || { cat "$W/unpack.log"; exit 1; }
  cmp -s "$item" "$W/out/userdata.img" || { echo "unpacked item differs" >&2; exit 1; }
  rm -rf "$W/out"

  # No inputs are warmed: reading the holes would fill the page cache with
  # 16 GiB of zeros. The data stays cached between the commands.
  local r
  : > "$W/disk"
  for (( r = 1; r <= ROUNDS; r++ )); do
    rm -f "$W/image"
    run pack "$ZARVOK" -pack "$W/src" "$W/image"
    rm -rf "$W/cp"
    mkdir "$W/cp"
    run cp_items cp --sparse=always "${items[@]}" "$W/cp/"
    rm -f "$W/tar"
    run tar_items tar -S -cf "$W/tar" -C "$W/src" parameter.txt userdata.img
    rm -rf "$W/cp" "$W/tar"
    run unpack "$ZARVOK" -unpack "$W/image" "$W/out"
    [ "$r" -lt "$ROUNDS" ] || disk_row "unpacked item" "$W/out/userdata.img" >> "$W/disk"
    rm -rf "$W/out"
    run cp_image cp --sparse=always "$W/image" "$W/image.cp"
    [ "$r" -lt "$ROUNDS" ] || disk_row "cp --sparse=always of the image" "$W/image.cp" >> "$W/disk"
    rm -f "$W/image.cp"
    run extract "$INFO" --extract userdata -o "$W/extracted" "$W/image"
    [ "$r" -lt "$ROUNDS" ] || disk_row "zarvok-info --extract output" "$W/extracted" >> "$W/disk"
    rm -f "$W/extracted"
    run verify "$INFO" --verify "$W/image"
  done

  echo "sparse case: one ${SPARSE_GIB} GiB item with ${DATA_MIB} MiB of data in ${RUNS} runs, its data in the page cache"
  host "$W/image"
  header
  row "pack vs cp --sparse=always of the items" pack cp_items
  row "pack vs tar -S of the items" pack tar_items
  row "unpack vs cp --sparse=always of image" unpack cp_image
  row "info --extract vs cp --sparse=always" extract cp_image
  row "info --verify vs cp --sparse=always" verify cp_image
  echo "peak RSS (KiB): pack ${RSS[pack]}, unpack ${RSS[unpack]}, extract ${RSS[extract]}, verify ${RSS[verify]}," \
    "cp ${RSS[cp_items]}, tar ${RSS[tar_items]}"
  disk_row "item file" "$item"
  disk_row "image" "$W/image"
  mkdir "$W/cp"
  cp --sparse=always "${items[@]}" "$W/cp/"
  disk_row "cp --sparse=always of the items" "$W/cp"
  tar -S -cf "$W/tar" -C "$W/src" parameter.txt userdata.img
  disk_row "tar -S of the items" "$W/tar"
  cat "$W/disk"
  footer
}

# ---- items ---------------------------------------------------------------------

case_items() {
  local ITEM_COUNTS=${ITEM_COUNTS:-1000 10000 65551} n r
  # Per item: its file, a 2 KiB block of the image, its unpacked copy, some
  # metadata each.
  local most=0
  for n in $ITEM_COUNTS; do [ "$n" -le "$most" ] || most=$n; done
  need_disk $(( most * 16 / 1024 + 512 ))

  for n in $ITEM_COUNTS; do
    # n - 1 items of distinct small files (13 to 1300 bytes) under d/, and the
    # parameter file.
    local s=$W/src$n
    mkdir -p "$s/d"
    cp "$PARAM" "$s/parameter.txt"
    awk -v n="$n" -v dir="$s" 'BEGIN {
      list = dir "/package-file"
      print "parameter parameter.txt" > list
      for (i = 1; i < n; i++) {
        f = dir "/d/f" i ".bin"
        for (k = 0; k <= i % 100; k++) printf "item %07d\n", i > f
        close(f)
        printf "i%d d/f%d.bin\n", i, i > list
      }
      close(list)
    }'
    "$ZARVOK" -pack "$s" "$W/image$n" > "$W/pack.log" || { tail -3 "$W/pack.log"; exit 1; }
    "$ZARVOK" -unpack "$W/image$n" "$W/out" > "$W/unpack.log" || { tail -3 "$W/unpack.log"; exit 1; }
    diff -r "$s/d" "$W/out/Image" > /dev/null || { echo "unpacked items differ" >&2; exit 1; }
    rm -rf "$W/out"

    for (( r = 1; r <= ROUNDS; r++ )); do
      WARM=("$s")
      rm -f "$W/image$n"
      run "pack$n" "$ZARVOK" -pack "$s" "$W/image$n"
      WARM=("$W/image$n")
      rm -rf "$W/out"
      run "unpack$n" "$ZARVOK" -unpack "$W/image$n" "$W/out"
      run "info$n" "$INFO" "$W/image$n"
      run "verify$n" "$INFO" --verify "$W/image$n"
    done
    rm -rf "$W/out" "$s"
  done

  echo "items case: n items, each a distinct file of 13 to 1300 bytes (one the parameter file), page cache warm"
  host "$PARAM"
  header
  for n in $ITEM_COUNTS; do
    row "pack, $n items, vs unpack" "pack$n" "unpack$n"
    row "zarvok-info, $n items, vs unpack" "info$n" "unpack$n"
    row "zarvok-info --verify, $n items, vs unpack" "verify$n" "unpack$n"
  done
  printf 'per item (wall median / n, in microseconds):'
  for n in $ITEM_COUNTS; do
    printf ' %s: pack %s, unpack %s;' "$n" "$(awk -v t="$(median "${WALL[pack$n]}")" -v n="$n" 'BEGIN {printf "%.1f", t / n}')" \
      "$(awk -v t="$(median "${WALL[unpack$n]}")" -v n="$n" 'BEGIN {printf "%.1f", t / n}')"
  done
  echo
  footer
}

"case_$CASE"
