// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Rows of parameterised tests are named and printed by their label, so that
// test names (ctest's included) and failure messages say what is tested and
// never show a byte dump. A test file brings the printer in with
// `using zt::operator<<;` beside its case structs (GoogleTest finds it there)
// and names its rows with zt::ByLabel().
#pragma once

#include <ostream>
#include <string>

namespace zt {

/// Prints any case struct by its `label` member.
template <typename Case>
auto operator<<(std::ostream& os, const Case& row) -> decltype(os << row.label) {
  return os << row.label;
}

/// A name generator for INSTANTIATE_TEST_SUITE_P: the row's label.
struct ByLabel {
  template <typename ParamInfo>
  std::string operator()(const ParamInfo& info) const {
    return std::string(info.param.label);
  }
};

}  // namespace zt
