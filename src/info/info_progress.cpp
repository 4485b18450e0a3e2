// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_progress.h"

namespace zarvok::info {

zarvok::term::ProgressLine& InfoProgress() {
  static zarvok::term::ProgressLine progress;
  return progress;
}

}  // namespace zarvok::info
