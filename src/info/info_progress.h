// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's progress line: drawn on standard error while an image is
// verified or summed and while an item is extracted, when standard error is
// a terminal.
#pragma once

#include "progress_line.h"

namespace zarvok::info {

/// The program's one progress line.
zarvok::term::ProgressLine& InfoProgress();

}  // namespace zarvok::info
