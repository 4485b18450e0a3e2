#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# The checksum pass on one core and on two: zarvok-info --checksums (the
# image's CRC, CRC-32 and SHA-256 of every item) of a 1 GiB image of four
# 256 MiB items, against the same command of another build (the reference:
# a build of the version before, say) and against sha256sum of the image;
# and the same pass taking the whole file's SHA-256 too
# (ZARVOK_OPEN_IMAGE_SHA256, bench/zarvok_image_sums --image), the work of
# a manifest of both. One and two cores are taskset's: ONE and TWO, lists
# of processors. Timed with hyperfine in ROUNDS rounds that alternate the
# order of the sides (RUNS runs of each per round, the image read into the
# page cache before every run); the fastest and the median of all runs of
# each side, its processor time (user + system, the median of the rounds'
# means), its peak resident memory (one run apart), and the ratios to the
# reference's --checksums on as many cores.
# The outputs of both builds are compared first, and the whole file's
# digest with sha256sum's.
#
# Usage: bench/info_sums_cores.sh [BUILD_DIR] REF_BUILD_DIR [ROUNDS]
#   e.g. git archive main | tar -x -C /tmp/sums-ref &&
#        cmake -S /tmp/sums-ref -B /tmp/sums-ref/build && cmake --build /tmp/sums-ref/build -j4
#        bench/info_sums_cores.sh build /tmp/sums-ref/build 4
# Environment: SIZE_MIB (default 1024, in four items), RUNS (default 2),
# ONE (default 0), TWO (default 0,1), WORK (default /tmp), JSON_DIR (keeps
# hyperfine's JSON there; default: removed)
set -euo pipefail

BUILD=$(cd "${1:-build}" && pwd)
REF=$(cd "${2:?the reference build directory is needed}" && pwd)
ROUNDS=${3:-4}
RUNS=${RUNS:-2}
SIZE_MIB=${SIZE_MIB:-1024}
ONE=${ONE:-0}
TWO=${TWO:-0,1}
for f in "$BUILD/zarvok" "$BUILD/zarvok-info" "$BUILD/bench/zarvok_image_sums" "$BUILD/bench/zarvok_bench_run" \
  "$REF/zarvok-info"; do
  [ -x "$f" ] || { echo "missing $f: build first" >&2; exit 1; }
done
for tool in hyperfine jq taskset sha256sum; do
  command -v $tool >/dev/null || { echo "$tool is needed" >&2; exit 1; }
done
dir=$(mktemp -d "${WORK:-/tmp}/zarvok-sums-bench-XXXXXX")
trap 'rm -rf "$dir"' EXIT
jd=${JSON_DIR:-$dir/json}
mkdir -p "$dir/src" "$jd"
printf 'parameter parameter\n' > "$dir/src/package-file"
printf 'FIRMWARE_VER: 1.0\nmtdparts=f:-@0x1000(i0)\n' > "$dir/src/parameter"
for i in 0 1 2 3; do
  head -c $(( SIZE_MIB / 4 ))M /dev/urandom > "$dir/src/i$i.bin"
  printf 'i%d i%d.bin\n' "$i" "$i" >> "$dir/src/package-file"
done
img=$dir/fw.img
"$BUILD/zarvok" -pack "$dir/src" "$img" > /dev/null
rm -rf "$dir/src"

# Both builds say the same (but for the whole file's digest, which a build
# that has it shows on a line of its own); that digest is sha256sum's.
"$REF/zarvok-info" --checksums "$img" | grep -v '^SHA-256:' > "$dir/ref.out"
taskset -c "$TWO" "$BUILD/zarvok-info" --checksums "$img" | grep -v '^SHA-256:' > "$dir/new.out"
cmp -s "$dir/ref.out" "$dir/new.out" || { echo "the two builds' --checksums differ" >&2; exit 1; }
[ "$(taskset -c "$TWO" "$BUILD/bench/zarvok_image_sums" --image "$img" | sed -n 's/  image$//p')" = \
  "$(sha256sum "$img" | cut -d' ' -f1)" ] || { echo "the image's SHA-256 is not sha256sum's" >&2; exit 1; }

names=(ref1 new1 whole1 ref2 new2 whole2 sha256sum)
declare -A cmd
cmd[ref1]=$(printf '%q ' taskset -c "$ONE" "$REF/zarvok-info" --checksums "$img")
cmd[new1]=$(printf '%q ' taskset -c "$ONE" "$BUILD/zarvok-info" --checksums "$img")
cmd[whole1]=$(printf '%q ' taskset -c "$ONE" "$BUILD/bench/zarvok_image_sums" --image "$img")
cmd[ref2]=$(printf '%q ' taskset -c "$TWO" "$REF/zarvok-info" --checksums "$img")
cmd[new2]=$(printf '%q ' taskset -c "$TWO" "$BUILD/zarvok-info" --checksums "$img")
cmd[whole2]=$(printf '%q ' taskset -c "$TWO" "$BUILD/bench/zarvok_image_sums" --image "$img")
cmd[sha256sum]=$(printf '%q ' taskset -c "$ONE" sha256sum "$img")
warm=$(printf 'cat %q > /dev/null' "$img")
load_from=$(cut -d' ' -f1 /proc/loadavg)
for (( r = 1; r <= ROUNDS; r++ )); do
  order=("${names[@]}")
  if (( r % 2 == 0 )); then
    order=()
    for (( k = ${#names[@]} - 1; k >= 0; k-- )); do order+=("${names[k]}"); done
  fi
  args=()
  for n in "${order[@]}"; do args+=(-n "$n" "${cmd[$n]}"); done
  hyperfine --style none --runs "$RUNS" --prepare "$warm" --export-json "$jd/round$r.json" "${args[@]}" > /dev/null
done
load_to=$(cut -d' ' -f1 /proc/loadavg)

# fastest median cpu of a side, in ms: all its runs' wall times; the median
# of its rounds' mean processor times.
stats() {
  jq -rs --arg n "$1" '
    def median: sort | if length % 2 == 1 then .[length / 2 | floor] else (.[length / 2 - 1] + .[length / 2]) / 2 end;
    [.[].results[] | select(.command == $n)] as $r
    | ([$r[].times[]] | min * 1000), ([$r[].times[]] | median * 1000), ([$r[] | .user + .system] | median * 1000)
    | tostring' "$jd"/round*.json | paste -sd' '
}
declare -A fast med cpu
for n in "${names[@]}"; do read -r "fast[$n]" "med[$n]" "cpu[$n]" <<< "$(stats "$n")"; done

flags=$(grep -m1 '^flags' /proc/cpuinfo | tr ' ' '\n' | grep -xE 'sha_ni|pclmulqdq|vpclmulqdq|avx2|avx512f' | paste -sd' ')
echo "host: $(nproc) cores, $(lscpu | sed -n 's/^Model name: *//p') ($flags); $(hyperfine --version);" \
  "load average $load_from to $load_to"
echo "${SIZE_MIB} MiB in four items; $ROUNDS rounds of $RUNS runs per side; one core: taskset -c $ONE, two: taskset -c $TWO"
echo "| side | wall ms, fastest / median | processor ms | peak MiB | to the reference on as many cores, fastest / median |"
echo "|---|---|---|---|---|"
row() {  # name label reference
  local rss
  # The command as hyperfine ran it: its words are quoted for the shell.
  eval "$(printf '%q ' "$BUILD/bench/zarvok_bench_run" "$dir/rss.$1") ${cmd[$1]}" > /dev/null
  read -r _ _ rss < "$dir/rss.$1"
  awk -v l="$2" -v f="${fast[$1]}" -v m="${med[$1]}" -v c="${cpu[$1]}" -v rf="${fast[$3]}" -v rm="${med[$3]}" \
    -v rss="$rss" 'BEGIN {
    printf "| %s | %.1f / %.1f | %.1f | %.1f | %.2f / %.2f |\n", l, f, m, c, rss / 1024, f / rf, m / rm
  }'
}
row ref1 "reference --checksums, one core" ref1
row new1 "--checksums, one core" ref1
row whole1 "--checksums and the whole file's SHA-256, one core" ref1
row ref2 "reference --checksums, two cores" ref2
row new2 "--checksums, two cores" ref2
row whole2 "--checksums and the whole file's SHA-256, two cores" ref2
row sha256sum "sha256sum of the image, one core" ref1
