#!/usr/bin/env bash
# Checks what users get:
#   check-install.sh install BUILD_DIR VERSION SOURCE_DIR
#     installs into a temporary prefix, compares the file list, and packs and
#     checks the bundled example with the installed binaries;
#   check-install.sh deb BUILD_DIR VERSION
#     makes the Debian package with CPack and checks its metadata and file
#     list (exits 77, skipped, without dpkg-deb).
set -euo pipefail

mode=$1
build=$(cd "$2" && pwd)
version=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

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

files="bin/zarvok
bin/zarvok-info
share/bash-completion/completions/zarvok
share/bash-completion/completions/zarvok-info
share/man/man1/zarvok-info.1
share/man/man1/zarvok.1"

case $mode in
  install)
    source_dir=$(cd "$4" && pwd)
    prefix=$tmp/prefix
    cmake --install "$build" --prefix "$prefix" >/dev/null
    same_list "$files" "$(cd "$prefix" && find . -type f | sed 's|^\./||' | LC_ALL=C sort)" "installed files"
    for bin in zarvok zarvok-info; do
      [ -x "$prefix/bin/$bin" ] || fail "$bin is not executable"
    done
    [ "$("$prefix/bin/zarvok-info" --version | sed -n 1p)" = "zarvok-info (Zarvok) $version" ] || fail "zarvok-info --version"
    (cd "$tmp" && "$prefix/bin/zarvok" -pack "$source_dir/examples/firmware" example.img >/dev/null) ||
      fail "installed zarvok cannot pack the example"
    "$prefix/bin/zarvok-info" --verify "$tmp/example.img" >/dev/null || fail "installed zarvok-info rejects the example"
    for page in zarvok.1 zarvok-info.1; do
      cmp -s "$build/man/$page" "$prefix/share/man/man1/$page" || fail "installed $page differs"
      sed -n 1p "$prefix/share/man/man1/$page" | grep -qF "\"Zarvok $version\"" || fail "$page does not name version $version"
    done
    ;;
  deb)
    if ! command -v dpkg-deb >/dev/null; then
      echo "dpkg-deb is not installed: Debian package not checked"
      exit 77
    fi
    cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg" >/dev/null 2>&1 ||
      fail "cpack failed: $(cpack -G DEB --config "$build/CPackConfig.cmake" -B "$tmp/pkg2" 2>&1 | tail -5)"
    debs=("$tmp"/pkg/*.deb)
    [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb, got: ${debs[*]}"
    deb=${debs[0]}
    [ "$(basename "$deb")" = "zarvok_${version}_$(dpkg --print-architecture).deb" ] || fail "package file name $(basename "$deb")"
    field() { dpkg-deb -f "$deb" "$1"; }
    [ "$(field Package)" = zarvok ] || fail "Package: $(field Package)"
    [ "$(field Version)" = "$version" ] || fail "Version: $(field Version)"
    [ "$(field Section)" = utils ] || fail "Section: $(field Section)"
    [ "$(field Architecture)" = "$(dpkg --print-architecture)" ] || fail "Architecture: $(field Architecture)"
    [[ "$(field Maintainer)" =~ ^[^\<]+\ \<[^@\>]+@[^\>]+\>$ ]] || fail "Maintainer: $(field Maintainer)"
    [[ "$(field Description)" == "pack, unpack and inspect firmware update images"$'\n'* ]] ||
      fail "Description: $(field Description)"
    depends=",$(field Depends | tr -d ' '),"
    for lib in libc6 libstdc++6; do
      [[ $depends == *",$lib,"* || $depends == *",$lib("* ]] || fail "Depends lacks $lib: $(field Depends)"
    done
    same_list "$(echo "$files" | sed 's|^|usr/|')" \
      "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed 's|^\./||' | LC_ALL=C sort)" "packaged files"
    dpkg-deb -c "$deb" | awk '$6 ~ /bin\/zarvok/ && $1 != "-rwxr-xr-x" {bad = 1} END {exit bad}' ||
      fail "packaged binaries are not 0755"
    dpkg-deb -x "$deb" "$tmp/root"
    [ "$("$tmp/root/usr/bin/zarvok-info" --version | sed -n 1p)" = "zarvok-info (Zarvok) $version" ] || fail "packaged zarvok-info"
    ;;
  *)
    fail "unknown mode $mode"
    ;;
esac
echo "ok: $mode"
