# shellcheck shell=bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# What the checks that install the build into a staging prefix share
# (check-install.sh, check-library.sh). Sourced after `set -euo pipefail`.

# staged_install_setup BUILD: a temporary directory in $tmp, removed on exit.
# Installing there rewrites the build's install manifest, which a user's own
# `cmake --install` left there for uninstalling: it is put back on exit too.
staged_install_setup() {
  tmp=$(mktemp -d)
  manifest=$1/install_manifest.txt
  if [ -f "$manifest" ]; then cp -p "$manifest" "$tmp/manifest"; fi
  trap staged_install_restore EXIT
}

staged_install_restore() {
  if [ -f "$tmp/manifest" ]; then cp -p "$tmp/manifest" "$manifest"; else rm -f "$manifest"; fi
  rm -rf "$tmp"
}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
