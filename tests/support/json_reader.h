// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A small, strict JSON reader for checking what the tools print: the whole of
// RFC 8259 (objects, arrays, strings with every escape, numbers, literals),
// integers kept exact up to 64 bits, and a refusal of anything else.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace zt {

class Json {
 public:
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };

  /// Parses a whole document (white space around it allowed). On failure
  /// returns null and puts the reason and byte position into *error.
  static Json Parse(const std::string& text, std::string* error);

  Type type() const { return type_; }
  bool IsNull() const { return type_ == Type::kNull; }
  bool Bool() const;
  /// Whether the number was written without fraction or exponent and fits in
  /// 64 bits (signed, or unsigned when positive).
  bool IsInteger() const { return type_ == Type::kNumber && integer_; }
  /// The integer value; fails the test when it is not one or does not fit.
  int64_t Int() const;
  uint64_t Uint() const;
  double Number() const;
  const std::string& Str() const;
  const std::vector<Json>& Array() const;
  size_t Size() const;
  const Json& operator[](size_t i) const;
  /// Member by key; fails the test and gives null when there is none.
  const Json& operator[](const std::string& key) const;
  bool Has(const std::string& key) const;
  /// The object's keys in document order.
  std::vector<std::string> Keys() const;

 private:
  friend class JsonParser;
  Type type_ = Type::kNull;
  bool bool_ = false;
  bool integer_ = false;
  bool negative_ = false;
  uint64_t magnitude_ = 0;
  double number_ = 0;
  std::string string_;
  std::vector<Json> array_;
  std::vector<std::pair<std::string, Json>> object_;
};

}  // namespace zt
