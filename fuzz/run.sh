#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Runs every fuzz target for a bounded time, each from a copy of its seed
# corpus (fuzz/corpus/<target>), one after another. Any crash, leak, timeout
# or sanitizer report fails the run; its input is kept under the work dir.
#
#   fuzz/run.sh [-t SECONDS_PER_TARGET] [-b BUILD_DIR] [-w WORK_DIR] [TARGET...]
#
# The build dir must have been configured with -DZARVOK_BUILD_FUZZERS=ON
# (clang); default build-fuzz, 60 seconds per target.
set -uo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
seconds=60
build="$here/../build-fuzz"
work=""
while getopts "t:b:w:" opt; do
  case $opt in
    t) seconds=$OPTARG ;;
    b) build=$OPTARG ;;
    w) work=$OPTARG ;;
    *) echo "usage: $0 [-t seconds] [-b build-dir] [-w work-dir] [target...]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(package_list param_file partition_entry unpack round_trip info signature manifest)
[ -n "$work" ] || work="$(mktemp -d "${TMPDIR:-/tmp}/zarvok-fuzz-run-XXXXXX")"
# The targets write scratch files for every input: keep them in memory when we can.
scratch=/dev/shm
[ -d "$scratch" ] && [ -w "$scratch" ] || scratch="${TMPDIR:-/tmp}"

max_len() {
  case $1 in
    partition_entry) echo 256 ;;
    unpack | info) echo 16384 ;;
    round_trip) echo 8192 ;;
    *) echo 4096 ;;
  esac
}

failed=()
for t in "${targets[@]}"; do
  bin="$build/fuzz/fuzz_$t"
  if [ ! -x "$bin" ]; then
    echo "fuzz: $bin is missing (configure with -DZARVOK_BUILD_FUZZERS=ON)" >&2
    failed+=("$t")
    continue
  fi
  mkdir -p "$work/$t/corpus" "$work/$t/artifacts"
  cp -n "$here/corpus/$t/"* "$work/$t/corpus/" 2>/dev/null || true
  echo "fuzz: $t for ${seconds}s"
  TMPDIR="$scratch" ASAN_OPTIONS="halt_on_error=1:detect_leaks=1:abort_on_error=1" \
  UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$bin" -max_total_time="$seconds" -timeout=25 -rss_limit_mb=2048 -max_len="$(max_len "$t")" \
      -print_final_stats=1 -artifact_prefix="$work/$t/artifacts/" "$work/$t/corpus" \
      >"$work/$t/log" 2>&1
  rc=$?
  grep -E "^#[0-9]+[[:space:]]+DONE|stat::number_of_executed_units" "$work/$t/log" | sed "s/^/fuzz: $t: /"
  if [ $rc -ne 0 ]; then
    echo "fuzz: $t FAILED (status $rc); log $work/$t/log, inputs in $work/$t/artifacts" >&2
    tail -n 40 "$work/$t/log" >&2
    failed+=("$t")
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}" >&2
  exit 1
fi
echo "fuzz: all ${#targets[@]} targets clean"
