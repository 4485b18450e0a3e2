# shellcheck shell=bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# The library's examples (examples/c/list_image.c, examples/python/list_image.py)
# run on the example image, for the checks of an installed libzarvok
# (check-library.sh, check-deb.sh). Sourced; the caller defines fail.

# example_listing VERSION: what either example prints for the image packed
# from examples/firmware, with the item boot extracted, under libzarvok VERSION.
example_listing() {
  cat <<LISTING
libzarvok $1
model:  ZV-EVB3288
version: 2.1.7
items: 6
0 package-file package-file 432
1 parameter parameter.txt 362
2 bootloader Image/bootloader.bin 3000
3 boot Image/boot.img 8192
4 recovery Image/boot.img 8192
5 rootfs Image/rootfs.img 5000
extracted boot
LISTING
}

# check_example_run WHAT FIRMWARE_DIR IMAGE VERSION OUT COMMAND...: runs
# COMMAND IMAGE boot OUT, where IMAGE was packed from FIRMWARE_DIR, and
# checks what it prints and that OUT holds FIRMWARE_DIR's boot.img.
check_example_run() {
  local what=$1 firmware=$2 image=$3 version=$4 out=$5
  shift 5
  rm -f "$out"
  local got expected
  got=$("$@" "$image" boot "$out") || fail "$what: the example failed"
  expected=$(example_listing "$version")
  if [ "$got" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$got") >&2 || true
    fail "$what: the example's output"
  fi
  cmp -s "$out" "$firmware/Image/boot.img" || fail "$what: the extracted bytes"
}

# python_loaded PYTHON...: the file the module zarvok is imported from and,
# on a second line, the libzarvok file the process has mapped, as PYTHON
# (a command with its options) imports them; nothing is run beyond the import.
python_loaded() {
  "$@" -c 'import zarvok
print(zarvok.__file__)
print(*sorted({line.split()[-1] for line in open("/proc/self/maps") if "libzarvok" in line}))'
}
