// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// How -unpack copies a large item's content when the copy cannot complete:
// a short image is told from a failing output, and what was written stays.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "lib/crc/crc.h"
#include "lib/image_format.h"
#include "test_support.h"

using namespace zarvok;

namespace {

constexpr size_t kItemBytes = (size_t(3) << 20) + 100;

// A packed image with the parameter item and one item "big" of kItemBytes
// random bytes in big.bin; the item record is index 1.
class UnpackCopy : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string src = dir_ / "fw";
    zt::WriteFile(src + "/parameter.txt", zt::ReadFile(std::string(ZARVOK_EXAMPLES) + "/firmware/parameter.txt"));
    zt::WriteFile(src + "/big.bin", zt::RandomBytes(kItemBytes, 5));
    zt::WriteFile(src + "/package-file", "parameter parameter.txt\nbig big.bin\n");
    ASSERT_EQ(zt::Zarvok({"-pack", src, image_}).status, 0);
  }

  // Rewrites the size of item 1 and the trailer so that the image verifies.
  void SetItemSizeField(uint64_t size) {
    std::string bytes = zt::ReadFile(image_);
    bytes.resize(bytes.size() - 4);
    uint_8* record = reinterpret_cast<uint_8*>(&bytes[kHeaderDiskSize + kItemDiskSize]);
    QVIMAGE_ITEM item;
    DecodeItem(record, item);
    SetItemSize(item, size);
    EncodeItem(item, record);
    uint_8 crc[4];
    PutLE32(crc, Crc32UpdateTable(0, reinterpret_cast<const uint_8*>(bytes.data()), bytes.size()));
    bytes.append(reinterpret_cast<const char*>(crc), 4);
    zt::WriteFile(image_, bytes);
  }

  zt::TempDir dir_;
  const std::string image_ = dir_ / "out.img";
  const std::string out_ = dir_ / "out";
};

// Content that runs past the image's end: every whole block before the short
// one is written (the item's data and its zero tail), nothing of that one.
TEST_F(UnpackCopy, ContentPastImageEndKeepsWholeBlocks) {
  SetItemSizeField(uint64_t(64) << 20);
  zt::RunResult r = zt::Zarvok({"-unpack", image_, out_});
  EXPECT_EQ(r.status, 253);
  EXPECT_NE(r.out.find(zt::ErrorLine("Error:<UnpackFile> read/write file failed,Err(-2)!")), std::string::npos)
      << r.out;
  const size_t kStored = (kItemBytes + kBlockSize - 1) / kBlockSize * kBlockSize;
  EXPECT_EQ(zt::ReadFile(out_ + "/big.bin"), zt::RandomBytes(kItemBytes, 5) + std::string(kStored - kItemBytes, '\0'));
}

// An output that takes fewer bytes than given, past a file-size limit: the
// plain write fails and that is reported as the output's failure, with what
// was written before it kept.
TEST_F(UnpackCopy, FailingOutputIsAWriteError) {
  zt::RunOptions limited;
  limited.in_child = [] {
    rlimit limit{1 << 20, 1 << 20};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(123);
  };
  zt::RunResult r = zt::Zarvok({"-unpack", image_, out_}, limited);
  EXPECT_EQ(r.status, 253);
  EXPECT_NE(r.out.find(zt::ErrorLine("Error:<UnpackFile> read/write file failed,Err(-3)!")), std::string::npos)
      << r.out;
  EXPECT_EQ(zt::ReadFile(out_ + "/big.bin"), zt::RandomBytes(kItemBytes, 5).substr(0, 1 << 20));
}

// A link to a device standing at the output's name is replaced by a file
// that receives the whole item; the device is not written to.
TEST_F(UnpackCopy, LinkToADeviceIsReplacedByTheItem) {
  ASSERT_EQ(mkdir(out_.c_str(), 0755), 0);
  ASSERT_EQ(symlink("/dev/full", (out_ + "/big.bin").c_str()), 0);
  zt::RunResult r = zt::Zarvok({"-unpack", image_, out_});
  EXPECT_EQ(r.status, 0) << r.out;
  struct stat st;
  ASSERT_EQ(lstat((out_ + "/big.bin").c_str(), &st), 0);
  EXPECT_TRUE(S_ISREG(st.st_mode));
  EXPECT_EQ(zt::ReadFile(out_ + "/big.bin"), zt::RandomBytes(kItemBytes, 5));
  ASSERT_EQ(stat("/dev/full", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));
}

}  // namespace
