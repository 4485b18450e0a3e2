// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The -pack command: from the package list and the parameter file to the
// finished image.
#pragma once

/// The -pack command: argv[2] source directory, argv[3] image, argv[4]
/// optional package list. 0 on success, a negative status otherwise.
int PackImage(int argc, char** argv);
