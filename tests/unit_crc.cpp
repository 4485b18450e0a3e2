#include <gtest/gtest.h>

#include <cstring>

#include "crc.h"

namespace {

uint_32 Crc(const char* text) { return CRC_32(reinterpret_cast<const uint_8*>(text), uint_32(strlen(text))); }

TEST(Crc32, CheckValues) {
  EXPECT_EQ(Crc("123456789"), 0x889A9615u);
  EXPECT_EQ(Crc("abc"), 0x3A06543Eu);
  EXPECT_EQ(Crc("12345"), 0x3FB935C5u);
  EXPECT_EQ(Crc(""), 0u);
}

}  // namespace
