// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The independent reader the tests trust for what the tools print as JSON:
// nlohmann-json, strict about the document (RFC 8259, well-formed UTF-8,
// integers exact up to 64 bits), and refusing an object that repeats a key,
// which nlohmann-json itself would let pass with the last value winning.
#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zt {

/// Keys in document order, so that tests can compare them.
using Json = nlohmann::ordered_json;

/// Parses one whole document. On failure returns a discarded value and puts
/// the reason into *error; on success *error is empty.
Json ParseJson(const std::string& text, std::string* error);

/// Parses a stream of documents separated by white space (one per image).
std::vector<Json> ParseJsonStream(const std::string& text, std::string* error);

}  // namespace zt
