// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A FILE* that closes itself on every path.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(FILE* fp) const { fclose(fp); }
};
using FilePtr = std::unique_ptr<FILE, FileCloser>;

/// Closes the file held by fp and reports whether everything buffered for it
/// reached the file: a write error can first show at the close.
inline bool CloseChecked(FilePtr& fp) { return fclose(fp.release()) == 0; }
