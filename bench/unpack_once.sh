#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# -unpack, which reads every byte of the image once, against reading the
# image with standard tools: cksum of it (one read and a CRC) and cksum
# followed by cat of it into a file (the two reads an unpack that verifies
# first and copies after would make), on a dense image of random data in
# four items, made here with zarvok -pack in a fresh directory under $WORK.
#
#   cold  the page cache dropped before every run (as root:
#         sync; echo 3 > /proc/sys/vm/drop_caches): every byte from the disk
#   warm  the image read into the page cache before every run
#
# each on one core and on two (taskset -c 0, taskset -c 0,1, for every side).
# Wall times come from hyperfine (a warm-up run, then RUNS timed runs of each
# side per round, ROUNDS rounds, the order of the sides turned round every
# round, every run exported as JSON and read with jq); each row gives the
# fastest and the median of each side, their ratios, and the processor time
# (user + system) of each side with its ratio. Before every run the outputs
# are removed and writeback settled (sync, then until no dirty page is left).
# The peak memory of each -unpack is measured once by zarvok_bench_run.
#
# Usage: bench/unpack_once.sh [BUILD_DIR] [ROUNDS]
#   (BUILD_DIR defaults to build, ROUNDS to 5)
# Environment: WORK (default /tmp), RUNS (default 1), SIZE_MIB (default
# 1024), MODES (default "cold warm"; cold needs root), CORES (default
# "0 0,1": taskset's lists), BASELINE (the build directory of another
# version, whose -unpack joins every comparison), JSON_DIR (keeps
# hyperfine's JSON there), VERBOSE (set: hyperfine's own output on
# standard error).
# The sh -c scripts in single quotes are expanded by that sh, not here:
# shellcheck disable=SC2016
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-5}
RUNS=${RUNS:-1}
WORK=${WORK:-/tmp}
SIZE_MIB=${SIZE_MIB:-1024}
MODES=${MODES:-cold warm}
CORES=${CORES:-0 0,1}
ZARVOK=$BUILD/zarvok
CRC_FILE=$BUILD/bench/zarvok_crc_file
RUN_MEASURED=$BUILD/bench/zarvok_bench_run
HERE=$(cd "$(dirname "$0")" && pwd)
PARAM=$HERE/../examples/firmware/parameter.txt

for f in "$ZARVOK" "$CRC_FILE" "$RUN_MEASURED"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done
for tool in hyperfine jq taskset; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
BASE=
if [ -n "${BASELINE:-}" ]; then
  BASE=$(cd "$BASELINE" && pwd)/zarvok
  [ -x "$BASE" ] || { echo "missing $BASE" >&2; exit 1; }
fi
case " $MODES " in
  *" cold "*) [ "$(id -u)" -eq 0 ] || { echo "the cold mode drops the page cache: run as root, or MODES=warm" >&2; exit 1; } ;;
esac
# The image, one unpacked copy per side and a cat copy.
have=$(( $(df --output=avail -k "$WORK" | tail -1) / 1024 ))
[ "$have" -ge $(( SIZE_MIB * 5 + 512 )) ] || { echo "only $have MiB free under $WORK" >&2; exit 1; }

W=$(mktemp -d "$WORK/zarvok-unpack-once-XXXXXX")
trap 'rm -rf "$W"' EXIT
[[ $W != *[[:space:]]* ]] || { echo "WORK must have no blanks in its path" >&2; exit 1; }
mkdir "$W/json"

# settle cold|warm OUTPUT... -- INPUT...: outputs removed, writeback settled,
# then the page cache dropped (cold) or the inputs read into it (warm).
cat > "$W/settle" <<'SETTLE'
#!/bin/sh
mode=$1
shift
while [ $# -gt 0 ] && [ "$1" != -- ]; do rm -rf -- "$1"; shift; done
[ $# -eq 0 ] || shift
sync
i=0
while [ $i -lt 50 ] && [ "$(awk '/^(Dirty|Writeback):/ {kb += $2} END {print kb}' /proc/meminfo)" -gt 4096 ]; do
  sleep 0.1
  i=$((i + 1))
done
if [ "$mode" = cold ]; then
  echo 3 > /proc/sys/vm/drop_caches
else
  for f in "$@"; do cat "$f" > /dev/null; done
fi
SETTLE
chmod +x "$W/settle"

quoted() { printf '%q ' "$@"; }
declare -A CMD PREP
side() {  # name mode cores output command...
  local name=$1 mode=$2 cores=$3 out=$4
  shift 4
  local outs=()
  [ -z "$out" ] || outs=("$out")
  CMD[$name]=$(quoted taskset -c "$cores" "$@")
  PREP[$name]=$(quoted "$W/settle" "$mode" "${outs[@]}" -- "$W/image")
}
compare() {  # tag name...
  local tag=$1 r i
  shift
  local names=("$@") args
  for (( r = 1; r <= ROUNDS; r++ )); do
    args=()
    for (( i = 0; i < ${#names[@]}; i++ )); do
      local n=${names[$(( r % 2 ? i : ${#names[@]} - 1 - i ))]}
      args+=(--prepare "${PREP[$n]}" -n "$n" "${CMD[$n]}")
    done
    if [ -n "${VERBOSE:-}" ]; then
      hyperfine --warmup 1 --runs "$RUNS" --export-json "$W/json/$tag-$r.json" "${args[@]}" >&2
    else
      hyperfine --warmup 1 --runs "$RUNS" --style none --export-json "$W/json/$tag-$r.json" "${args[@]}" > /dev/null
    fi
  done
}
times_of() {
  jq -s --arg n "$1" '[.[].results[] | select(.command == $n) | .times[]] | sort | map(. * 1000) | .[]' \
    "$W/json/"*.json
}
median_of() { awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
fastest() { times_of "$1" | head -1; }
median() { times_of "$1" | median_of; }
cpu_of() {
  jq -s --arg n "$1" '[.[].results[] | select(.command == $n) | (.user + .system) * 1000] | sort | .[]' \
    "$W/json/"*.json | median_of
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ms() { awk -v v="$1" 'BEGIN {printf "%.1f", v}'; }
row() {  # label ours theirs
  local fa fb ma mb ca cb
  fa=$(fastest "$2"); fb=$(fastest "$3")
  ma=$(median "$2"); mb=$(median "$3")
  ca=$(cpu_of "$2"); cb=$(cpu_of "$3")
  printf '%-40s %8s %8s %8s %8s %6s %6s %8s %8s %6s\n' "$1" "$(ms "$fa")" "$(ms "$fb")" "$(ms "$ma")" "$(ms "$mb")" \
    "$(ratio "$fa" "$fb")" "$(ratio "$ma" "$mb")" "$(ms "$ca")" "$(ms "$cb")" "$(ratio "$ca" "$cb")"
}
declare -A RSS
peak() {  # name
  sh -c "${PREP[$1]}"
  : > "$W/m"
  sh -c "exec $(quoted "$RUN_MEASURED" "$W/m") ${CMD[$1]}" > /dev/null
  local rss
  read -r _ _ rss < "$W/m"
  RSS[$1]=$rss
}
has_flag() { grep -qw "$1" /proc/cpuinfo && echo "$1" || echo "no $1"; }

# The image: four items of random data and the parameter file, as
# bench/pack_unpack.sh's dense case makes it.
mkdir -p "$W/src"
cp "$PARAM" "$W/src/parameter.txt"
names=(bootloader boot recovery rootfs)
{
  echo "parameter   parameter.txt"
  for n in "${names[@]}"; do echo "$n   $n.img"; done
} > "$W/src/package-file"
for n in "${names[@]}"; do
  head -c $(( SIZE_MIB * 1024 * 1024 / 4 + 1234 )) /dev/urandom > "$W/src/$n.img"
done
"$ZARVOK" -pack "$W/src" "$W/image" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
"$ZARVOK" -unpack "$W/image" "$W/out" > "$W/unpack.log" || { cat "$W/unpack.log"; exit 1; }
for n in "${names[@]}"; do cmp -s "$W/src/$n.img" "$W/out/$n.img" || { echo "unpacked $n differs" >&2; exit 1; }; done
rm -rf "$W/src" "$W/out"

echo "$(( $(stat -c %s "$W/image") / 1048576 )) MiB image of random data in four items, on $(stat -f -c %T "$WORK")"
echo probe > "$W/probe"
echo "host: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores;" \
  "$(has_flag pclmulqdq), $(has_flag avx2), $(has_flag avx512f), $(has_flag vpclmulqdq), $(has_flag sha_ni);" \
  "zarvok CRC kernel: $("$CRC_FILE" "$W/probe" | sed 's/.*(\(.*\))$/\1/')"
echo "$(hyperfine --version), $(cksum --version | head -1); load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$ROUNDS rounds of hyperfine (a warm-up, then $RUNS timed run(s) of each side per round), the sides' order"
echo "turned round every round; wall times in ms over all timed runs; cpu: processor time (user + system),"
echo "median of the rounds' means; ratios against the other side"
printf '%-40s %8s %8s %8s %8s %6s %6s %8s %8s %6s\n' "comparison" "fastest" "other" "median" "other" \
  "fast" "median" "cpu" "other" "cpu"
printf '%-40s %8s %8s %8s %8s %6s %6s %8s %8s %6s\n' "" "" "" "" "" "ratio" "ratio" "" "" "ratio"
for mode in $MODES; do
  for cores in $CORES; do
    t="$mode-${cores//,/_}"
    side "unpack-$t" "$mode" "$cores" "$W/out" "$ZARVOK" -unpack "$W/image" "$W/out"
    side "cksum-$t" "$mode" "$cores" "" cksum "$W/image"
    side "cksumcat-$t" "$mode" "$cores" "$W/cat.out" sh -c 'cksum "$0" && exec cat "$0" > "$1"' "$W/image" "$W/cat.out"
    list=("unpack-$t" "cksum-$t" "cksumcat-$t")
    if [ -n "$BASE" ]; then
      side "base-$t" "$mode" "$cores" "$W/base.out" "$BASE" -unpack "$W/image" "$W/base.out"
      list+=("base-$t")
    fi
    compare "$t" "${list[@]}"
    n=$(tr ',' '\n' <<< "$cores" | wc -l)
    row "$mode, $n core(s): unpack vs cksum" "unpack-$t" "cksum-$t"
    row "$mode, $n core(s): unpack vs cksum + cat" "unpack-$t" "cksumcat-$t"
    if [ -n "$BASE" ]; then
      row "$mode, $n core(s): unpack vs baseline" "unpack-$t" "base-$t"
      row "$mode, $n core(s): baseline vs cksum" "base-$t" "cksum-$t"
    fi
    peak "unpack-$t"
    [ -z "$BASE" ] || peak "base-$t"
  done
done
printf 'peak RSS (KiB) of -unpack:'
for mode in $MODES; do
  for cores in $CORES; do
    t="$mode-${cores//,/_}"
    printf ' %s, cores %s: %s' "$mode" "$cores" "${RSS[unpack-$t]}"
    [ -z "$BASE" ] || printf ' (baseline %s)' "${RSS[base-$t]}"
    printf ';'
  done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "${JSON_DIR:-}" ]; then
  mkdir -p "$JSON_DIR"
  cp "$W/json/"*.json "$JSON_DIR/"
  echo "hyperfine's JSON: $JSON_DIR"
fi
