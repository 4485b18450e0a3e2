// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "json_reader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <cstdlib>
#include <stdexcept>

namespace zt {

// Reads JSON strictly by recursive descent and gives tests checked access to the result.
// Json::Parse hands the text to a JsonParser, whose methods move one shared cursor, pos_, forward
// only, so a parser serves for a single document. A syntax error is thrown by Fail() and turned
// into a message in Parse. The typed accessors report a wrong type as a non-fatal GoogleTest
// failure and still return a value, so the test runs on.
class JsonParser {
 public:
  explicit JsonParser(const std::string& text) : s_(text) {}

  Json Document() {
    Json value = Value(0);
    Space();
    // Value() stops right after the value, so this is what refuses input such as "1 2".
    if (pos_ != s_.size()) Fail("trailing characters");
    return value;
  }

 private:
  // The offset is where the cursor stands, which may be just past the offending byte. Being
  // noreturn lets Value() end in a call to it without a return.
  [[noreturn]] void Fail(const std::string& why) { throw std::runtime_error(why + " at byte " + std::to_string(pos_)); }

  void Space() {
    while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t' || s_[pos_] == '\n' || s_[pos_] == '\r')) ++pos_;
  }

  bool Take(char c) {
    if (pos_ < s_.size() && s_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  void Expect(char c) {
    if (!Take(c)) Fail(std::string("expected '") + c + "'");
  }

  Json Value(int depth) {
    // Bounds the recursion, and so the stack use. The outermost value has depth 0, so depth 100 is
    // still accepted.
    if (depth > 100) Fail("nested too deep");
    Space();
    if (pos_ >= s_.size()) Fail("unexpected end");
    Json v;
    char c = s_[pos_];
    if (c == '{') {
      ++pos_;
      v.type_ = Json::Type::kObject;
      Space();
      if (Take('}')) return v;
      for (;;) {
        Space();
        if (pos_ >= s_.size() || s_[pos_] != '"') Fail("expected a key");
        // The key is decoded before the comparison, so two spellings of one key, plain and
        // escaped, count as duplicates.
        std::string key = String();
        for (const auto& member : v.object_)
          if (member.first == key) Fail("duplicate key " + key);
        Space();
        Expect(':');
        // Appending keeps the members in document order, which Keys() relies on.
        v.object_.emplace_back(key, Value(depth + 1));
        Space();
        if (Take('}')) return v;
        // After a comma the loop insists on a key, so {"a":1,} is refused. In arrays Value()
        // refuses the ']' after a comma.
        Expect(',');
      }
    }
    if (c == '[') {
      ++pos_;
      v.type_ = Json::Type::kArray;
      Space();
      if (Take(']')) return v;
      for (;;) {
        v.array_.push_back(Value(depth + 1));
        Space();
        if (Take(']')) return v;
        Expect(',');
      }
    }
    if (c == '"') {
      v.type_ = Json::Type::kString;
      v.string_ = String();
      return v;
    }
    if (Literal("true")) {
      v.type_ = Json::Type::kBool;
      v.bool_ = true;
      return v;
    }
    if (Literal("false")) {
      v.type_ = Json::Type::kBool;
      return v;
    }
    // The default-constructed value stands for null, so nothing needs setting.
    if (Literal("null")) return v;
    if (c == '-' || (c >= '0' && c <= '9')) return Number();
    Fail("unexpected character");
  }

  bool Literal(const char* word) {
    size_t n = strlen(word);
    // compare() clamps to the remaining text, so a cut-off word simply does not match. What
    // follows the word is left to the caller: "truex" matches here and fails on the 'x'.
    if (s_.compare(pos_, n, word) != 0) return false;
    pos_ += n;
    return true;
  }

  bool Digit() const { return pos_ < s_.size() && s_[pos_] >= '0' && s_[pos_] <= '9'; }

  Json Number() {
    size_t start = pos_;
    Json v;
    v.type_ = Json::Type::kNumber;
    v.negative_ = Take('-');
    if (!Digit()) Fail("expected a digit");
    // A leading zero must stand alone before any fraction or exponent: 0.5 passes, 01 does not.
    if (s_[pos_] == '0') {
      ++pos_;
      if (Digit()) Fail("leading zero");
    }
    bool fits = true;
    while (Digit()) {
      uint64_t d = uint64_t(s_[pos_++] - '0');
      // Tests before multiplying, as the product may wrap. 18446744073709551615 still fits; with a
      // last digit of 6 the limit drops by one and fits turns false for good.
      if (v.magnitude_ > (UINT64_MAX - d) / 10) fits = false;
      v.magnitude_ = v.magnitude_ * 10 + d;
    }
    bool fraction = false;
    if (Take('.')) {
      if (!Digit()) Fail("expected a digit after '.'");
      while (Digit()) ++pos_;
      fraction = true;
    }
    if (Take('e') || Take('E')) {
      if (!Take('+')) Take('-');
      if (!Digit()) Fail("expected an exponent");
      while (Digit()) ++pos_;
      fraction = true;
    }
    // Integer here means written without fraction or exponent, so 1.0 and 1e3 do not count. The
    // extra 1 admits -9223372036854775808.
    v.integer_ = !fraction && fits && (!v.negative_ || v.magnitude_ <= uint64_t(INT64_MAX) + 1);
    v.number_ = strtod(s_.substr(start, pos_ - start).c_str(), nullptr);
    return v;
  }

  unsigned Hex4() {
    if (pos_ + 4 > s_.size()) Fail("short \\u escape");
    unsigned v = 0;
    for (int i = 0; i < 4; ++i) {
      char c = s_[pos_++];
      v <<= 4;
      if (c >= '0' && c <= '9') v |= unsigned(c - '0');
      else if (c >= 'a' && c <= 'f') v |= unsigned(c - 'a' + 10);
      else if (c >= 'A' && c <= 'F') v |= unsigned(c - 'A' + 10);
      else Fail("bad \\u escape");
    }
    return v;
  }

  // Expects a code point with surrogates already joined or refused. 0xE9 becomes the bytes C3 A9.
  static void PutUtf8(std::string& out, unsigned cp) {
    if (cp < 0x80) {
      out += char(cp);
    } else if (cp < 0x800) {
      out += char(0xC0 | cp >> 6);
      out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += char(0xE0 | cp >> 12);
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    } else {
      out += char(0xF0 | cp >> 18);
      out += char(0x80 | (cp >> 12 & 0x3F));
      out += char(0x80 | (cp >> 6 & 0x3F));
      out += char(0x80 | (cp & 0x3F));
    }
  }

  // Raw bytes must be well-formed UTF-8: a writer that passes invalid bytes
  // through produces a document other readers refuse.
  void RawUtf8(std::string& out) {
    unsigned char c0 = static_cast<unsigned char>(s_[pos_]);
    // The lead byte sets the length. Continuation bytes, C0, C1 and anything above F4 cannot start
    // a sequence and give 0.
    size_t n = c0 < 0x80 ? 1 : c0 >= 0xC2 && c0 <= 0xDF ? 2 : c0 >= 0xE0 && c0 <= 0xEF ? 3 : c0 >= 0xF0 && c0 <= 0xF4 ? 4 : 0;
    if (n == 0 || pos_ + n > s_.size()) Fail("invalid UTF-8");
    // Strips the length bits from the lead byte: the mask is 0x1F, 0x0F or 0x07 for 2, 3 or 4
    // bytes.
    unsigned cp = n == 1 ? c0 : c0 & (0x7F >> n);
    for (size_t k = 1; k < n; ++k) {
      unsigned char c = static_cast<unsigned char>(s_[pos_ + k]);
      if ((c & 0xC0) != 0x80) Fail("invalid UTF-8");
      cp = cp << 6 | (c & 0x3F);
    }
    static const unsigned kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    // The minimum per length refuses overlong forms: E0 80 AF decodes to 0x2F, below the 0x800
    // that three bytes require.
    if (cp < kMin[n] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) Fail("invalid UTF-8");
    out.append(s_, pos_, n);
    pos_ += n;
  }

  std::string String() {
    Expect('"');
    std::string out;
    for (;;) {
      if (pos_ >= s_.size()) Fail("unterminated string");
      char c = s_[pos_];
      if (c == '"') {
        ++pos_;
        return out;
      }
      if (static_cast<unsigned char>(c) < 0x20) Fail("control character in string");
      if (c != '\\') {
        RawUtf8(out);
        continue;
      }
      ++pos_;
      if (pos_ >= s_.size()) Fail("unterminated escape");
      char e = s_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned cp = Hex4();
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (!Take('\\') || !Take('u')) Fail("lone high surrogate");
            unsigned lo = Hex4();
            if (lo < 0xDC00 || lo > 0xDFFF) Fail("bad low surrogate");
            // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600.
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            Fail("lone low surrogate");
          }
          PutUtf8(out, cp);
          break;
        }
        default:
          Fail("bad escape");
      }
    }
  }

  // Held by reference, so the text must outlive the parser, as it does in Json::Parse.
  const std::string& s_;
  size_t pos_ = 0;
};

Json Json::Parse(const std::string& text, std::string* error) {
  try {
    JsonParser parser(text);
    Json doc = parser.Document();
    if (error) error->clear();
    return doc;
  } catch (const std::runtime_error& e) {
    if (error) *error = e.what();
    // A failed parse returns the same value as the document "null"; only the error text tells them
    // apart.
    return Json();
  }
}

namespace {
const Json& NullJson() {
  // Static, so the reference returned for a missing element stays valid and a chained lookup can
  // go on.
  static const Json kNull;
  return kNull;
}
}  // namespace

bool Json::Bool() const {
  EXPECT_EQ(type_, Type::kBool);
  return bool_;
}

int64_t Json::Int() const {
  EXPECT_TRUE(IsInteger()) << "not an integer";
  EXPECT_TRUE(negative_ || magnitude_ <= uint64_t(INT64_MAX)) << "does not fit in int64";
  // Negating in unsigned arithmetic avoids signed overflow for a magnitude of 2^63, which becomes
  // INT64_MIN.
  return negative_ ? int64_t(0 - magnitude_) : int64_t(magnitude_);
}

uint64_t Json::Uint() const {
  // Accepts -0, whose magnitude is 0.
  EXPECT_TRUE(IsInteger() && (!negative_ || magnitude_ == 0)) << "not an unsigned integer";
  return magnitude_;
}

double Json::Number() const {
  EXPECT_EQ(type_, Type::kNumber);
  return number_;
}

const std::string& Json::Str() const {
  EXPECT_EQ(type_, Type::kString);
  return string_;
}

const std::vector<Json>& Json::Array() const {
  EXPECT_EQ(type_, Type::kArray);
  return array_;
}

size_t Json::Size() const { return type_ == Type::kObject ? object_.size() : array_.size(); }

const Json& Json::operator[](size_t i) const {
  EXPECT_EQ(type_, Type::kArray);
  if (i < array_.size()) return array_[i];
  ADD_FAILURE() << "no element " << i;
  return NullJson();
}

const Json& Json::operator[](const std::string& key) const {
  EXPECT_EQ(type_, Type::kObject);
  for (const auto& member : object_)
    if (member.first == key) return member.second;
  ADD_FAILURE() << "no member " << key;
  return NullJson();
}

// Records no failure, unlike operator[], so a test can use it to check that a key is absent.
bool Json::Has(const std::string& key) const {
  for (const auto& member : object_)
    if (member.first == key) return true;
  return false;
}

std::vector<std::string> Json::Keys() const {
  std::vector<std::string> keys;
  for (const auto& member : object_) keys.push_back(member.first);
  return keys;
}

}  // namespace zt
