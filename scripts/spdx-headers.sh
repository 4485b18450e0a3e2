#!/usr/bin/env bash
# Every source, script and build file starts with the licence and copyright
# lines (after a "#!" line):
#   SPDX-License-Identifier: Apache-2.0
#   Copyright 2026 The Zarvok authors
# in the file's own comment form.
#
#   scripts/spdx-headers.sh [SOURCE_DIR]         lists the files that lack them (exit 1)
#   scripts/spdx-headers.sh --add [SOURCE_DIR]   adds them where they are missing
#
# Files are the tracked ones (all files outside .git and build directories
# when SOURCE_DIR is no git checkout); documentation, data and the files
# whose format takes no comment are left out below. A new kind of file fails
# until it gets the lines or is left out here.
set -euo pipefail

add=0
if [ "${1:-}" = --add ]; then
  add=1
  shift
fi
src=$(cd "${1:-$(dirname "$0")/..}" && pwd)
cd "$src"

license_text="SPDX-License-Identifier: Apache-2.0"
copyright_text="Copyright 2026 The Zarvok authors"

list_files() {
  if git rev-parse --show-toplevel >/dev/null 2>&1 && [ "$(git rev-parse --show-toplevel)" = "$src" ]; then
    git ls-files
  else
    find . -path ./.git -prune -o -path './build*' -prune -o -path ./out -prune -o -type f -print | sed 's|^\./||'
  fi
}

# Documentation, licence texts, test data and example inputs; the Debian
# copyright and changelog templates, whose formats have no comment line.
skipped() {
  case $1 in
    *.md | LICENSE | .gitignore | .gitattributes) return 0 ;;
    examples/* | fuzz/corpus/* | tests/data/*) return 0 ;;
    packaging/debian/copyright.in | packaging/debian/changelog.in) return 0 ;;
  esac
  return 1
}

# The comment leader of a file, or nothing for a kind this script does not know.
leader() {
  case $1 in
    *.cpp | *.cc | *.h | *.hpp | *.h.in) echo "//" ;;
    *.sh | *.bash | *.cmake | *.cmake.in | CMakeLists.txt | */CMakeLists.txt | .ci/run | *.py) echo "#" ;;
    packaging/debian/lintian-overrides) echo "#" ;;
    *.[1-9].in | *.[1-9]) echo '.\"' ;;
    *) if head -c 2 "$1" | grep -q '^#!'; then echo "#"; fi ;;
  esac
}

has_lines() {
  local top
  top=$(head -n 6 "$1")
  grep -qF "$license_text" <<<"$top" && grep -qF "The Zarvok authors" <<<"$top"
}

missing=0
while IFS= read -r file; do
  [ -f "$file" ] || continue
  skipped "$file" && continue
  has_lines "$file" && continue
  lead=$(leader "$file")
  if [ $add -eq 0 ] || [ -z "$lead" ]; then
    why=""
    [ -n "$lead" ] || why=" (a kind of file this script does not know: add them by hand, or leave it out here)"
    echo "$file: no '$license_text' and '$copyright_text' lines$why"
    missing=1
    continue
  fi
  mode=$(stat -c %a "$file")
  {
    if head -n 1 "$file" | grep -q '^#!'; then
      head -n 1 "$file"
      printf '%s %s\n%s %s\n' "$lead" "$license_text" "$lead" "$copyright_text"
      tail -n +2 "$file"
    else
      printf '%s %s\n%s %s\n' "$lead" "$license_text" "$lead" "$copyright_text"
      cat "$file"
    fi
  } >"$file.spdx-tmp"
  mv "$file.spdx-tmp" "$file"
  chmod "$mode" "$file"
  echo "added: $file"
done < <(list_files)
exit $missing
