#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
# Runs the Python module's tests against a built libzarvok:
#   check-python.sh LIBRARY SOURCE_DIR BUILD_DIR
# Debian's own Python and pytest (python3-pytest), not one a user put first
# on PATH; exits 77 (skipped) when either is missing.
set -euo pipefail
library=$1 source_dir=$2 build_dir=$3
python=/usr/bin/python3
if [ ! -x "$python" ] || ! "$python" -c 'import pytest' 2>/dev/null; then
  echo "check-python: $python with pytest (package python3-pytest) is missing; skipped"
  exit 77
fi
cd "$source_dir"
# Nothing written into the source tree: no bytecode, no pytest cache.
export ZARVOK_LIBRARY=$library PYTHONPATH=$source_dir/python PYTHONDONTWRITEBYTECODE=1
export ZARVOK_TEST_INCLUDE=$source_dir/include:$build_dir/include
exec "$python" -m pytest -q -p no:cacheprovider python/tests
