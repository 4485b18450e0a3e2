// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's command line: options, modes, messages on standard error and
// the exit status.
#pragma once

namespace zarvok::info {

/// The zarvok-info command line; returns the exit status (InfoStatus).
int InfoMain(int argc, char** argv);

}  // namespace zarvok::info
