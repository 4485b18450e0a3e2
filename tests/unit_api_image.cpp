// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The read side of the C API on real files: opening and verifying, the
// table and its records, an item's bytes with its holes, extraction into a
// file replaced in one step, checksums against sha256sum, and the checks.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zarvok/zarvok.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/case_label.h"
#include "support/image_builder.h"
#include "support/reference_crc.h"
#include "support/test_support.h"
#include "support/unprivileged.h"

namespace {

using zt::operator<<;

constexpr uint32_t kVersion = 2u << 24 | 1u << 16 | 7u;
const char kParam[] = "FIRMWARE_VER:2.1.7\nMACHINE_MODEL:EVB\nCMDLINE:mtdparts=nand:0x2000@0x4000(boot),-@0x8000(rootfs)\n";

std::string Text(zarvok_text text) { return std::string(text.data, text.size); }

// A small image: the parameter item, boot, a recovery that shares boot's
// file, and rootfs.
zt::ImageBuilder Example(const std::string& rootfs) {
  zt::ImageBuilder b;
  b.Model("EVB").Id("id-1").Manufacturer("maker").Version(kVersion);
  b.AddParameter("parameter", "parameter.txt", kParam);
  b.Add("boot", "Image/boot.img", zt::RandomBytes(5000, 1), 0x2000, 0x4000);
  b.Add("recovery", "Image/boot.img", "", 0x2000, 0x4000);
  b.Add("rootfs", "Image/rootfs.img", rootfs, 0xFFFFFFFF, 0x8000);
  return b;
}

// An image handle closed on every way out.
struct Image {
  zarvok_image* p = nullptr;
  ~Image() { zarvok_close(p); }
};

// Collects the events of a call.
int Collect(void* user, const zarvok_event* event) {
  auto* seen = static_cast<std::vector<zarvok_event>*>(user);
  seen->push_back(*event);
  if (event->error) seen->back().error = nullptr;  // valid only during the call
  return 0;
}

class ApiImage : public ::testing::Test {
 protected:
  zt::TempDir dir;
  std::string image = dir / "image.img";
};

TEST_F(ApiImage, OpensAGoodImageWithItsHeaderAndItems) {
  zt::WriteFile(image, Example(zt::RandomBytes(3000, 2)).Build());
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK) << error.message;
  const struct zarvok_header* h = zarvok_header(img.p);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(h->tag), 4), "QVZK");
  EXPECT_EQ(Text(h->model), "EVB");
  EXPECT_EQ(Text(h->machine_id), "id-1");
  EXPECT_EQ(Text(h->manufacturer), "maker");
  EXPECT_EQ(h->version, kVersion);
  EXPECT_EQ(h->item_count, 4);
  EXPECT_EQ(h->stored_crc, h->computed_crc);
  EXPECT_TRUE(h->flags & ZARVOK_HEADER_CRC_CHECKED);
  EXPECT_EQ(h->file_size, uint64_t(zt::ReadFile(image).size()));
  EXPECT_EQ(h->length + 4, h->file_size);
  ASSERT_EQ(zarvok_item_count(img.p), 4u);
  struct zarvok_item items[4];
  for (size_t i = 0; i < 4; ++i) ASSERT_EQ(zarvok_item(img.p, i, &items[i]), ZARVOK_OK);
  const struct zarvok_item& boot = items[1];
  EXPECT_EQ(Text(boot.name), "boot");
  EXPECT_EQ(Text(boot.file), "Image/boot.img");
  EXPECT_EQ(boot.size, 5000u);
  EXPECT_EQ(boot.flash_offset, 0x4000u);
  EXPECT_EQ(boot.part_size, 0x2000u);
  EXPECT_EQ(boot.shared_with, -1);
  EXPECT_EQ(items[2].shared_with, 1);
  EXPECT_TRUE(items[0].flags & ZARVOK_ITEM_PARAMETER);
  // The parameter item's data is the file inside its container.
  EXPECT_EQ(items[0].data_size, int64_t(sizeof kParam - 1));
  struct zarvok_item past = items[3];
  EXPECT_EQ(zarvok_item(img.p, 4, &past), ZARVOK_E_BAD_ARGUMENT);
  EXPECT_EQ(past.offset, items[3].offset) << "left as it was";
  EXPECT_EQ(zarvok_find(img.p, "ROOTFS"), 3);
  EXPECT_EQ(zarvok_find(img.p, "rootf"), -1);

  const zarvok_partition* parts = nullptr;
  size_t count = 0;
  ASSERT_EQ(zarvok_partitions(img.p, &parts, &count, &error), ZARVOK_OK) << error.message;
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Text(parts[0].name), "boot");
  EXPECT_EQ(parts[0].item, 1);
  EXPECT_EQ(parts[1].size, ZARVOK_PARTITION_GROWS);
  EXPECT_EQ(parts[1].end, uint64_t(1) << 32);
}

// How a file that is no intact image is refused.
struct OpenCase {
  const char* label;
  std::string (*make)(const std::string& good);
  unsigned flags;
  zarvok_status status;
  zarvok_step step;
  zarvok_detail detail;
};

const OpenCase kOpenCases[] = {
    {"DamagedContent", [](const std::string& g) { std::string s = g; s[s.size() - 100] ^= 1; return s; }, 0,
     ZARVOK_E_CRC_MISMATCH, ZARVOK_STEP_CRC, ZARVOK_DETAIL_CONTENTS},
    {"CutShort", [](const std::string& g) { return g.substr(0, g.size() - 1000); }, 0, ZARVOK_E_CRC_MISMATCH,
     ZARVOK_STEP_CRC, ZARVOK_DETAIL_TRUNCATED},
    {"BytesAppended", [](const std::string& g) { return g + "tail"; }, 0, ZARVOK_E_CRC_MISMATCH, ZARVOK_STEP_CRC,
     ZARVOK_DETAIL_EXTENDED},
    {"NoImage", [](const std::string&) { return std::string(400, 'x'); }, 0, ZARVOK_E_CRC_MISMATCH,
     ZARVOK_STEP_CRC, ZARVOK_DETAIL_NOT_AN_IMAGE},
    {"ThreeBytes", [](const std::string&) { return std::string("QVZ"); }, 0, ZARVOK_E_TRUNCATED, ZARVOK_STEP_CRC,
     ZARVOK_DETAIL_NONE},
    {"ShortWithoutVerify", [](const std::string& g) { return g.substr(0, 100); }, ZARVOK_OPEN_NO_VERIFY,
     ZARVOK_E_TRUNCATED, ZARVOK_STEP_TABLE, ZARVOK_DETAIL_NONE},
    {"WrongTagWithoutVerify", [](const std::string& g) { std::string s = g; s[0] = 'X'; return s; },
     ZARVOK_OPEN_NO_VERIFY, ZARVOK_E_NOT_IMAGE, ZARVOK_STEP_TABLE, ZARVOK_DETAIL_NONE},
    {"CountPastTheFile",
     [](const std::string& g) {
       std::string body = g.substr(0, g.size() - 4);
       zt::PutLe32(body, zt::at::kItemCount, 100000);
       return zt::Seal(body);
     },
     0, ZARVOK_E_DAMAGED_TABLE, ZARVOK_STEP_TABLE, ZARVOK_DETAIL_COUNT_TOO_LARGE},
};

class ApiOpenRefuses : public ::testing::TestWithParam<OpenCase> {};

TEST_P(ApiOpenRefuses, WithTheStatusStepAndDetail) {
  zt::TempDir dir;
  const std::string image = dir / "image.img";
  zt::WriteFile(image, GetParam().make(Example(zt::RandomBytes(3000, 2)).Build()));
  zarvok_image* img = reinterpret_cast<zarvok_image*>(&dir);  // must be set to NULL
  zarvok_error error;
  EXPECT_EQ(zarvok_open(image.c_str(), GetParam().flags, &img, &error), GetParam().status) << error.message;
  EXPECT_EQ(img, nullptr);
  EXPECT_EQ(error.status, GetParam().status);
  EXPECT_EQ(error.step, GetParam().step);
  EXPECT_EQ(error.detail, GetParam().detail);
  EXPECT_STREQ(error.path, image.c_str());
  EXPECT_NE(error.message[0], '\0');
}

INSTANTIATE_TEST_SUITE_P(Files, ApiOpenRefuses, ::testing::ValuesIn(kOpenCases), zt::ByLabel());

TEST_F(ApiImage, DamagedImageOpensWithoutVerifyAndKeptWhenAsked) {
  std::string bytes = Example(zt::RandomBytes(3000, 2)).Build();
  bytes[bytes.size() - 100] ^= 1;  // inside rootfs
  zt::WriteFile(image, bytes);
  zarvok_error error;
  {
    Image img;
    ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_E_CRC_MISMATCH);
    EXPECT_NE(error.expected, error.found);  // stored, computed
  }
  {
    Image img;
    ASSERT_EQ(zarvok_open(image.c_str(), ZARVOK_OPEN_NO_VERIFY, &img.p, &error), ZARVOK_OK) << error.message;
    EXPECT_FALSE(zarvok_header(img.p)->flags & ZARVOK_HEADER_CRC_CHECKED);
    EXPECT_EQ(zarvok_item_count(img.p), 4u);
  }
  {
    Image img;
    EXPECT_EQ(zarvok_open(image.c_str(), ZARVOK_OPEN_KEEP_DAMAGED, &img.p, &error), ZARVOK_E_CRC_MISMATCH);
    ASSERT_NE(img.p, nullptr);
    EXPECT_EQ(zarvok_item_count(img.p), 4u);
    EXPECT_TRUE(zarvok_header(img.p)->flags & ZARVOK_HEADER_TABLE_LOADED);
  }
}

TEST_F(ApiImage, RefusesWhatIsNotARegularFile) {
  zarvok_image* img = nullptr;
  zarvok_error error;
  const std::string fifo = dir / "fifo";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  // Opened without waiting for a writer, then refused.
  EXPECT_EQ(zarvok_open(fifo.c_str(), 0, &img, &error), ZARVOK_E_NOT_REGULAR);
  EXPECT_EQ(error.step, ZARVOK_STEP_OPEN_IMAGE);
  EXPECT_EQ(zarvok_open(dir.path().c_str(), 0, &img, &error), ZARVOK_E_OPEN);
  EXPECT_EQ(error.sys_errno, EISDIR);
  EXPECT_EQ(zarvok_open((dir / "none").c_str(), 0, &img, &error), ZARVOK_E_OPEN);
  EXPECT_EQ(error.sys_errno, ENOENT);
  EXPECT_EQ(zarvok_open(image.c_str(), 0x100, &img, &error), ZARVOK_E_BAD_ARGUMENT);
  EXPECT_EQ(img, nullptr);
  // The whole file's SHA-256 is taken in the pass that sums the items, so
  // not without one.
  for (unsigned flags : {unsigned(ZARVOK_OPEN_IMAGE_SHA256), ZARVOK_OPEN_IMAGE_SHA256 | ZARVOK_OPEN_NO_VERIFY,
                         ZARVOK_OPEN_IMAGE_SHA256 | ZARVOK_OPEN_ITEM_SHA256 | ZARVOK_OPEN_NO_VERIFY}) {
    EXPECT_EQ(zarvok_open(image.c_str(), flags, &img, &error), ZARVOK_E_BAD_ARGUMENT) << "flags " << flags;
    EXPECT_EQ(img, nullptr);
  }
}

TEST_F(ApiImage, OpenFdLeavesTheCallersDescriptorAndPosition) {
  zt::WriteFile(image, Example(zt::RandomBytes(3000, 2)).Build());
  const int fd = open(image.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(lseek(fd, 17, SEEK_SET), 17);
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open_fd(fd, 0, &img.p, &error), ZARVOK_OK) << error.message;
  uint32_t crc = 0;
  ASSERT_EQ(zarvok_item_checksums(img.p, 3, &crc, nullptr, &error), ZARVOK_OK);
  EXPECT_EQ(lseek(fd, 0, SEEK_CUR), 17);
  EXPECT_NE(zarvok_image_fd(img.p), fd);
  close(fd);  // the image reads on through its own descriptor
  EXPECT_EQ(zarvok_item_checksums(img.p, 1, &crc, nullptr, &error), ZARVOK_OK);
}

// What a sink got: the bytes, with holes as zeros, and how many holes.
struct Sunk {
  std::string bytes;
  int holes = 0;
};

int Sink(void* user, const void* data, uint64_t size) {
  auto* sunk = static_cast<Sunk*>(user);
  if (data) {
    sunk->bytes.append(static_cast<const char*>(data), size);
  } else {
    sunk->bytes.append(size, '\0');
    ++sunk->holes;
  }
  return 0;
}

// Whether the file system keeps a hole punched in the middle of a file.
bool KeepsHoles(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  const off_t hole = lseek(fd, 0, SEEK_HOLE);
  struct stat st;
  fstat(fd, &st);
  close(fd);
  return hole >= 0 && hole < st.st_size;
}

TEST_F(ApiImage, ReadItemPassesHolesAsLengths) {
  // rootfs: 64 KiB of data with 32 KiB of zeros in the middle, made a hole.
  std::string rootfs = zt::RandomBytes(64 * 1024, 5);
  rootfs.replace(16 * 1024, 32 * 1024, std::string(32 * 1024, '\0'));
  const std::string bytes = Example(rootfs).Build();
  zt::WriteFile(image, bytes);
  {
    const int fd = open(image.c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    const size_t at = bytes.find(rootfs.substr(0, 64)) + 16 * 1024;
    // Punched where the zeros lie, whole 4 KiB blocks only.
    const size_t from = (at + 4095) / 4096 * 4096;
    ASSERT_EQ(fallocate(fd, FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, off_t(from), 24 * 1024), 0);
    close(fd);
  }
  ASSERT_EQ(zt::ReadFile(image), bytes);
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK) << error.message;
  Sunk sunk;
  ASSERT_EQ(zarvok_read_item(img.p, 3, Sink, &sunk, &error), ZARVOK_OK) << error.message;
  EXPECT_EQ(sunk.bytes, rootfs);
  if (KeepsHoles(image)) {
    EXPECT_GE(sunk.holes, 1);
  }
  // A range of the data, and one past its end.
  char buf[100];
  ASSERT_EQ(zarvok_read_item_at(img.p, 3, 1000, buf, sizeof buf, &error), ZARVOK_OK);
  EXPECT_EQ(std::string(buf, sizeof buf), rootfs.substr(1000, sizeof buf));
  EXPECT_EQ(zarvok_read_item_at(img.p, 3, rootfs.size() - 10, buf, sizeof buf, &error), ZARVOK_E_BAD_ARGUMENT);
  // The parameter item's data comes out of its container.
  Sunk param;
  ASSERT_EQ(zarvok_read_item(img.p, 0, Sink, &param, &error), ZARVOK_OK);
  EXPECT_EQ(param.bytes, kParam);
  // A sink that stops the read.
  EXPECT_EQ(zarvok_read_item(img.p, 3, [](void*, const void*, uint64_t) { return 1; }, nullptr, &error),
            ZARVOK_E_CANCELLED);
  EXPECT_EQ(zarvok_read_item(img.p, 9, Sink, &param, &error), ZARVOK_E_BAD_ARGUMENT);
  // The whole file's SHA-256, as sha256sum gives it, from the open's pass
  // or read apart, holes summed as zeros.
  const std::string want = zt::Run("/usr/bin/sha256sum", {image}).out.substr(0, 64);
  for (unsigned flags : {0u, unsigned(ZARVOK_OPEN_ITEM_SHA256), unsigned(ZARVOK_OPEN_NO_VERIFY),
                         ZARVOK_OPEN_ITEM_SHA256 | ZARVOK_OPEN_IMAGE_SHA256,
                         ZARVOK_OPEN_ITEM_CRCS | ZARVOK_OPEN_IMAGE_SHA256}) {
    Image opened;
    ASSERT_EQ(zarvok_open(image.c_str(), flags, &opened.p, &error), ZARVOK_OK) << error.message;
    uint8_t sha[ZARVOK_SHA256_SIZE];
    ASSERT_EQ(zarvok_image_sha256(opened.p, sha, &error), ZARVOK_OK) << error.message;
    std::string hex;
    for (uint8_t b : sha) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
    EXPECT_EQ(hex, want) << "flags " << flags;
  }
}

TEST_F(ApiImage, ExtractReplacesTheFileInOneStepThroughTheLink) {
  const std::string rootfs = zt::RandomBytes(3000, 2);
  zt::WriteFile(image, Example(rootfs).Build());
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK);
  // out is a link to old, which a second name (kept) also holds: the data
  // goes into a new file renamed over old, never into old's bytes.
  const std::string old = dir / "old", kept = dir / "kept", out = dir / "out";
  zt::WriteFile(old, "old bytes");
  ASSERT_EQ(link(old.c_str(), kept.c_str()), 0);
  ASSERT_EQ(symlink("old", out.c_str()), 0);
  ASSERT_EQ(zarvok_extract(img.p, 3, out.c_str(), &error), ZARVOK_OK) << error.message;
  EXPECT_EQ(zt::ReadFile(old), rootfs);
  EXPECT_EQ(zt::ReadFile(kept), "old bytes");
  struct stat st;
  ASSERT_EQ(lstat(out.c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  // Nothing left beside it.
  EXPECT_EQ(zt::Run("/bin/ls", {"-A", dir.path()}).out, "image.img\nkept\nold\nout\n");
  // The image itself is never an output, by its name or through a link.
  const std::string toImage = dir / "to-image";
  ASSERT_EQ(symlink("image.img", toImage.c_str()), 0);
  const std::string before = zt::ReadFile(image);
  EXPECT_EQ(zarvok_extract(img.p, 3, image.c_str(), &error), ZARVOK_E_SAME_FILE);
  EXPECT_EQ(zarvok_extract(img.p, 3, toImage.c_str(), &error), ZARVOK_E_SAME_FILE);
  EXPECT_EQ(zt::ReadFile(image), before);
  EXPECT_EQ(zarvok_extract(img.p, 3, dir.path().c_str(), &error), ZARVOK_E_OPEN);
  EXPECT_EQ(error.sys_errno, EISDIR);
}

TEST_F(ApiImage, ExtractDoesNotFollowAnotherUsersLinkInASharedDirectory) {
  zt::NobodyDir shared;
  std::string why;
  if (!shared.Usable(&why)) GTEST_SKIP() << why;
  ASSERT_EQ(chmod(shared.path().c_str(), 01777), 0);
  zt::WriteFile(image, Example(zt::RandomBytes(3000, 2)).Build());
  const std::string victim = dir / "victim", link = shared / "out";
  zt::WriteFile(victim, "keep me");
  // The link is nobody's, made by nobody, in a sticky world-writable directory.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    zt::DropPrivileges();
    _exit(symlink(victim.c_str(), link.c_str()) == 0 ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK);
  EXPECT_EQ(zarvok_extract(img.p, 3, link.c_str(), &error), ZARVOK_E_UNSAFE_OUTPUT);
  EXPECT_EQ(error.detail, ZARVOK_DETAIL_SYMLINK);
  EXPECT_STREQ(error.path, link.c_str());
  EXPECT_EQ(zt::ReadFile(victim), "keep me");
}

TEST_F(ApiImage, ChecksumsAreThoseOfSha256sum) {
  zt::WriteFile(image, Example(zt::RandomBytes(70000, 9)).Build());
  for (unsigned flags : {0u, unsigned(ZARVOK_OPEN_ITEM_SHA256)}) {
    Image img;
    zarvok_error error;
    ASSERT_EQ(zarvok_open(image.c_str(), flags, &img.p, &error), ZARVOK_OK) << error.message;
    for (size_t i : {size_t(0), size_t(3)}) {
      const std::string out = dir / ("item" + std::to_string(i));
      ASSERT_EQ(zarvok_extract(img.p, i, out.c_str(), &error), ZARVOK_OK);
      uint8_t sha[ZARVOK_SHA256_SIZE];
      uint32_t crc = 0;
      ASSERT_EQ(zarvok_item_checksums(img.p, i, &crc, sha, &error), ZARVOK_OK);
      std::string hex;
      for (uint8_t b : sha) hex += "0123456789abcdef"[b >> 4], hex += "0123456789abcdef"[b & 15];
      const zt::RunResult sum = zt::Run("/usr/bin/sha256sum", {out});
      ASSERT_EQ(sum.status, 0) << sum.err;
      EXPECT_EQ(sum.out.substr(0, 64), hex) << "item " << i << " flags " << flags;
      const std::string bytes = zt::ReadFile(out);
      EXPECT_EQ(crc, zt::ImageCrc(bytes));
    }
  }
}

TEST_F(ApiImage, CheckTableReportsEveryFaultInOrder) {
  zt::ImageBuilder b = Example(zt::RandomBytes(3000, 2));
  std::string body = b.Body();
  // rootfs runs past the end; the parameter container's CRC is wrong; the
  // header's length is one less than the file's.
  zt::PutLe32(body, zt::at::Record(3) + zt::at::kItemSize, 1u << 20);
  const uint64_t param = zt::GetLe32(body, zt::at::Record(0) + zt::at::kOffset);
  body[param + 9] ^= 1;
  zt::PutLe32(body, zt::at::kSize, zt::GetLe32(body, zt::at::kSize) - 1);
  zt::WriteFile(image, zt::Seal(body));
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK) << error.message;
  std::vector<zarvok_event> seen;
  EXPECT_EQ(zarvok_check_table(img.p, Collect, &seen, &error), ZARVOK_E_DAMAGED_TABLE);
  EXPECT_EQ(error.detail, ZARVOK_DETAIL_LENGTH_MISMATCH);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].detail, ZARVOK_DETAIL_LENGTH_MISMATCH);
  EXPECT_EQ(seen[1].detail, ZARVOK_DETAIL_CONTENT_OUTSIDE);
  EXPECT_EQ(seen[1].item, 3);
  EXPECT_EQ(seen[2].detail, ZARVOK_DETAIL_CONTAINER_CRC);
  EXPECT_EQ(seen[2].item, 0);
  // What lies outside is never read.
  Sunk sunk;
  EXPECT_EQ(zarvok_read_item(img.p, 3, Sink, &sunk, &error), ZARVOK_E_DAMAGED_TABLE);
  EXPECT_EQ(error.detail, ZARVOK_DETAIL_CONTENT_OUTSIDE);
  EXPECT_EQ(sunk.bytes.size(), 0u);
  // An intact image has none.
  zt::WriteFile(image, b.Build());
  Image good;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &good.p, &error), ZARVOK_OK);
  seen.clear();
  EXPECT_EQ(zarvok_check_table(good.p, Collect, &seen, &error), ZARVOK_OK);
  EXPECT_TRUE(seen.empty());
}

TEST_F(ApiImage, CheckUnpackNamesTheRefusalAndTheSameOutputs) {
  zt::ImageBuilder b;
  b.Add("a", "Image/boot.img", "one");
  b.Add("b", "other/boot.img", "two");  // the same output, other data
  b.Add("c", "boot.img", "three");
  b.Add("d", "x/../../etc", "four");
  zt::WriteFile(image, b.Build());
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK) << error.message;
  std::vector<zarvok_event> seen;
  EXPECT_EQ(zarvok_check_unpack(img.p, Collect, &seen, &error), ZARVOK_E_UNSAFE_NAME);
  EXPECT_EQ(error.item, 3);
  EXPECT_EQ(error.detail, ZARVOK_DETAIL_NAME_DOT_DOT);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].kind, ZARVOK_EVENT_SAME_OUTPUT);
  EXPECT_EQ(seen[0].other, 0);
  EXPECT_EQ(seen[0].item, 1);

  zt::ImageBuilder conflict;
  conflict.Add("a", "Image", "file");
  conflict.Add("b", "Image/boot.img", "in the directory");
  zt::WriteFile(image, conflict.Build());
  Image second;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &second.p, &error), ZARVOK_OK);
  EXPECT_EQ(zarvok_check_unpack(second.p, nullptr, nullptr, &error), ZARVOK_E_CONFLICT);
  EXPECT_EQ(error.item, 1);
  EXPECT_EQ(error.detail, ZARVOK_DETAIL_IMAGE_DIR);
  EXPECT_EQ(error.found, 0u) << "the earlier item";
}

// The bytes of the polynomial with its top bit have the CRC 0: added (xor)
// anywhere, they change the bytes and keep the CRC.
std::string WithCrcKept(std::string s) {
  const char kZeroCrc[] = {0x01, 0x04, char(0xC1), 0x0D, char(0xB7)};
  for (size_t k = 0; k < sizeof kZeroCrc; ++k) s[1000 + k] ^= kZeroCrc[k];
  return s;
}

// Paired items of two images: told apart by length, CRC, one byte all
// along, and only then by their bytes; items outside their image unknown.
TEST_F(ApiImage, CompareItemsTellsTheSameDataFromOther) {
  const std::string data = zt::RandomBytes(5000, 3);
  ASSERT_EQ(zt::ImageCrc(data), zt::ImageCrc(WithCrcKept(data)));
  zt::ImageBuilder a, b;
  // Row by row: a's item against b's.
  a.Add("same", "same.bin", data).Add("crc", "crc.bin", data).Add("size", "size.bin", data);
  a.Add("ff", "ff.bin", std::string(5000, '\xFF')).Add("empty", "empty.bin", "");
  b.Add("pad", "pad.bin", "moves every content of b").Add("same", "same.bin", data);
  b.Add("crc", "crc.bin", WithCrcKept(data)).Add("size", "size.bin", data + "!");
  b.Add("ff", "ff.bin", std::string(5000, '\xFF')).Add("empty", "empty.bin", "");
  zt::WriteFile(image, a.Build());
  const std::string other = dir / "other.img";
  zt::WriteFile(other, b.Build());
  Image ia, ib;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), ZARVOK_OPEN_ITEM_CRCS, &ia.p, &error), ZARVOK_OK) << error.message;
  ASSERT_EQ(zarvok_open(other.c_str(), 0, &ib.p, &error), ZARVOK_OK) << error.message;
  const size_t pairs[] = {0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 0, 0};
  unsigned char verdicts[6] = {};
  ASSERT_EQ(zarvok_compare_items(ia.p, ib.p, pairs, 6, verdicts, &error), ZARVOK_OK) << error.message;
  EXPECT_EQ(std::vector<int>(verdicts, verdicts + 6),
            (std::vector<int>{ZARVOK_DATA_SAME, ZARVOK_DATA_DIFFERS, ZARVOK_DATA_DIFFERS, ZARVOK_DATA_SAME,
                              ZARVOK_DATA_SAME, ZARVOK_DATA_DIFFERS}));
  const size_t past[] = {0, 6};
  EXPECT_EQ(zarvok_compare_items(ia.p, ib.p, past, 1, verdicts, &error), ZARVOK_E_BAD_ARGUMENT);
}

// The one pass of an open that sums the items reads the image once.
TEST_F(ApiImage, OpenThatSumsReadsTheImageOnce) {
  const std::string data = zt::RandomBytes(4 << 20, 5);
  zt::WriteFile(image, zt::ImageBuilder().Add("a", "a.bin", data).Add("b", "b.bin", data + "b").Build());
  const uint64_t size = zt::ReadFile(image).size();
  auto readSoFar = [] {
    const std::string io = zt::ReadFile("/proc/self/io");
    return std::stoull(io.substr(io.find("rchar: ") + 7));
  };
  const uint64_t before = readSoFar();
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), ZARVOK_OPEN_ITEM_SHA256 | ZARVOK_OPEN_IMAGE_SHA256, &img.p, &error),
            ZARVOK_OK)
      << error.message;
  const uint64_t read = readSoFar() - before;
  EXPECT_LT(read, size + size / 4) << "bytes read by the open of a " << size << "-byte image";
  uint32_t crc = 0;
  uint8_t sha[ZARVOK_SHA256_SIZE];
  ASSERT_EQ(zarvok_item_checksums(img.p, 1, &crc, sha, &error), ZARVOK_OK);
  EXPECT_EQ(crc, zt::ImageCrc(data + "b"));
  ASSERT_EQ(zarvok_image_sha256(img.p, sha, &error), ZARVOK_OK);
  EXPECT_LT(readSoFar() - before - read, 4096u) << "the sums were the open's (only /proc/self/io read since)";
}

TEST_F(ApiImage, WriteFileReplacesTheOutputButNeverTheImage) {
  zt::WriteFile(image, Example("rootfs").Build());
  const std::string out = dir / "out.txt";
  zt::WriteFile(out, "old");
  zarvok_error error;
  ASSERT_EQ(zarvok_write_file(out.c_str(), "new content", 11, nullptr, &error), ZARVOK_OK) << error.message;
  EXPECT_EQ(zt::ReadFile(out), "new content");
  Image img;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK);
  const std::string before = zt::ReadFile(image);
  EXPECT_EQ(zarvok_write_file(image.c_str(), "x", 1, img.p, &error), ZARVOK_E_SAME_FILE);
  EXPECT_EQ(zt::ReadFile(image), before);
  EXPECT_EQ(zarvok_write_file((dir / "no/such/dir/f").c_str(), "x", 1, nullptr, &error), ZARVOK_E_OPEN);
  EXPECT_EQ(error.sys_errno, ENOENT);
}

// The reading the escaping rule rests on, as a program's own forms use it.
TEST(ApiText, Utf8CharactersAndTheOnesThatReorderText) {
  struct Row {
    const char* bytes;
    size_t length;
    uint32_t cp;
  };
  const Row rows[] = {{"A", 1, 0x41},          {"\xC3\xA9", 2, 0xE9},  {"\xE2\x80\xAE", 3, 0x202E},
                      {"\xF0\x9F\x98\x80", 4, 0x1F600}, {"\xC0\x80", 0, 0},    {"\xED\xA0\x80", 0, 0},
                      {"\xE2\x82", 0, 0},     {"\x80", 0, 0}};
  for (const Row& row : rows) {
    uint32_t cp = 0;
    EXPECT_EQ(zarvok_utf8_char(row.bytes, strlen(row.bytes), 0, &cp), row.length) << row.bytes;
    if (row.length) {
      EXPECT_EQ(cp, row.cp);
    }
  }
  EXPECT_EQ(zarvok_utf8_char("A", 1, 1, nullptr), 0u) << "past the end";
  for (uint32_t cp : {0x061Cu, 0x200Eu, 0x202Eu, 0x2066u, 0x2028u, 0x2029u}) EXPECT_TRUE(zarvok_reorders_text(cp));
  for (uint32_t cp : {0x41u, 0xE9u, 0x2027u, 0x202Fu, 0x2065u}) EXPECT_FALSE(zarvok_reorders_text(cp));
}

TEST_F(ApiImage, CheckLayoutSendsFitsThenProblemsThenNotes) {
  zt::ImageBuilder b;
  b.AddParameter("parameter", "parameter.txt", kParam, 0x1000, 0);
  b.Add("boot", "Image/boot.img", zt::RandomBytes(5000, 1), 0x10, 0x4000);  // 16 bytes at unit 1
  b.Add("rootfs", "Image/rootfs.img", "root", 0xFFFFFFFF, 0x8000);
  zt::WriteFile(image, b.Build());
  Image img;
  zarvok_error error;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &img.p, &error), ZARVOK_OK) << error.message;
  std::vector<zarvok_event> seen;
  EXPECT_EQ(zarvok_check_layout(img.p, 1, Collect, &seen, &error), ZARVOK_E_LAYOUT);
  ASSERT_GE(seen.size(), 4u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(seen[i].kind, ZARVOK_EVENT_ITEM_FIT);
    EXPECT_EQ(seen[i].item, int64_t(i));
  }
  EXPECT_EQ(seen[1].finding, ZARVOK_FINDING_MISFIT);
  EXPECT_EQ(seen[1].overflow, 5000u - 16u);
  EXPECT_EQ(seen[2].finding, ZARVOK_FINDING_GROWS);
  EXPECT_EQ(seen[3].kind, ZARVOK_EVENT_LAYOUT_PROBLEM);
  EXPECT_EQ(seen[3].finding, ZARVOK_FINDING_MISFIT);
  EXPECT_EQ(seen[3].item, 1);
  // The boot partition's own numbers are not those of its record: a problem
  // too, naming the partition.
  bool bMismatch = false;
  for (const zarvok_event& e : seen)
    if (e.finding == ZARVOK_FINDING_PARTITION_MISMATCH) bMismatch = e.partition == 0 && e.item == 1;
  EXPECT_TRUE(bMismatch);
  EXPECT_EQ(zarvok_check_layout(img.p, 0, nullptr, nullptr, &error), ZARVOK_E_BAD_ARGUMENT);

  // No parameter item: a note, and nothing to fail.
  zt::ImageBuilder none;
  none.Add("boot", "boot.img", "data", 0x10, 0);
  zt::WriteFile(image, none.Build());
  Image bare;
  ASSERT_EQ(zarvok_open(image.c_str(), 0, &bare.p, &error), ZARVOK_OK);
  seen.clear();
  EXPECT_EQ(zarvok_check_layout(bare.p, 1, Collect, &seen, &error), ZARVOK_OK);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].kind, ZARVOK_EVENT_LAYOUT_NOTE);
  EXPECT_EQ(seen[1].finding, ZARVOK_FINDING_NO_LAYOUT);
  EXPECT_EQ(seen[1].detail, ZARVOK_DETAIL_NO_PARAMETER_ITEM);
  const zarvok_partition* parts = nullptr;
  size_t count = 0;
  EXPECT_EQ(zarvok_partitions(bare.p, &parts, &count, &error), ZARVOK_E_NOT_FOUND);
}

}  // namespace
