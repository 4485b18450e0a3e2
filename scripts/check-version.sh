#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# The version is written once, in project() of CMakeLists.txt; the texts that
# cannot take it from there are checked against it:
#   check-version.sh SOURCE_DIR VERSION
# - CHANGELOG.md starts with the entry "## VERSION ...";
# - debian/changelog starts with the entry "zarvok (VERSION) ..." (the
#   package is native: its version is the project's);
# - every package or archive name in README.md and docs/*.md (zarvok_V_...,
#   zarvok-V, zarvok-V-..., zarvok_V.dsc) names this version.
set -euo pipefail

src=$1
version=$2
status=0

top=$(grep -m1 '^## ' "$src/CHANGELOG.md" || true)
if [[ $top != "## $version "* && $top != "## $version" ]]; then
  echo "CHANGELOG.md: the first entry is '$top', not version $version"
  status=1
fi

top=$(head -n 1 "$src/debian/changelog")
if [[ $top != "zarvok ($version) "* ]]; then
  echo "debian/changelog: the first entry is '$top', not version $version"
  status=1
fi

for doc in "$src/README.md" "$src"/docs/*.md; do
  while IFS= read -r name; do
    case $name in
      "zarvok_${version}_" | "zarvok_$version" | "zarvok-$version" | "zarvok-$version-"*) ;;
      *)
        echo "${doc#"$src"/}: '$name' does not name version $version"
        status=1
        ;;
    esac
  done < <(grep -oE 'zarvok[_-][0-9]+(\.[0-9]+)+(-[0-9A-Za-z.+~]+)?_?' "$doc" || true)
done
exit $status
