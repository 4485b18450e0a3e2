#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Checks the Debian packages that dpkg-buildpackage made (check-reproducible.sh
# leaves them in its WORK_DIR):
#
#   scripts/check-deb.sh DIR
#
# - lintian reports no error or warning on the .changes, that is on the source
#   package and the binary packages alike;
# - each binary package's fields, file list and modes: zarvok the tools alone,
#   libzarvok1 the shared library alone (with its symbols file), libzarvok-dev
#   the development files, python3-zarvok the module; the hardening and
#   stripping of the tools and of the library;
# - installed with apt-get: /usr/bin/zarvok packs the installed example,
#   /usr/bin/zarvok-info verifies the image, bash-completion finds the
#   completion of both commands; examples/c/list_image.c built against
#   libzarvok-dev (with pkg-config, and through find_package(Zarvok)) and
#   examples/python/list_image.py run by /usr/bin/python3 on python3-zarvok
#   list the image and extract an item; then everything the install brought
#   is purged and nothing of it is left. This needs root, and changes the
#   system only while it runs (a run killed outright leaves a marker naming
#   what it installed, and the next run purges that).
set -euo pipefail

dir=$(cd "$1" && pwd)
source_dir=$(cd "$(dirname "$0")/.." && pwd)
# shellcheck source=scripts/example-image.bash
source "$source_dir/scripts/example-image.bash"
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

changes=("$dir"/zarvok_*.changes)
if [ ${#changes[@]} -ne 1 ] || [ ! -f "${changes[0]}" ]; then fail "expected one .changes in $dir"; fi
version=$(sed -n 's/^Version: //p' "${changes[0]}")
arch=$(dpkg --print-architecture)
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
libdir=/usr/lib/$multiarch
packages=(zarvok libzarvok1 libzarvok-dev python3-zarvok)
declare -A deb
for p in "${packages[@]}"; do
  if [ "$p" = python3-zarvok ]; then deb[$p]=$dir/${p}_${version}_all.deb; else deb[$p]=$dir/${p}_${version}_$arch.deb; fi
  [ -f "${deb[$p]}" ] || fail "no $(basename "${deb[$p]}")"
done
grep -q "zarvok_$version.dsc" "${changes[0]}" || fail "the .changes names no source package"
binaries=$(sed -n 's/^Binary: //p' "${changes[0]}")
[ "$binaries" = "libzarvok-dev libzarvok1 libzarvok1-dbgsym python3-zarvok zarvok zarvok-dbgsym" ] ||
  fail "the .changes has the binary packages $binaries"

# --- lintian ---------------------------------------------------------------
lintian --info --pedantic --fail-on error,warning "${changes[0]}" || fail "lintian reports errors or warnings"
echo "ok: lintian reports no error or warning on $(basename "${changes[0]}")"

# --- contents ----------------------------------------------------------------
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A signal ends the script through its EXIT trap, which purges what it installed.
trap 'exit 130' INT TERM HUP

field() {  # PACKAGE FIELD
  dpkg-deb -f "${deb[$1]}" "$2"
}
# Fails unless PACKAGE's FIELD is VALUE.
field_is() {  # PACKAGE FIELD VALUE
  [ "$(field "$1" "$2")" = "$3" ] || fail "$1: $2: $(field "$1" "$2"), not $3"
}
# Fails unless PACKAGE depends on each of the packages named.
depends_on() {  # PACKAGE NAME...
  local p=$1 name
  shift
  local depends
  depends=",$(field "$p" Depends | tr -d ' '),"
  for name in "$@"; do
    [[ $depends == *",$name,"* || $depends == *",$name("* ]] || fail "$p: Depends lacks $name: $(field "$p" Depends)"
  done
}
# What a package installs beyond directories, one path a line, links as
# "PATH -> TARGET", sorted.
files_of() {  # PACKAGE
  dpkg-deb -c "${deb[$1]}" | awk '$1 !~ /^d/ {sub(/^\./, "", $6); print $6 ($7 == "->" ? " -> " $8 : "")}' |
    LC_ALL=C sort
}
# Fails unless PACKAGE installs exactly the files given, one a line.
files_are() {  # PACKAGE LIST
  local got expected
  got=$(files_of "$1")
  expected=$(LC_ALL=C sort <<<"$2")
  if [ "$got" != "$expected" ]; then
    diff <(echo "$expected") <(echo "$got") >&2 || true
    fail "$1: the files it installs"
  fi
}
# The hardening dpkg-buildflags brings and dh_strip's stripping, in an ELF
# file of a package.
check_elf() {  # WHAT FILE
  local header symbols
  header=$(readelf -W -h -l -d -S "$2")
  symbols=$(readelf -W --dyn-syms "$2")
  grep -q 'Type:.*DYN' <<<"$header" || fail "$1 is not position-independent"
  grep -q 'BIND_NOW' <<<"$header" || fail "$1 is not linked with -z now"
  grep -q 'GNU_RELRO' <<<"$header" || fail "$1 has no RELRO segment"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$1 has no stack protector"
  grep -q '__[a-z]*printf_chk' <<<"$symbols" || fail "$1 has no fortified calls"
  ! grep -qE '\.symtab|\.debug_' <<<"$header" || fail "$1 is not stripped"
  grep -q 'gnu_debuglink' <<<"$header" || fail "$1 names no debug file"
}

for p in "${packages[@]}"; do
  dpkg-deb -x "${deb[$p]}" "$tmp/$p"
  listing=$(dpkg-deb -c "${deb[$p]}")
  awk '$2 != "root/root" {bad = 1} END {exit bad}' <<<"$listing" || fail "$p: files not owned by root"
  awk '$1 ~ /^d/ && $1 != "drwxr-xr-x" {bad = 1} END {exit bad}' <<<"$listing" || fail "$p: directories not 0755"
  awk '$1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" {bad = 1} END {exit bad}' <<<"$listing" ||
    fail "$p: data files are not 0644"
  field_is "$p" Version "$version"
  for f in copyright changelog.gz; do
    [ -f "$tmp/$p/usr/share/doc/$p/$f" ] || fail "$p: no /usr/share/doc/$p/$f"
  done
done

# zarvok: the tools, linked with the static library; nothing of the library.
field_is zarvok Multi-Arch foreign
field_is zarvok Section utils
depends_on zarvok libc6 libstdc++6 libnettle8 libtomlplusplus3
[[ ",$(field zarvok Depends | tr -d ' ')," != *,libzarvok* ]] || fail "zarvok depends on the library: $(field zarvok Depends)"
library_files='libzarvok|/usr/include/|pkgconfig|cmake/Zarvok|/man3/|python3'
! files_of zarvok | grep -qE "$library_files" ||
  fail "zarvok ships library files: $(files_of zarvok | grep -E "$library_files")"
# One completion file, and the other command's name a link to it.
completions=$(pkg-config --variable=completionsdir bash-completion)
[ -f "$tmp/zarvok$completions/zarvok" ] || fail "no completion in $completions"
[ "$(readlink "$tmp/zarvok$completions/zarvok-info")" = zarvok ] || fail "zarvok-info's completion is not a link"
[ "$(find "$tmp/zarvok" -path '*bash-completion*' -type f | wc -l)" -eq 1 ] || fail "more than one completion file"
for f in README.md.gz CHANGELOG.md.gz docs/format.md.gz docs/zarvok-info.md.gz examples/firmware/package-file; do
  [ -f "$tmp/zarvok/usr/share/doc/zarvok/$f" ] || fail "no /usr/share/doc/zarvok/$f"
done
dpkg-deb -c "${deb[zarvok]}" | awk '$6 ~ /^\.\/usr\/bin\/zarvok(-info)?$/ && $1 != "-rwxr-xr-x" {bad = 1} END {exit bad}' ||
  fail "packaged binaries are not 0755"
for bin in zarvok zarvok-info; do
  check_elf "$bin" "$tmp/zarvok/usr/bin/$bin"
done

# libzarvok1: the shared library and nothing else, its symbols file naming
# every symbol it exports.
field_is libzarvok1 Section libs
field_is libzarvok1 Multi-Arch same
depends_on libzarvok1 libc6 libstdc++6 libnettle8 libtomlplusplus3
files_are libzarvok1 "$libdir/libzarvok.so.$version
$libdir/libzarvok.so.1 -> libzarvok.so.$version
/usr/share/doc/libzarvok1/changelog.gz
/usr/share/doc/libzarvok1/copyright"
library=$tmp/libzarvok1$libdir/libzarvok.so.$version
readelf -d "$library" | grep -qF 'Library soname: [libzarvok.so.1]' || fail "libzarvok1: the soname is not libzarvok.so.1"
check_elf libzarvok.so.1 "$library"
exported=$(nm -D --defined-only "$library" | awk '{print $NF}' | LC_ALL=C sort)
! grep -qv '^zarvok_' <<<"$exported" || fail "libzarvok.so.1 exports more than zarvok_*: $(grep -v '^zarvok_' <<<"$exported")"
dpkg-deb --ctrl-tarfile "${deb[libzarvok1]}" | tar -xf - -C "$tmp" ./symbols ./shlibs ./triggers ||
  fail "libzarvok1 has no symbols, shlibs or triggers file"
head -n 1 "$tmp/symbols" | grep -qx 'libzarvok.so.1 libzarvok1 #MINVER#' || fail "libzarvok1's symbols file: $(head -n 1 "$tmp/symbols")"
listed=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$tmp/symbols" | LC_ALL=C sort)
if [ "$listed" != "$exported" ]; then
  diff <(echo "$exported") <(echo "$listed") >&2 || true
  fail "libzarvok1's symbols file does not list what libzarvok.so.1 exports"
fi
grep -q '^activate-noawait ldconfig$' "$tmp/triggers" || fail "libzarvok1 does not trigger ldconfig"

# libzarvok-dev: headers, the link and the static library, pkg-config and
# CMake package files, libzarvok(3).
field_is libzarvok-dev Section libdevel
field_is libzarvok-dev Multi-Arch same
depends_on libzarvok-dev "libzarvok1(=$version)" nettle-dev libtomlplusplus-dev
files_are libzarvok-dev "$libdir/cmake/Zarvok/ZarvokConfig.cmake
$libdir/cmake/Zarvok/ZarvokConfigVersion.cmake
$libdir/cmake/Zarvok/ZarvokTargets-none.cmake
$libdir/cmake/Zarvok/ZarvokTargets.cmake
$libdir/libzarvok.a
$libdir/libzarvok.so -> libzarvok.so.1
$libdir/pkgconfig/zarvok.pc
/usr/include/zarvok/version.h
/usr/include/zarvok/zarvok.h
/usr/include/zarvok/zarvok.hpp
/usr/share/doc/libzarvok-dev/changelog.gz
/usr/share/doc/libzarvok-dev/copyright
/usr/share/man/man3/libzarvok.3.gz"
! grep -qE '\.debug_' <<<"$(readelf -W -S "$tmp/libzarvok-dev$libdir/libzarvok.a")" ||
  fail "libzarvok.a keeps its debugging sections"

# python3-zarvok: the module, for every Python 3, over libzarvok1.
field_is python3-zarvok Section python
field_is python3-zarvok Architecture all
depends_on python3-zarvok libzarvok1 python3:any
files_are python3-zarvok "/usr/lib/python3/dist-packages/zarvok/__init__.py
/usr/share/doc/python3-zarvok/changelog.gz
/usr/share/doc/python3-zarvok/copyright"
echo "ok: fields, files and modes of the four packages; hardening and stripping of the tools and the library"

# --- installed ---------------------------------------------------------------
# The marker names the packages this check installed (its own and those
# they brought), left by a run that was killed before it purged; any other
# installed package of these is the user's.
marker=/var/lib/zarvok-check-deb.installed
# Purges what the marker names, then removes it; quietly, so that it may run
# on the way out. Fails, keeping the marker, when apt-get does.
purge_listed() {
  local p names=()
  [ -f "$marker" ] || return 0
  while IFS= read -r p; do
    if dpkg -s "$p" >/dev/null 2>&1; then names+=("$p"); fi
  done <"$marker"
  if [ ${#names[@]} -gt 0 ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq "${names[@]}" >"$tmp/apt.log" 2>&1 || return 1
  fi
  rm -f "$marker"
}
if [ -f "$marker" ]; then
  echo "note: purging the packages left by an interrupted run of this check: $(tr '\n' ' ' <"$marker")"
  purge_listed || fail "apt-get purge of the leftovers failed: $(tail -5 "$tmp/apt.log")"
fi
for p in "${packages[@]}"; do
  ! dpkg -s "$p" >/dev/null 2>&1 || fail "$p is installed already: not replaced by this check"
done
# What the install brings: the four packages, and any dependency not yet here.
DEBIAN_FRONTEND=noninteractive apt-get install -s -qq "${deb[@]}" >"$tmp/plan" 2>&1 ||
  fail "apt-get cannot install the packages: $(tail -5 "$tmp/plan")"
awk '$1 == "Inst" {print $2}' "$tmp/plan" >"$tmp/installing"
for p in "${packages[@]}"; do
  grep -qx "$p" "$tmp/installing" || fail "apt-get would not install $p: $(cat "$tmp/plan")"
done
# On the way out, whatever happened: a failed purge keeps the marker, so
# that the next run purges.
trap 'purge_listed || true; rm -rf "$tmp"' EXIT
cp "$tmp/installing" "$marker"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${deb[@]}" >"$tmp/apt.log" 2>&1 ||
  fail "apt-get install failed: $(tail -5 "$tmp/apt.log")"
for p in "${packages[@]}"; do
  [ "$(dpkg-query -W -f '${Version}' "$p")" = "$version" ] || fail "installed version of $p"
done

(cd "$tmp" && /usr/bin/zarvok -pack /usr/share/doc/zarvok/examples/firmware example.img >/dev/null) ||
  fail "installed zarvok cannot pack the installed example"
/usr/bin/zarvok-info --verify "$tmp/example.img" >/dev/null || fail "installed zarvok-info rejects the example"
[ "$(/usr/bin/zarvok-info --version | head -1)" = "zarvok-info (Zarvok) $version" ] || fail "installed --version"
if command -v man >/dev/null; then
  man -w zarvok-info >/dev/null 2>&1 || fail "man does not find zarvok-info(1)"
  man -w 3 libzarvok >/dev/null 2>&1 || fail "man does not find libzarvok(3)"
fi
# bash-completion loads each command's completion when it is first completed.
# shellcheck disable=SC2016 # expanded by the inner bash
bash -c 'source /usr/share/bash-completion/bash_completion &&
         __load_completion zarvok && __load_completion zarvok-info &&
         complete -p zarvok zarvok-info' >"$tmp/complete" 2>&1 ||
  fail "bash-completion does not load the completions: $(cat "$tmp/complete")"
echo "ok: installed; /usr/bin/zarvok -pack and zarvok-info --verify of the installed example; completion loads"

# The C example against libzarvok-dev as the system has it: no search path
# of this check's own, the library found by the dynamic linker's cache.
installed=(env -u PKG_CONFIG_PATH -u LD_LIBRARY_PATH -u ZARVOK_LIBRARY -u PYTHONPATH)
firmware=/usr/share/doc/zarvok/examples/firmware
system_library=$(readlink -f "$libdir/libzarvok.so.1")
[ "$("${installed[@]}" pkg-config --modversion zarvok)" = "$version" ] || fail "pkg-config --modversion zarvok"
# shellcheck disable=SC2046 # the flags are words
"${installed[@]}" cc -std=c99 -Wall -Wextra -pedantic -Werror -o "$tmp/list_image" "$source_dir/examples/c/list_image.c" \
  $("${installed[@]}" pkg-config --cflags --libs zarvok) || fail "the C example does not build with pkg-config"
linked=$("${installed[@]}" ldd "$tmp/list_image" | awk '$1 == "libzarvok.so.1" {print $3}')
{ [ -n "$linked" ] && [ "$(readlink -f "$linked")" = "$system_library" ]; } ||
  fail "the C example is not linked against $libdir/libzarvok.so.1: ${linked:-none}"
check_example_run "list_image (pkg-config)" "$firmware" "$tmp/example.img" "$version" "$tmp/boot.out" \
  "${installed[@]}" "$tmp/list_image"
"${installed[@]}" cmake -S "$source_dir/examples/cmake" -B "$tmp/cmake-build" \
  -DCMAKE_C_FLAGS="-Wall -Wextra -pedantic -Werror" >"$tmp/cmake.log" 2>&1 ||
  fail "examples/cmake does not configure: $(tail -5 "$tmp/cmake.log")"
cmake --build "$tmp/cmake-build" >"$tmp/cmake.log" 2>&1 || fail "examples/cmake does not build: $(tail -5 "$tmp/cmake.log")"
check_example_run "list_image (find_package)" "$firmware" "$tmp/example.img" "$version" "$tmp/boot.out" \
  "${installed[@]}" "$tmp/cmake-build/list_image"
echo "ok: examples/c/list_image.c built against libzarvok-dev (pkg-config, find_package) lists and extracts"

# The Python example with Debian's python3 in isolated mode (no PYTHON*
# variables, no user site, not the script's directory): python3-zarvok's
# module over libzarvok1's library, found by the module itself.
python=("${installed[@]}" /usr/bin/python3 -I -B)
loaded=$(python_loaded "${python[@]}") || fail "python3 cannot import zarvok"
[ "$loaded" = "/usr/lib/python3/dist-packages/zarvok/__init__.py
$system_library" ] || fail "python3 imports zarvok, or its library, from elsewhere: $loaded"
check_example_run list_image.py "$firmware" "$tmp/example.img" "$version" "$tmp/boot.out" \
  "${python[@]}" "$source_dir/examples/python/list_image.py"
echo "ok: examples/python/list_image.py with python3-zarvok lists and extracts"

# --- purged ------------------------------------------------------------------
purge_listed || fail "apt-get purge failed: $(tail -5 "$tmp/apt.log")"
for p in "${packages[@]}"; do
  ! dpkg -s "$p" >/dev/null 2>&1 || fail "$p still installed after purge"
done
while IFS= read -r f; do
  if [ -e "$f" ] || [ -L "$f" ]; then fail "$f is left after purge"; fi
done < <(for p in "${packages[@]}"; do files_of "$p" | sed 's/ -> .*//'; done)
# The directories that are the packages' own, byte-compiled modules included.
for d in /usr/include/zarvok "$libdir/cmake/Zarvok" /usr/lib/python3/dist-packages/zarvok "${packages[@]/#//usr/share/doc/}"; do
  [ ! -e "$d" ] || fail "$d is left after purge"
done
! ldconfig -p | grep -q libzarvok || fail "the dynamic linker's cache still has libzarvok after purge"
echo "ok: purged, nothing left"
