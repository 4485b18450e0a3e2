#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Checks that a shared libzarvok exports the C API and nothing else:
#   check-exports.sh LIBRARY
# every dynamic symbol it defines starts with zarvok_, and zarvok_open is
# among them (an empty list would pass the first check); and they are the
# symbols debian/libzarvok1.symbols lists, so that a symbol added or removed
# shows here and not only when the Debian package is built.
set -euo pipefail

symbols=$(nm -D --defined-only "$1" | awk '{print $NF}' | LC_ALL=C sort)
others=$(echo "$symbols" | grep -v '^zarvok_' || true)
if [ -n "$others" ]; then
  echo "FAIL: $1 exports symbols beyond the C API:" >&2
  echo "$others" >&2
  exit 1
fi
echo "$symbols" | grep -qx zarvok_open || { echo "FAIL: $1 does not export zarvok_open" >&2; exit 1; }
debian_symbols=$(dirname "$0")/../debian/libzarvok1.symbols
listed=$(sed -n 's/^ \([^@ ]*\)@Base .*/\1/p' "$debian_symbols" | LC_ALL=C sort)
if [ "$listed" != "$symbols" ]; then
  echo "FAIL: $1 does not export what debian/libzarvok1.symbols lists (< exported, > listed):" >&2
  diff <(echo "$symbols") <(echo "$listed") >&2 || true
  echo "A new symbol goes into the file with the version that first ships it." >&2
  exit 1
fi
echo "ok: $(echo "$symbols" | wc -l) symbols, all zarvok_*, as debian/libzarvok1.symbols lists them"
