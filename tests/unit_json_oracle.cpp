// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// What the end-to-end tests rely on in their JSON oracle beyond nlohmann-json
// itself: a repeated key is refused, integers stay exact to 64 bits, bytes
// that are not UTF-8 are refused, and a stream splits into its documents.
#include <gtest/gtest.h>

#include "case_label.h"
#include "json_oracle.h"

namespace {

using zt::operator<<;

TEST(JsonOracle, KeepsSixtyFourBitIntegersExact) {
  std::string error;
  zt::Json doc = zt::ParseJson("{\"a\": 18446744073709551615, \"b\": 9007199254740993, \"c\": -1}", &error);
  ASSERT_EQ(error, "");
  EXPECT_EQ(doc.at("a").get<uint64_t>(), 18446744073709551615ull);
  EXPECT_EQ(doc.at("b").get<uint64_t>(), 9007199254740993ull);
  EXPECT_EQ(doc.at("c").get<int64_t>(), -1);
}

struct RefusedCase {
  const char* label;
  const char* text;
};

class JsonOracleRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(JsonOracleRefuses, Document) {
  std::string error;
  zt::ParseJson(GetParam().text, &error);
  EXPECT_NE(error, "");
}

INSTANTIATE_TEST_SUITE_P(Malformed, JsonOracleRefuses,
                         ::testing::Values(RefusedCase{"RepeatedKey", "{\"a\": 1, \"a\": 2}"},
                                           RefusedCase{"RepeatedKeyInside", "{\"o\": [{\"k\": 1, \"k\": 1}]}"},
                                           RefusedCase{"LatinOneByte", "{\"s\": \"caf\xe9\"}"},
                                           RefusedCase{"TrailingComma", "{\"a\": 1,}"},
                                           RefusedCase{"TwoDocuments", "{} {}"}),
                         zt::ByLabel());

TEST(JsonOracle, SplitsAStreamIntoItsDocuments) {
  std::string error;
  std::vector<zt::Json> docs = zt::ParseJsonStream("{\n  \"a\": 1\n}\n{\n  \"a\": {\"b\": 2}\n}\n", &error);
  ASSERT_EQ(error, "");
  ASSERT_EQ(docs.size(), 2u);
  EXPECT_EQ(docs[1].at("a").at("b").get<int>(), 2);
}

}  // namespace
