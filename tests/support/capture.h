// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Captures what the code under test prints on standard output, so that
// tests can compare error lines byte for byte.
#pragma once

#include <functional>
#include <string>

namespace zt {

/// Runs fn with standard output (the stdio stream and descriptor 1)
/// redirected, and returns every byte fn printed there.
std::string CaptureStdout(const std::function<void()>& fn);

}  // namespace zt
