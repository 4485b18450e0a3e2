// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The package list and the parameter file are read alike (ReadTextFile): a
// file that is missing, a directory, a FIFO or beyond 64 MiB is refused with
// the same fault and the same error line, its operation's name in it,
// before any of its text is looked at.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "capture.h"
#include "case_label.h"
#include "test_support.h"
#include "event_lines.h"
#include "lib/image_format.h"
#include "lib/input_files.h"

using namespace zarvok;

namespace {

using zt::operator<<;  // case rows print as their label

// One of the two text files: how it is read, and how its open failure ends
// (the parameter file's with a '!').
struct TextFile {
  const char* label;
  const char* op;
  const char* openEnd;
  // Reads path; the file's fault, and whether anything was taken from it.
  std::function<TextFileFault(zarvok::Events& events, const std::string& path, bool& took)> read;
};

const TextFile kTextFiles[] = {
    {.label = "PackageList",
     .op = "ParsePackageFile",
     .openEnd = "",
     .read =
         [](zarvok::Events& events, const std::string& path, bool& took) {
           std::vector<QVIMAGE_ITEM> items;
           const TextFileFault fault = ParsePackageFile(events, path, items).file;
           took = !items.empty();
           return fault;
         }},
    {.label = "ParameterFile",
     .op = "ParseParamFile",
     .openEnd = "!",
     .read =
         [](zarvok::Events& events, const std::string& path, bool& took) {
           QVIMAGE_HDR hdr;
           memset(&hdr, 0, sizeof hdr);
           std::vector<QVIMAGE_ITEM> items;
           std::vector<PARAM_PART_INFO> parts;
           const TextFileFault fault = ParseParamFile(events, hdr, path, items, parts).file;
           took = hdr.version != 0 || !parts.empty();
           return fault;
         }},
};

// A file that cannot be read as text: how it is laid out in dir (the path to
// read), the fault and the error line after "Error:<op> ".
struct Unreadable {
  const char* label;
  std::function<std::string(const zt::TempDir& dir)> arrange;
  TextFileFault fault;
  std::function<std::string(const std::string& path, const TextFile& file)> message;
};

const Unreadable kUnreadable[] = {
    {.label = "Missing",
     .arrange = [](const zt::TempDir& dir) { return dir / "no-such-file"; },
     .fault = TextFileFault::kOpenFailed,
     .message = [](const std::string& path,
                   const TextFile& file) { return "open file failed,err=2,file=" + path + file.openEnd; }},
    // A directory opens for reading but is no text: refused as unreadable,
    // not by whatever size the file system reports for it.
    {.label = "Directory",
     .arrange =
         [](const zt::TempDir& dir) {
           EXPECT_EQ(mkdir((dir / "a-directory").c_str(), 0755), 0);
           return dir / "a-directory";
         },
     .fault = TextFileFault::kOpenFailed,
     .message = [](const std::string& path,
                   const TextFile& file) { return "open file failed,err=21,file=" + path + file.openEnd; }},
    // A FIFO has no size to read by: refused for what it is, at once, also
    // while a writer holds it open (the test's own, made before the read).
    {.label = "Fifo",
     .arrange =
         [](const zt::TempDir& dir) {
           EXPECT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
           return dir / "fifo";
         },
     .fault = TextFileFault::kOpenFailed,
     .message = [](const std::string& path, const TextFile&) { return "not a regular file,file=" + path + "!"; }},
    {.label = "Above64MiB",
     .arrange =
         [](const zt::TempDir& dir) {
           zt::WriteFile(dir / "big", "FIRMWARE_VER:1.0\nmtdparts:\nboot boot.img\n");
           EXPECT_EQ(truncate((dir / "big").c_str(), 64LL * 1024 * 1024 + 1), 0);
           return dir / "big";
         },
     .fault = TextFileFault::kTooLarge,
     .message = [](const std::string&, const TextFile&) { return std::string("file is too large(size:67108865)!"); }},
};

class TextFileRead : public ::testing::TestWithParam<std::tuple<TextFile, Unreadable>> {};

TEST_P(TextFileRead, RefusedBeforeItsTextIsRead) {
  const TextFile& file = std::get<0>(GetParam());
  const Unreadable& c = std::get<1>(GetParam());
  zt::TempDir dir;
  const std::string path = c.arrange(dir);
  // A writer, so that no open of a FIFO could block.
  const int writer = open(path.c_str(), O_RDWR | O_NONBLOCK);
  bool took = true;
  TextFileFault fault = TextFileFault::kNone;
  zt::EventLines lines;
  fault = file.read(lines.events, path, took);
  const std::string out = lines.text;
  if (writer >= 0) close(writer);
  EXPECT_EQ(fault, c.fault);
  EXPECT_EQ(out, zt::ErrorLine(std::string("Error:<") + file.op + "> " + c.message(path, file)));
  EXPECT_FALSE(took);
}

INSTANTIATE_TEST_SUITE_P(Files, TextFileRead,
                         ::testing::Combine(::testing::ValuesIn(kTextFiles), ::testing::ValuesIn(kUnreadable)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).label) + "_" + std::get<1>(info.param).label;
                         });

}  // namespace
