#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Whole-command timings against standard tools run on the same files in the
# same run. Wall times come from hyperfine (a warm-up run, then RUNS timed
# runs of each command per round, every run exported as JSON); only the peak
# memory is measured here, once per command, by zarvok_bench_run (wait4).
#
# This machine stalls for a second or two on writeback at random, hitting
# whichever command runs then. So every comparison is made robust to that:
# rounds alternate which side goes first, writeback is settled before every
# run (sync, then wait until no dirty page is left) and the inputs are read
# back into the page cache (except for sparse files), and both the fastest
# and the median run of each side are reported, with their ratios. Every
# table starts with the host: its CPU, the vector features the CRC kernels
# use, the kernel this build picked, and the load average. One case per
# command:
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
#   (the case defaults to dense; BUILD_DIR to build, ROUNDS to 6)
# Environment: WORK (default /tmp), RUNS (timed runs per command and round,
# default 1), JSON_DIR (keeps hyperfine's JSON there), VERBOSE (set:
# hyperfine's own output on standard error), BUSY (default 0: that many busy
# loops run beside the timed commands, each taking a core, to show what
# commands with a second thread cost when no core is idle), BASELINE (dense
# case: the build
# directory of another version, whose -pack and -unpack join the comparison);
#   dense:  SIZE_MIB (default 1024), BIG_GIB (default 5, 0 skips)
#   sparse: SPARSE_GIB (default 16), DATA_MIB (default 64), RUNS (default 256)
#   items:  ITEM_COUNTS (default "1000 10000 65551")
# The sh -c scripts in single quotes are expanded by that sh, not here:
# shellcheck disable=SC2016
set -euo pipefail

CASE=dense
case ${1:-} in
  dense | sparse | items)
    CASE=$1
    shift
    ;;
esac
BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-6}
RUNS=${RUNS:-1}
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
for tool in hyperfine jq; do
  command -v $tool >/dev/null || { echo "$tool is needed (Debian package $tool)" >&2; exit 1; }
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
[[ $W != *[[:space:]]* ]] || { echo "WORK must have no blanks in its path" >&2; exit 1; }
BUSY=${BUSY:-0}
busy_pids=()
stop_busy() {
  local pid
  for pid in "${busy_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy_pids=()
}
trap 'stop_busy; rm -rf "$W"' EXIT

# ---- Measuring ---------------------------------------------------------------

mkdir "$W/json"
# Run before every timed run: the command's output removed, writeback
# settled, and the inputs (a directory: every file in it) read into the page
# cache, so that every run starts from the same state. This machine pages out
# file pages left unused for a while, which would otherwise turn a cached read
# into a disk read for whichever command comes later.
cat > "$W/settle" <<'SETTLE'
#!/bin/sh
# settle OUTPUT... -- INPUT...
while [ $# -gt 0 ] && [ "$1" != -- ]; do rm -rf -- "$1"; shift; done
[ $# -eq 0 ] || shift
sync
# sync returns once the dirty pages are written; wait also for pages that
# others dirty meanwhile to drain, at most 5 s.
i=0
while [ $i -lt 50 ] && [ "$(awk '/^(Dirty|Writeback):/ {kb += $2} END {print kb}' /proc/meminfo)" -gt 4096 ]; do
  sleep 0.1
  i=$((i + 1))
done
for f in "$@"; do
  if [ -d "$f" ]; then find "$f" -type f -exec cat {} + > /dev/null; else cat "$f" > /dev/null; fi
done
SETTLE
chmod +x "$W/settle"

# A command line for hyperfine, each word quoted for sh.
quoted() { printf '%q ' "$@"; }
# settle_cmd "OUTPUT..." "INPUT...": the prepare command for hyperfine.
settle_cmd() {
  local out_list in_list
  read -r -a out_list <<< "$1"
  read -r -a in_list <<< "${2:-}"
  quoted "$W/settle" "${out_list[@]}" -- "${in_list[@]}"
}

# One side of a comparison: NAME, the outputs removed before it, the inputs
# read before it (both lists split at blanks: the work directory has none),
# and its command line.
declare -A CMD PREP
side() {  # name "outputs" "inputs" command...
  local name=$1 outs=$2 ins=$3
  shift 3
  CMD[$name]=$(quoted "$@")
  PREP[$name]=$(settle_cmd "$outs" "$ins")
}
# Times the sides named, ROUNDS rounds of hyperfine, the order of the sides
# turned round every round; each round's JSON is kept under $W/json.
declare -A TIMED
compare() {  # name...
  local r names=("$@") args i
  for (( i = 0; i < BUSY; i++ )); do
    sh -c 'while :; do :; done' &
    busy_pids+=($!)
  done
  for (( r = 1; r <= ROUNDS; r++ )); do
    args=()
    for (( i = 0; i < ${#names[@]}; i++ )); do
      local n=${names[$(( r % 2 ? i : ${#names[@]} - 1 - i ))]}
      args+=(--prepare "${PREP[$n]}" -n "$n" "${CMD[$n]}")
    done
    if [ -n "${VERBOSE:-}" ]; then
      hyperfine --warmup 1 --runs "$RUNS" --export-json "$W/json/$1-$r.json" "${args[@]}" >&2
    else
      hyperfine --warmup 1 --runs "$RUNS" --style none --export-json "$W/json/$1-$r.json" "${args[@]}" > /dev/null
    fi
  done
  stop_busy
  for i in "${names[@]}"; do TIMED[$i]=1; done
}
# Every timed run of a side, in ms, sorted.
times_of() {
  jq -s --arg n "$1" '[.[].results[] | select(.command == $n) | .times[]] | sort | map(. * 1000) | .[]' \
    "$W/json/"*.json
}
fastest() { times_of "$1" | head -1; }
# Processor time (user + system) in ms: hyperfine's mean of each round, the
# median of those.
cpu_of() {
  jq -s --arg n "$1" '[.[].results[] | select(.command == $n) | (.user + .system) * 1000] | sort | .[]' \
    "$W/json/"*.json | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'
}
median() { times_of "$1" | awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ms() { awk -v v="$1" 'BEGIN {printf "%.1f", v}'; }
# Peak resident memory in KiB, from one more run of the side after its prepare.
declare -A RSS
peak() {  # name
  sh -c "${PREP[$1]}"
  : > "$W/m"
  sh -c "exec $(quoted "$RUN_MEASURED" "$W/m") ${CMD[$1]}" > /dev/null
  local rss
  read -r _ _ rss < "$W/m"
  RSS[$1]=$rss
}

# ---- Printing ----------------------------------------------------------------

has_flag() { grep -qw "$1" /proc/cpuinfo && echo "$1" || echo "no $1"; }
host() {
  echo "$1" > "$W/kernel-probe"
  local kernel
  kernel=$("$CRC_FILE" "$W/kernel-probe" | sed 's/.*(\(.*\))$/\1/')
  echo "host: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores;" \
    "$(has_flag pclmulqdq), $(has_flag avx2), $(has_flag avx512f), $(has_flag vpclmulqdq);" \
    "zarvok CRC kernel: $kernel"
  echo "$(hyperfine --version), $(cp --version | head -1), $(tar --version | head -1);" \
    "$WORK on $(stat -f -c %T "$WORK"); load average $(cut -d' ' -f1-3 /proc/loadavg);" \
    "$BUSY busy loop(s) beside the timed commands"
}
header() {
  echo "$ROUNDS rounds of hyperfine (a warm-up, then $RUNS timed run(s) of each side per round), the order of the"
  echo "sides turned round every round, writeback settled before every run; wall times in ms over all timed runs"
  echo "cpu: processor time (user + system), median of the rounds' means; ratio against the other side"
  printf '%-46s %9s %9s %9s %9s %7s %7s %7s\n' "comparison" "fastest" "other" "median" "other" "fastest" "median" "cpu"
  printf '%-46s %9s %9s %9s %9s %7s %7s %7s\n' "" "" "" "" "" "ratio" "ratio" "ratio"
}
row() {  # label ours theirs
  local fa fb ma mb
  fa=$(fastest "$2")
  fb=$(fastest "$3")
  ma=$(median "$2")
  mb=$(median "$3")
  printf '%-46s %9s %9s %9s %9s %7s %7s %7s\n' "$1" "$(ms "$fa")" "$(ms "$fb")" "$(ms "$ma")" "$(ms "$mb")" \
    "$(ratio "$fa" "$fb")" "$(ratio "$ma" "$mb")" "$(ratio "$(cpu_of "$2")" "$(cpu_of "$3")")"
}
footer() {
  echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
  if [ -n "${JSON_DIR:-}" ]; then
    mkdir -p "$JSON_DIR"
    cp "$W/json/"*.json "$JSON_DIR/"
    echo "hyperfine's JSON: $JSON_DIR"
  fi
}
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
  local base=
  if [ -n "${BASELINE:-}" ]; then
    base=$(cd "$BASELINE" && pwd)/zarvok
    [ -x "$base" ] || { echo "missing $base" >&2; exit 1; }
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

  # Check the tool works before timing anything; the image stays for the
  # commands that read it.
  "$ZARVOK" -pack "$W/src" "$W/image" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
  "$ZARVOK" -unpack "$W/image" "$W/out" > "$W/unpack.log" || { cat "$W/unpack.log"; exit 1; }
  for n in "${names[@]}"; do cmp -s "$W/src/$n.img" "$W/out/$n.img" || { echo "unpacked $n differs" >&2; exit 1; }; done
  cp "$W/image" "$W/image.read"

  # Each writer has its own output, removed before each of its runs.
  side pack "$W/pack.img" "${items[*]}" "$ZARVOK" -pack "$W/src" "$W/pack.img"
  side cat_items "$W/cat.out" "${items[*]}" sh -c 'exec cat "$@" > "$0"' "$W/cat.out" "${items[@]}"
  side unpack "$W/out" "$W/image.read" "$ZARVOK" -unpack "$W/image.read" "$W/out"
  side cksum_cat "$W/cat2.out" "$W/image.read" sh -c 'cksum "$0" && exec cat "$0" > "$1"' "$W/image.read" "$W/cat2.out"
  side verify "" "$W/image.read" "$INFO" --verify "$W/image.read"
  side crc_file "" "$W/image.read" "$CRC_FILE" "$W/image.read"
  side cksum "" "$W/image.read" cksum "$W/image.read"
  if [ -n "$base" ]; then
    side base_pack "$W/base.img" "${items[*]}" "$base" -pack "$W/src" "$W/base.img"
    side base_unpack "$W/base.out" "$W/image.read" "$base" -unpack "$W/image.read" "$W/base.out"
    compare pack base_pack cat_items
    compare unpack base_unpack cksum_cat
  else
    compare pack cat_items
    compare unpack cksum_cat
  fi
  compare verify crc_file cksum
  local name
  for name in "${!TIMED[@]}"; do peak "$name"; done
  rm -rf "$W/out" "$W/base.out" "$W/"*.out "$W/"*.img

  echo "dense case: $(( $(stat -c %s "$W/image") / 1048576 )) MiB image of random data in four items, page cache warm"
  host "$W/image"
  header
  row "pack vs cat items > file" pack cat_items
  row "unpack vs cksum + cat image > file" unpack cksum_cat
  if [ -n "$base" ]; then
    row "pack vs baseline pack" pack base_pack
    row "baseline pack vs cat items > file" base_pack cat_items
    row "unpack vs baseline unpack" unpack base_unpack
    row "baseline unpack vs cksum + cat" base_unpack cksum_cat
  fi
  row "zarvok-info --verify vs cksum" verify cksum
  row "CRC_32_File vs cksum (cached image)" crc_file cksum
  echo "peak RSS (KiB): pack ${RSS[pack]}, unpack ${RSS[unpack]}, verify ${RSS[verify]}, cat ${RSS[cat_items]}," \
    "cksum ${RSS[cksum]}"

  if [ "$BIG_GIB" -gt 0 ]; then
    rm -f "$W/image" "$W/image.read"
    mkdir -p "$W/big"
    cp "$PARAM" "$W/big/parameter.txt"
    cp "$W/src/package-file" "$W/big/package-file"
    for n in "${names[@]}"; do truncate -s $(( BIG_GIB * 256 ))M "$W/big/$n.img"; done
    side big_pack "$W/image" "" "$ZARVOK" -pack "$W/big" "$W/image"
    peak big_pack
    side big_unpack "$W/out" "" "$ZARVOK" -unpack "$W/image" "$W/out"
    peak big_unpack
    echo "${BIG_GIB} GiB image of zero-filled items ($(( $(stat -c %s "$W/image") / 1048576 )) MiB): peak RSS (KiB)" \
      "pack ${RSS[big_pack]}, unpack ${RSS[big_unpack]}"
  fi
  footer
}

# ---- sparse --------------------------------------------------------------------

case_sparse() {
  local SPARSE_GIB=${SPARSE_GIB:-16} DATA_MIB=${DATA_MIB:-64} RUNS_OF_DATA=${RUNS_OF_DATA:-256}
  # The image and one output at a time, at their full length should nothing
  # be left as holes.
  need_disk $(( SPARSE_GIB * 1024 * 2 + DATA_MIB * 4 + 1024 ))

  # The item: RUNS_OF_DATA runs of random data, together DATA_MIB, one in each
  # of as many equal slots of the file at a place that varies from slot to
  # slot (4 KiB aligned, as a file system builder writes), the rest holes.
  mkdir -p "$W/src"
  cp "$PARAM" "$W/src/parameter.txt"
  printf 'parameter   parameter.txt\nuserdata    userdata.img\n' > "$W/src/package-file"
  local item=$W/src/userdata.img
  local slot_pages=$(( SPARSE_GIB * 262144 / RUNS_OF_DATA )) run_pages=$(( DATA_MIB * 256 / RUNS_OF_DATA )) i
  truncate -s "${SPARSE_GIB}G" "$item"
  for (( i = 0; i < RUNS_OF_DATA; i++ )); do
    dd if=/dev/urandom of="$item" bs=4096 seek=$(( i * slot_pages + (i * 2654435761) % (slot_pages - run_pages) )) \
      count=$run_pages conv=notrunc status=none iflag=fullblock
  done
  local items=("$W/src/parameter.txt" "$item")

  "$ZARVOK" -pack "$W/src" "$W/image" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
  "$ZARVOK" -unpack "$W/image" "$W/out" > "$W/unpack.log" || { cat "$W/unpack.log"; exit 1; }
  cmp -s "$item" "$W/out/userdata.img" || { echo "unpacked item differs" >&2; exit 1; }
  rm -rf "$W/out"

  # No inputs are read before a run: reading the holes would fill the page
  # cache with zeros. The data stays cached between the commands.
  side pack "$W/pack.img" "" "$ZARVOK" -pack "$W/src" "$W/pack.img"
  side cp_items "$W/cp" "" sh -c 'mkdir "$0" && exec cp --sparse=always "$@" "$0/"' "$W/cp" "${items[@]}"
  side tar_items "$W/tar" "" tar -S -cf "$W/tar" -C "$W/src" parameter.txt userdata.img
  side unpack "$W/out" "" "$ZARVOK" -unpack "$W/image" "$W/out"
  side cp_image "$W/image.cp" "" cp --sparse=always "$W/image" "$W/image.cp"
  side extract "$W/extracted" "" "$INFO" --extract userdata -o "$W/extracted" "$W/image"
  side verify "" "" "$INFO" --verify "$W/image"
  compare pack cp_items tar_items
  compare unpack extract verify cp_image
  local name
  for name in "${!TIMED[@]}"; do peak "$name"; done

  echo "sparse case: one ${SPARSE_GIB} GiB item with ${DATA_MIB} MiB of data in ${RUNS_OF_DATA} runs, its data in the page cache"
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
  disk_row "unpacked item" "$W/out/userdata.img"
  disk_row "zarvok-info --extract output" "$W/extracted"
  disk_row "cp --sparse=always of the image" "$W/image.cp"
  disk_row "cp --sparse=always of the items" "$W/cp"
  disk_row "tar -S of the items" "$W/tar"
  footer
}

# ---- items ---------------------------------------------------------------------

case_items() {
  local ITEM_COUNTS=${ITEM_COUNTS:-1000 10000 65551} n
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

    side "pack$n" "$W/pack$n.img" "$s" "$ZARVOK" -pack "$s" "$W/pack$n.img"
    side "unpack$n" "$W/out" "$W/image$n" "$ZARVOK" -unpack "$W/image$n" "$W/out"
    side "info$n" "" "$W/image$n" "$INFO" "$W/image$n"
    side "verify$n" "" "$W/image$n" "$INFO" --verify "$W/image$n"
    compare "pack$n" "unpack$n" "info$n" "verify$n"
    rm -rf "$W/out" "$W/pack$n.img" "$s"
  done

  echo "items case: n items, each a distinct file of 13 to 1300 bytes (one the parameter file), page cache warm"
  host "$PARAM"
  header
  for n in $ITEM_COUNTS; do
    row "pack, $n items, vs unpack" "pack$n" "unpack$n"
    row "zarvok-info, $n items, vs unpack" "info$n" "unpack$n"
    row "zarvok-info --verify, $n items, vs unpack" "verify$n" "unpack$n"
  done
  printf 'per item (median / n, in microseconds):'
  for n in $ITEM_COUNTS; do
    printf ' %s: pack %s, unpack %s;' "$n" "$(awk -v t="$(median "pack$n")" -v n="$n" 'BEGIN {printf "%.1f", t * 1000 / n}')" \
      "$(awk -v t="$(median "unpack$n")" -v n="$n" 'BEGIN {printf "%.1f", t * 1000 / n}')"
  done
  echo
  footer
}

"case_$CASE"
