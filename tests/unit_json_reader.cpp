// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The JSON reader the end-to-end tests trust as their oracle: it must take
// every well-formed document the tools could print, keep 64-bit integers
// exact, and refuse what other readers would refuse.
#include <gtest/gtest.h>

#include "json_reader.h"

namespace {

TEST(JsonReader, ReadsNestedDocumentWithExactIntegers) {
  std::string error;
  zt::Json doc = zt::Json::Parse(
      " {\"a\": [1, -2, 18446744073709551615, 4294967296, 1.5e3, true, false, null],"
      " \"s\": \"q\\\"b\\\\s\\/\\b\\f\\n\\r\\t\\u001b\\u00e9\\ud83d\\ude00\xc3\xa9\", \"o\": {}, \"e\": []}\n",
      &error);
  ASSERT_EQ(error, "");
  const zt::Json& a = doc["a"];
  ASSERT_EQ(a.Size(), 8u);
  EXPECT_EQ(a[0].Int(), 1);
  EXPECT_EQ(a[1].Int(), -2);
  EXPECT_EQ(a[2].Uint(), 18446744073709551615ull);
  EXPECT_EQ(a[3].Uint(), 4294967296ull);
  EXPECT_FALSE(a[4].IsInteger());
  EXPECT_EQ(a[4].Number(), 1500.0);
  EXPECT_TRUE(a[5].Bool());
  EXPECT_FALSE(a[6].Bool());
  EXPECT_TRUE(a[7].IsNull());
  EXPECT_EQ(doc["s"].Str(), "q\"b\\s/\b\f\n\r\t\x1b\xc3\xa9\xf0\x9f\x98\x80\xc3\xa9");
  EXPECT_EQ(doc["o"].Size(), 0u);
  EXPECT_EQ(doc["e"].Size(), 0u);
  EXPECT_EQ(doc.Keys(), (std::vector<std::string>{"a", "s", "o", "e"}));
}

class JsonReaderRefuses : public ::testing::TestWithParam<const char*> {};

TEST_P(JsonReaderRefuses, Document) {
  std::string error;
  zt::Json::Parse(GetParam(), &error);
  EXPECT_NE(error, "") << GetParam();
}

INSTANTIATE_TEST_SUITE_P(Malformed, JsonReaderRefuses,
                         ::testing::Values("", "{", "[1,]", "{\"a\":1,}", "{\"a\" 1}", "{a:1}", "[01]", "[1.]",
                                           "[-]", "[1e]", "\"raw\ttab\"", "\"bad \\x escape\"", "\"\\ud800\"",
                                           "\"\\udc00\"", "\"\xff\"", "\"\xc0\xaf\"", "\"\xed\xa0\x80\"",
                                           "[1] 2", "{\"a\":1,\"a\":2}", "nul", "[true false]", "'s'"));

}  // namespace
