// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The one way a console line repeats text from a package list, a parameter
// file or an image: control bytes escaped, long texts cut, printable text
// unchanged; a directory the user named is shown as given.
#include <gtest/gtest.h>

#include <string>

#include "zarvok/console.h"

using namespace zarvok;
using namespace zarvok::cli;

namespace {

TEST(EchoText, EscapesControlBytesAndCutsLongTexts) {
  EXPECT_EQ(EchoText("boot  Image/boot.img\t~"), "boot  Image/boot.img\t~");
  EXPECT_EQ(EchoText("a\x1b[2J\r\x7f"), "a\\x1B[2J\\x0D\\x7F");
  EXPECT_EQ(EchoText(std::string(128, 'x')), std::string(128, 'x'));
  EXPECT_EQ(EchoText(std::string(129, 'x')), std::string(128, 'x') + "...");
  // Never inside a UTF-8 character: "é" would stand at bytes 127 and 128.
  EXPECT_EQ(EchoText(std::string(127, 'x') + "\xc3\xa9" + "y"), std::string(127, 'x') + "...");
  // C1 controls, raw or in UTF-8, and bytes that are not UTF-8, as zarvok-info
  // shows them; UTF-8 text passes.
  EXPECT_EQ(EchoText("\x9b" "2J\xc2\x9b" "2J\xe9"), "\\x9B2J\\xC2\\x9B2J\\xE9");
  EXPECT_EQ(EchoText("caf\xc3\xa9"), "caf\xc3\xa9");
  // Cut first, then escaped: the mark follows the escapes of the kept bytes.
  EXPECT_EQ(EchoText(std::string(127, 'x') + "\x9b" + "y"), std::string(127, 'x') + "\\x9B...");
}

// The library's escaping as a C caller gets it: snprintf's contract, the
// tab by the flag, zero bytes escaped like any control.
TEST(EscapeTextApi, CutsToTheBufferAndTellsTheWholeLength) {
  const std::string text("a\tb\x1b\0c", 6);
  char out[32];
  EXPECT_EQ(zarvok_escape_text(text.data(), text.size(), ZARVOK_ESCAPE_KEEP_TAB, out, sizeof out), 12u);
  EXPECT_STREQ(out, "a\tb\\x1B\\x00c");
  EXPECT_EQ(zarvok_escape_text(text.data(), text.size(), 0, out, sizeof out), 15u);
  EXPECT_STREQ(out, "a\\x09b\\x1B\\x00c");
  EXPECT_EQ(zarvok_escape_text(text.data(), text.size(), 0, out, 5), 15u);
  EXPECT_STREQ(out, "a\\x0");
  out[0] = 'z';
  EXPECT_EQ(zarvok_escape_text(text.data(), text.size(), 0, out, 0), 15u);
  EXPECT_EQ(out[0], 'z');
}

TEST(EchoPath, EchoesOnlyThePartThatCameFromAFile) {
  const std::string strDir = "/tmp/" + std::string(150, 'd') + "\x01/";
  EXPECT_EQ(EchoPath(strDir + "e\x1b.bin", strDir.size()), strDir + "e\\x1B.bin");
  EXPECT_EQ(EchoPath(strDir + "parameter", std::string::npos), strDir + "parameter");
  EXPECT_EQ(EchoPath("", 0), "");
}

}  // namespace
