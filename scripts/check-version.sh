#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# The version is written once, in project() of CMakeLists.txt; the texts that
# cannot take it from there are checked against it:
#   check-version.sh SOURCE_DIR VERSION DEBIAN_REVISION
# - CHANGELOG.md starts with the entry "## VERSION ...";
# - every package or archive name in README.md (zarvok_V-R_..., zarvok-V)
#   names this version.
set -euo pipefail

src=$1
version=$2
revision=$3
status=0

top=$(grep -m1 '^## ' "$src/CHANGELOG.md" || true)
if [[ $top != "## $version "* && $top != "## $version" ]]; then
  echo "CHANGELOG.md: the first entry is '$top', not version $version"
  status=1
fi

while IFS= read -r name; do
  case $name in
    "zarvok_$version-${revision}_" | "zarvok-$version") ;;
    *)
      echo "README.md: '$name' does not name version $version (package $version-$revision)"
      status=1
      ;;
  esac
done < <(grep -oE 'zarvok[_-][0-9]+(\.[0-9]+)+(-[0-9A-Za-z.+~]+)?_?' "$src/README.md" || true)
exit $status
