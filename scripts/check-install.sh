#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Checks what users get:
#   check-install.sh install BUILD_DIR VERSION SOURCE_DIR
#     installs into a temporary prefix, compares the file list, and packs and
#     checks the installed example with the installed binaries;
#   check-install.sh deb BUILD_DIR DEB_VERSION [shipped]
#     makes the Debian package with CPack and checks its metadata, file list
#     and packaged example, and with "shipped" (a hardened Release build) the
#     binaries' hardening (exits 77, skipped, without dpkg-deb);
#   check-install.sh lintian BUILD_DIR DEB_VERSION
#     makes the Debian package and fails on any lintian error or warning
#     (exits 77, skipped, without lintian).
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
version=$3
tmp=$(mktemp -d)
# Installing here rewrites the build's install manifest, which a user's own
# `cmake --install` left there for uninstalling: it is put back afterwards.
manifest=$build/install_manifest.txt
[ -f "$manifest" ] && cp -p "$manifest" "$tmp/manifest"
restore() {
  if [ -f "$tmp/manifest" ]; then cp -p "$tmp/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}
trap restore EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

# Compares two newline-separated lists, showing the difference.
same_list() {
  if [ "$1" != "$2" ]; then
    diff <(echo "$1") <(echo "$2") >&2 || true
    fail "$3"
  fi
}

# The regular files under a directory, relative to it, sorted.
files_under() {
  (cd "$1" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)
}

# Makes the Debian package into $tmp/pkg and prints its path.
make_deb() {
  cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 ||
    fail "cpack failed: $(tail -5 "$tmp/cpack.log")"
  local debs=("$tmp"/pkg/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
  echo "${debs[0]}"
}

# The first line of zarvok-info --version.
version_line() {
  "$1" --version | head -1
}

files="bin/zarvok
bin/zarvok-info
share/bash-completion/completions/zarvok
share/bash-completion/completions/zarvok-info
share/doc/zarvok/README.md.gz
share/doc/zarvok/changelog.gz
share/doc/zarvok/copyright
share/man/man1/zarvok-info.1.gz
share/man/man1/zarvok.1.gz"

case $mode in
  install)
    source_dir=$(cd "$4" && pwd)
    files=$(echo "$files"; files_under "$source_dir/examples/firmware" | sed 's|^|share/doc/zarvok/examples/firmware/|')
    prefix=$tmp/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    same_list "$(echo "$files" | LC_ALL=C sort)" "$(files_under "$prefix")" "installed files"
    for bin in zarvok zarvok-info; do
      [ -x "$prefix/bin/$bin" ] || fail "$bin is not executable"
    done
    [ "$(version_line "$prefix/bin/zarvok-info")" = "zarvok-info (Zarvok) $version" ] || fail "zarvok-info --version"
    # The example as the man page shows it: packed from where it is installed.
    (cd "$tmp" && "$prefix/bin/zarvok" -pack "$prefix/share/doc/zarvok/examples/firmware" example.img >/dev/null) ||
      fail "installed zarvok cannot pack the installed example"
    "$prefix/bin/zarvok-info" --verify "$tmp/example.img" >/dev/null || fail "installed zarvok-info rejects the example"
    for page in zarvok.1 zarvok-info.1; do
      gzip -dc "$prefix/share/man/man1/$page.gz" | cmp -s - "$build/man/$page" || fail "installed $page differs"
      gzip -dc "$prefix/share/man/man1/$page.gz" | grep "^\.TH " | grep -qF "\"Zarvok $version\"" ||
        fail "$page does not name version $version"
    done
    gzip -dc "$prefix/share/doc/zarvok/changelog.gz" | cmp -s - "$source_dir/CHANGELOG.md" || fail "changelog.gz"
    ;;
  deb)
    if ! command -v dpkg-deb >/dev/null; then
      echo "dpkg-deb is not installed: Debian package not checked"
      exit 77
    fi
    deb=$(make_deb)
    arch=$(dpkg --print-architecture)
    [ "$(basename "$deb")" = "zarvok_${version}_$arch.deb" ] || fail "package file name $(basename "$deb")"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = zarvok ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
    [ "$(field Architecture)" = "$arch" ] || fail "Architecture: $(field Architecture)"
    [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
    [[ "$(field Homepage)" =~ ^https:// ]] || fail "Homepage: $(field Homepage)"
    [[ "$(field Description)" == "pack, unpack and inspect firmware update images"$'\n'* ]] ||
      fail "Description: $(field Description)"
    depends=",$(field Depends | tr -d ' '),"
    for lib in libc6 libstdc++6; do
      [[ $depends == *",$lib,"* || $depends == *",$lib("* ]] || fail "Depends lacks $lib: $(field Depends)"
    done
    dpkg-deb -x "$deb" "$tmp/root"
    files=$(echo "$files"; echo share/doc/zarvok/changelog.Debian.gz; echo share/lintian/overrides/zarvok
            files_under "$tmp/root/usr/share/doc/zarvok/examples/firmware" |
              sed 's|^|share/doc/zarvok/examples/firmware/|')
    same_list "$(echo "$files" | sed 's|^|usr/|' | LC_ALL=C sort)" \
      "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)" "packaged files"
    [ -f "$tmp/root/usr/share/doc/zarvok/examples/firmware/package-file" ] || fail "no packaged example"
    dpkg-deb -c "$deb" | awk '$6 ~ /bin\/zarvok/ && $1 != "-rwxr-xr-x" {bad = 1} END {exit bad}' ||
      fail "packaged binaries are not 0755"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ && $6 !~ /bin\/zarvok/ && $1 != "-rw-r--r--" {bad = 1} END {exit bad}' ||
      fail "packaged data files are not 0644"
    gzip -dc "$tmp/root/usr/share/doc/zarvok/changelog.Debian.gz" | sed -n 1p | grep -qF "zarvok ($version) " ||
      fail "changelog.Debian.gz does not start with version $version"
    # Hardened and stripped as Debian's own packages are.
    if [ "${4:-}" = shipped ] && command -v readelf >/dev/null; then
      for bin in zarvok zarvok-info; do
        elf=$tmp/root/usr/bin/$bin
        # Read whole first: grep -q would close the pipe under pipefail.
        header=$(readelf -W -h -l -d -S "$elf")
        symbols=$(readelf -W --dyn-syms "$elf")
        grep -q 'Type:.*DYN' <<<"$header" || fail "$bin is not position-independent"
        grep -q 'BIND_NOW' <<<"$header" || fail "$bin is not linked with -z now"
        grep -q 'GNU_RELRO' <<<"$header" || fail "$bin has no RELRO segment"
        grep -q '__stack_chk_fail' <<<"$symbols" || fail "$bin has no stack protector"
        grep -q '__[a-z]*printf_chk' <<<"$symbols" || fail "$bin has no fortified calls"
        ! grep -qE '\.comment|\.note[[:space:]]|\.symtab' <<<"$header" || fail "$bin is not stripped"
      done
    fi
    [ "$(version_line "$tmp/root/usr/bin/zarvok-info")" = "zarvok-info (Zarvok) ${version%-*}" ] ||
      fail "packaged zarvok-info"
    (cd "$tmp" && "$tmp/root/usr/bin/zarvok" -pack "$tmp/root/usr/share/doc/zarvok/examples/firmware" ex.img \
      >/dev/null) || fail "packaged zarvok cannot pack the packaged example"
    ;;
  lintian)
    if ! command -v lintian >/dev/null; then
      echo "lintian is not installed: Debian package not checked"
      exit 77
    fi
    deb=$(make_deb)
    lintian --info --pedantic --fail-on error,warning "$deb" || fail "lintian reports errors or warnings"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
