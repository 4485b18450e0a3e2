// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// What both programs do about a signal that ends them: remove every aside
// file of the library's calls first (the image being packed, the items being
// unpacked, the output being extracted), then end as the signal would have,
// so that the exit status still tells it.
#pragma once

namespace zarvok::term {

/// Takes every signal whose default action ends the process, except SIGKILL
/// and SIGSTOP (nothing catches them) and SIGPIPE (held back by the library
/// while an aside file exists instead), each only while it has that default
/// action: one the caller ignores (nohup) or handles stays its own. Then
/// asks the library for its list of aside files. Call it first in main,
/// before any thread starts.
void CleanUpOnSignals();

}  // namespace zarvok::term
