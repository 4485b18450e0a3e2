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
# - the binary package's fields, file list, modes, hardening and stripping;
# - installed with apt-get, /usr/bin/zarvok packs the installed example,
#   /usr/bin/zarvok-info verifies the image, and bash-completion finds the
#   completion of both commands; then the package is purged and nothing of it
#   is left. This needs root, and changes the system only while it runs (a run
#   killed outright leaves a marker, and the next run purges its package).
set -euo pipefail

dir=$(cd "$1" && pwd)
fail() {
  echo "FAIL: $*" >&2
  exit 1
}

changes=("$dir"/zarvok_*.changes)
if [ ${#changes[@]} -ne 1 ] || [ ! -f "${changes[0]}" ]; then fail "expected one .changes in $dir"; fi
version=$(sed -n 's/^Version: //p' "${changes[0]}")
arch=$(dpkg --print-architecture)
deb=$dir/zarvok_${version}_$arch.deb
[ -f "$deb" ] || fail "no $(basename "$deb")"
grep -q "zarvok_$version.dsc" "${changes[0]}" || fail "the .changes names no source package"
grep -q "zarvok-dbgsym_${version}_$arch.deb" "${changes[0]}" || fail "the .changes names no -dbgsym package"

# --- lintian ---------------------------------------------------------------
lintian --info --pedantic --fail-on error,warning "${changes[0]}" || fail "lintian reports errors or warnings"
echo "ok: lintian reports no error or warning on $(basename "${changes[0]}")"

# --- contents ----------------------------------------------------------------
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = zarvok ] || fail "Package: $(field Package)"
[ "$(field Multi-Arch)" = foreign ] || fail "Multi-Arch: $(field Multi-Arch)"
[ "$(field Section)" = utils ] || fail "Section: $(field Section)"
depends=",$(field Depends | tr -d ' '),"
for lib in libc6 libstdc++6 libnettle8; do
  [[ $depends == *",$lib,"* || $depends == *",$lib("* ]] || fail "Depends lacks $lib: $(field Depends)"
done

tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
# A signal ends the script through its EXIT trap, which purges what it installed.
trap 'exit 130' INT TERM HUP
dpkg-deb -x "$deb" "$tmp/root"
listing=$(dpkg-deb -c "$deb")
# The tools alone: libzarvok and its development files are not shipped yet.
! grep -qE 'libzarvok|/usr/include/|pkgconfig|cmake/Zarvok' <<<"$listing" ||
  fail "the package ships library files: $(grep -E 'libzarvok|/usr/include/|pkgconfig|cmake/Zarvok' <<<"$listing")"
# One completion file, and the other command's name a link to it.
completions=$(pkg-config --variable=completionsdir bash-completion)
[ -f "$tmp/root$completions/zarvok" ] || fail "no completion in $completions"
[ "$(readlink "$tmp/root$completions/zarvok-info")" = zarvok ] || fail "zarvok-info's completion is not a link"
[ "$(find "$tmp/root" -path '*bash-completion*' -type f | wc -l)" -eq 1 ] || fail "more than one completion file"
for f in copyright changelog.gz README.md.gz CHANGELOG.md.gz docs/format.md.gz docs/zarvok-info.md.gz \
  examples/firmware/package-file; do
  [ -f "$tmp/root/usr/share/doc/zarvok/$f" ] || fail "no /usr/share/doc/zarvok/$f"
done
awk '$6 ~ /^\.\/usr\/bin\/zarvok(-info)?$/ && $1 != "-rwxr-xr-x" {bad = 1} END {exit bad}' <<<"$listing" ||
  fail "packaged binaries are not 0755"
awk '$1 ~ /^-/ && $6 !~ /^\.\/usr\/bin\// && $1 != "-rw-r--r--" {bad = 1} END {exit bad}' <<<"$listing" ||
  fail "packaged data files are not 0644"
awk '$2 != "root/root" {bad = 1} END {exit bad}' <<<"$listing" || fail "packaged files not owned by root"
# Hardened by dpkg-buildflags, stripped by dh_strip (the symbols are in -dbgsym).
for bin in zarvok zarvok-info; do
  elf=$tmp/root/usr/bin/$bin
  header=$(readelf -W -h -l -d -S "$elf")
  symbols=$(readelf -W --dyn-syms "$elf")
  grep -q 'Type:.*DYN' <<<"$header" || fail "$bin is not position-independent"
  grep -q 'BIND_NOW' <<<"$header" || fail "$bin is not linked with -z now"
  grep -q 'GNU_RELRO' <<<"$header" || fail "$bin has no RELRO segment"
  grep -q '__stack_chk_fail' <<<"$symbols" || fail "$bin has no stack protector"
  grep -q '__[a-z]*printf_chk' <<<"$symbols" || fail "$bin has no fortified calls"
  ! grep -qE '\.symtab|\.debug_' <<<"$header" || fail "$bin is not stripped"
  grep -q 'gnu_debuglink' <<<"$header" || fail "$bin names no debug file"
done
echo "ok: fields, files, modes, hardening and stripping of $(basename "$deb")"

# --- installed ---------------------------------------------------------------
# A marker says the installed package is this check's own, left by a run that
# was killed before it purged; any other installed zarvok is the user's.
marker=/var/lib/zarvok-check-deb.installed
if dpkg -s zarvok >/dev/null 2>&1; then
  [ -e "$marker" ] || fail "zarvok is installed already: not replaced by this check"
  echo "note: purging the zarvok package left by an interrupted run of this check"
  DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zarvok >"$tmp/apt.log" 2>&1 ||
    fail "apt-get purge of the leftover failed: $(tail -5 "$tmp/apt.log")"
fi
rm -f "$marker"
# On the way out, whatever happened: a failed purge keeps the marker, so
# that the next run purges; nothing here may change the script's status.
purge() {
  if dpkg -s zarvok >/dev/null 2>&1; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zarvok >/dev/null 2>&1 || return 0
  fi
  rm -f "$marker"
}
trap 'purge; rm -rf "$tmp"' EXIT
touch "$marker"
DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "$deb" >"$tmp/apt.log" 2>&1 ||
  fail "apt-get install failed: $(tail -5 "$tmp/apt.log")"
[ "$(dpkg-query -W -f '${Version}' zarvok)" = "$version" ] || fail "installed version"
(cd "$tmp" && /usr/bin/zarvok -pack /usr/share/doc/zarvok/examples/firmware example.img >/dev/null) ||
  fail "installed zarvok cannot pack the installed example"
/usr/bin/zarvok-info --verify "$tmp/example.img" >/dev/null || fail "installed zarvok-info rejects the example"
[ "$(/usr/bin/zarvok-info --version | head -1)" = "zarvok-info (Zarvok) $version" ] || fail "installed --version"
man -w zarvok-info >/dev/null 2>&1 || ! command -v man >/dev/null || fail "man does not find zarvok-info(1)"
# bash-completion loads each command's completion when it is first completed.
# shellcheck disable=SC2016 # expanded by the inner bash
bash -c 'source /usr/share/bash-completion/bash_completion &&
         __load_completion zarvok && __load_completion zarvok-info &&
         complete -p zarvok zarvok-info' >"$tmp/complete" 2>&1 ||
  fail "bash-completion does not load the completions: $(cat "$tmp/complete")"
echo "ok: installed; /usr/bin/zarvok -pack and zarvok-info --verify of the installed example; completion loads"

DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq zarvok >"$tmp/apt.log" 2>&1 ||
  fail "apt-get purge failed: $(tail -5 "$tmp/apt.log")"
! dpkg -s zarvok >/dev/null 2>&1 || fail "still installed after purge"
rm -f "$marker"
for f in /usr/bin/zarvok /usr/bin/zarvok-info /usr/share/doc/zarvok "$completions/zarvok" "$completions/zarvok-info"; do
  if [ -e "$f" ] || [ -L "$f" ]; then fail "$f is left after purge"; fi
done
echo "ok: purged, nothing left"
