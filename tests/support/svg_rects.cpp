// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "svg_rects.h"

#include <regex>

namespace zt {

std::vector<SvgRect> FlashRects(const std::string& svg, const std::string& cls) {
  std::vector<SvgRect> rects;
  // y before width, or (the overlap marks) after it.
  const std::regex re("<rect class=\"" + cls +
                      "\" x=\"([0-9.]+)\"(?: y=\"([0-9.]+)\" width=\"([0-9.]+)\"| width=\"([0-9.]+)\" y=\"([0-9.]+)\")"
                      " height=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), re); it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    const SvgRect r{std::stod(m[1]), std::stod(m[2].matched ? m[2] : m[5]), std::stod(m[3].matched ? m[3] : m[4]),
                    std::stod(m[6])};
    if (r.x < 400) rects.push_back(r);
  }
  return rects;
}

}  // namespace zt
