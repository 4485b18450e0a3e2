#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# What -pack's copy of a dense item costs beside cat's in-kernel copy
# (copy_file_range) of the same file: zarvok -pack of a source directory
# holding one dense item of SIZE_MIB MiB of random data (and the parameter
# file) against `cat item > out`, and beside them the ways of copying that
# zarvok_copy_candidates implements (WAYS), each a process of its own that
# copies the item while taking its CRC. Warm page cache; pinned to one core
# (taskset -c 0) and to two (taskset -c 0,1). Wall times come from
# hyperfine, processor time (user + system) from its JSON.
#
# As in pack_unpack.sh, every side's output is removed and writeback settled
# before each run, the input read back into the page cache, and the order of
# the sides turned round every round; fastest and median wall over all timed
# runs, processor time as the median of the rounds' means. The table starts
# with the host: its CPU, the vector features the CRC kernels use, the
# kernel this build picked, the Linux kernel and the file system.
#
# Usage: bench/pack_copy.sh [BUILD_DIR] [ROUNDS]   (defaults: build, 6)
# Environment: WORK (default /tmp), RUNS (timed runs per side and round,
# default 1: hyperfine keeps only the mean processor time of a round's runs,
# and one run of a few that stalls on writeback for a second would pass
# into it), SIZE_MIB (default 1024), CORES (default "0 0,1": the taskset
# lists), WAYS (default: every way of zarvok_copy_candidates; "" none),
# JSON_DIR (keeps hyperfine's JSON there).
# The sh -c scripts in single quotes are expanded by that sh, not here:
# shellcheck disable=SC2016
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
ROUNDS=${2:-6}
RUNS=${RUNS:-1}
WORK=${WORK:-/tmp}
SIZE_MIB=${SIZE_MIB:-1024}
CORES=${CORES:-0 0,1}
ALL_WAYS="pread pread-ahead pread-ahead-crc-on-reader pread-split mmap-pwrite mmap-advise-pwrite mmap-vmsplice
  cfr-crc-input-map cfr-crc-output-map cfr-crc-pread cfr-no-crc"
WAYS=${WAYS-$ALL_WAYS}
ZARVOK=$BUILD/zarvok
CRC_FILE=$BUILD/bench/zarvok_crc_file
CANDIDATES=$BUILD/bench/zarvok_copy_candidates
HERE=$(cd "$(dirname "$0")" && pwd)
PARAM=$HERE/../examples/firmware/parameter.txt

for f in "$ZARVOK" "$CRC_FILE" "$CANDIDATES"; do
  [ -x "$f" ] || { echo "missing $f: build first (cmake --build $BUILD)" >&2; exit 1; }
done
for tool in hyperfine jq taskset; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
have=$(( $(df --output=avail -k "$WORK" | tail -1) / 1024 ))
if [ "$have" -lt $(( SIZE_MIB * 3 + 512 )) ]; then
  echo "only $have MiB free under $WORK, $(( SIZE_MIB * 3 + 512 )) needed" >&2
  exit 1
fi

W=$(mktemp -d "$WORK/zarvok-bench-XXXXXX")
trap 'rm -rf "$W"' EXIT
[[ $W != *[[:space:]]* ]] || { echo "WORK must have no blanks in its path" >&2; exit 1; }
mkdir "$W/json" "$W/src"

# Before every timed run: the output removed, writeback settled (at most
# 5 s), the input read into the page cache.
cat > "$W/settle" <<'SETTLE'
#!/bin/sh
# settle OUTPUT INPUT
rm -f -- "$1"
sync
i=0
while [ $i -lt 50 ] && [ "$(awk '/^(Dirty|Writeback):/ {kb += $2} END {print kb}' /proc/meminfo)" -gt 4096 ]; do
  sleep 0.1
  i=$((i + 1))
done
cat "$2" > /dev/null
SETTLE
chmod +x "$W/settle"

cp "$PARAM" "$W/src/parameter.txt"
printf 'parameter   parameter.txt\nuserdata    userdata.img\n' > "$W/src/package-file"
head -c $(( SIZE_MIB * 1024 * 1024 )) /dev/urandom > "$W/src/userdata.img"
ITEM=$W/src/userdata.img

# Every way must copy the item and agree on its CRC before anything is timed.
"$ZARVOK" -pack "$W/src" "$W/check.img" > "$W/pack.log" || { cat "$W/pack.log"; exit 1; }
want=
for way in $WAYS; do
  got=$("$CANDIDATES" "$way" "$ITEM" "$W/check.out")
  [ "$way" = cfr-no-crc ] || { [ -z "$want" ] || [ "$got" = "$want" ]; } ||
    { echo "$way: CRC $got, not $want" >&2; exit 1; }
  [ "$way" = cfr-no-crc ] || want=$got
  cmp -s "$ITEM" "$W/check.out" || { echo "$way: copy differs" >&2; exit 1; }
done
rm -f "$W/check.img" "$W/check.out"

quoted() { printf '%q ' "$@"; }
NAMES=(cat pack)
declare -A CMD
CMD[cat]=$(quoted sh -c 'exec cat "$0" > "$1"' "$ITEM" "$W/out")
CMD[pack]=$(quoted "$ZARVOK" -pack "$W/src" "$W/out")
for way in $WAYS; do
  NAMES+=("$way")
  CMD[$way]=$(quoted "$CANDIDATES" "$way" "$ITEM" "$W/out")
done
PREP=$(quoted "$W/settle" "$W/out" "$ITEM")

# Times every side on the cores given, ROUNDS rounds, the order turned round
# every round.
measure() {  # cores
  local r i n args
  for (( r = 1; r <= ROUNDS; r++ )); do
    args=()
    for (( i = 0; i < ${#NAMES[@]}; i++ )); do
      n=${NAMES[$(( r % 2 ? i : ${#NAMES[@]} - 1 - i ))]}
      args+=(-n "$n" "taskset -c $1 ${CMD[$n]}")
    done
    hyperfine --warmup 1 --runs "$RUNS" --style none --prepare "$PREP" \
      --export-json "$W/json/$1-$r.json" "${args[@]}" > /dev/null
  done
}
med() { awk '{a[NR] = $1} END {print (NR % 2) ? a[(NR + 1) / 2] : (a[NR / 2] + a[NR / 2 + 1]) / 2}'; }
times_of() {  # cores name: every timed run, ms, sorted
  jq -s --arg n "$2" '[.[].results[] | select(.command == $n) | .times[]] | sort | map(. * 1000) | .[]' \
    "$W/json/$1"-*.json
}
rounds_of() {  # cores name field-expression: each round's mean, ms, sorted
  jq -s --arg n "$2" "[.[].results[] | select(.command == \$n) | ($3) * 1000] | sort | .[]" "$W/json/$1"-*.json
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf "%.2f", a / b}'; }
ms() { awk -v v="$1" 'BEGIN {printf "%.1f", v}'; }

has_flag() { grep -qw "$1" /proc/cpuinfo && echo "$1" || echo "no $1"; }
echo x > "$W/kernel-probe"
echo "host: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores;" \
  "$(has_flag pclmulqdq), $(has_flag avx512f), $(has_flag vpclmulqdq), $(has_flag sha_ni);" \
  "zarvok CRC kernel: $("$CRC_FILE" "$W/kernel-probe" | sed 's/.*(\(.*\))$/\1/')"
echo "Linux $(uname -r); $(hyperfine --version), $(cat --version | head -1); $WORK on $(findmnt -no FSTYPE -T "$WORK");" \
  "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo "one item of $SIZE_MIB MiB of random data, warm page cache; $ROUNDS rounds of hyperfine (a warm-up, then"
echo "$RUNS timed run(s) of each side per round), the order turned round every round; wall in ms over all"
echo "timed runs; cpu: processor time (user + system), median of the rounds' means; ratios against cat"
for cores in $CORES; do
  measure "$cores"
  echo
  echo "taskset -c $cores"
  printf '%-26s %8s %8s %8s %8s %8s %7s %7s %7s\n' side fastest median cpu user system fastest median cpu
  printf '%-26s %8s %8s %8s %8s %8s %7s %7s %7s\n' "" "" "" "" "" "" ratio ratio ratio
  cf=$(times_of "$cores" cat | head -1)
  cm=$(times_of "$cores" cat | med)
  cc=$(rounds_of "$cores" cat '.user + .system' | med)
  for n in "${NAMES[@]}"; do
    f=$(times_of "$cores" "$n" | head -1)
    m=$(times_of "$cores" "$n" | med)
    c=$(rounds_of "$cores" "$n" '.user + .system' | med)
    u=$(rounds_of "$cores" "$n" '.user' | med)
    s=$(rounds_of "$cores" "$n" '.system' | med)
    printf '%-26s %8s %8s %8s %8s %8s %7s %7s %7s\n' "$n" "$(ms "$f")" "$(ms "$m")" "$(ms "$c")" "$(ms "$u")" \
      "$(ms "$s")" "$(ratio "$f" "$cf")" "$(ratio "$m" "$cm")" "$(ratio "$c" "$cc")"
  done
done
echo
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
if [ -n "${JSON_DIR:-}" ]; then
  mkdir -p "$JSON_DIR"
  cp "$W/json/"*.json "$JSON_DIR/"
  echo "hyperfine's JSON: $JSON_DIR"
fi
