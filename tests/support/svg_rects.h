// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The rectangles of zarvok-info's flash picture, read back from its SVG text
// for the tests that check what it draws and where.
#pragma once

#include <string>
#include <vector>

namespace zt {

struct SvgRect {
  double x, y, w, h;
};

/// The rectangles of a class in the flash column, as the picture gives them
/// (the legend's swatches, at the right, left out).
std::vector<SvgRect> FlashRects(const std::string& svg, const std::string& cls);

}  // namespace zt
