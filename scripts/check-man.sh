#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Renders each man page given with every groff warning turned on, through
# man(1) when it is there, and checks it with `mandoc -Tlint` (every level,
# style included) when mandoc is there; any message fails. Exits 77 (skipped)
# without groff.
set -euo pipefail

if ! command -v groff >/dev/null; then
  echo "groff is not installed: man pages not checked"
  exit 77
fi

status=0
for page in "$@"; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || status=1
  if command -v man >/dev/null; then
    from_man=$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$page" 2>&1 >/dev/null) || status=1
    [ -z "$from_man" ] || warnings+=$'\n'$from_man
  fi
  if command -v mandoc >/dev/null; then
    from_mandoc=$(mandoc -Tlint -Wstyle "$page" 2>&1) || status=1
    [ -z "$from_mandoc" ] || warnings+=$'\n'$from_mandoc
  fi
  if [ -n "$warnings" ]; then
    printf '%s:\n%s\n' "$page" "$warnings"
    status=1
  fi
done
exit $status
