// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// How zarvok-info --diff tells contents apart (length, CRC-32, then the
// bytes), how it groups offsets that only follow an earlier size change,
// damaged images compared with --no-verify, and the holes of sparse images,
// which neither --diff nor --checksums reads (their pages never enter the
// page cache).
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "json_oracle.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr size_t kMiB = 1024 * 1024;

std::string Sha256(const std::string& bytes) {
  zt::TempDir dir;
  zt::WriteFile(dir / "f", bytes);
  return zt::Run("/usr/bin/sha256sum", {dir / "f"}).out.substr(0, 64);
}

// Five items stored one after the other; boot's and d's contents given.
zt::ImageBuilder Five(const std::string& boot, const std::string& d = std::string(10, 'd')) {
  return zt::ImageBuilder()
      .Add("a", "a.bin", std::string(100, 'a'))
      .Add("boot", "boot.bin", boot)
      .Add("c", "c.bin", std::string(3000, 'c'))
      .Add("d", "d.bin", d)
      .Add("e", "e.bin", std::string(5000, 'e'));
}

// A content whose CRC-32 is that of `base` although one of its bytes
// differs: the polynomial itself (x^32 + 0x04C10DB7, five bytes) added at
// any place leaves the CRC as it is, so only a comparison of the bytes
// tells the two apart.
std::string SameCrcOtherBytes(std::string base) {
  const unsigned char poly[5] = {0x01, 0x04, 0xC1, 0x0D, 0xB7};
  for (size_t k = 0; k < 5; ++k) base[100 + k] = char(base[100 + k] ^ poly[k]);
  return base;
}

const std::string kBoot = zt::RandomBytes(1000, 3);

struct DiffCase {
  const char* label;
  std::function<zt::ImageBuilder()> a, b;
  std::function<std::string()> lines;  // the item lines of the text, exactly
  int status;
};

class DiffVerdict : public ::testing::TestWithParam<DiffCase> {
 protected:
  zt::TempDir dir_;
};

TEST_P(DiffVerdict, NamesWhatDiffers) {
  const DiffCase& c = GetParam();
  zt::WriteFile(dir_ / "a.img", c.a().Build());
  zt::WriteFile(dir_ / "b.img", c.b().Build());
  zt::RunResult r = zt::ZarvokInfo({"--diff", dir_ / "a.img", dir_ / "b.img"});
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(r.err, "");
  std::string items;  // the lines after the header's
  for (size_t at = 0; at < r.out.size();) {
    const size_t end = r.out.find('\n', at);
    const std::string line = r.out.substr(at, end == std::string::npos ? std::string::npos : end + 1 - at);
    if (line.rfind("header: ", 0) != 0) items += line;
    at = end == std::string::npos ? r.out.size() : end + 1;
  }
  EXPECT_EQ(items, c.lines());
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, DiffVerdict,
    ::testing::Values(
        DiffCase{"Same", [] { return Five(kBoot); }, [] { return Five(kBoot); }, [] { return ""; }, 0},
        DiffCase{"ContentOfEqualLength",
                 [] { return Five(kBoot); },
                 [] {
                   std::string other = kBoot;
                   other[999] = char(other[999] ^ 1);
                   return Five(other);
                 },
                 [] {
                   std::string other = kBoot;
                   other[999] = char(other[999] ^ 1);
                   return "item boot (#1): sha256: " + Sha256(kBoot) + " -> " + Sha256(other) +
                          "\nunchanged: a (#0), c (#2), d (#3), e (#4)\n";
                 },
                 1},
        DiffCase{"SameCrcOtherBytes",
                 [] { return Five(kBoot); },
                 [] { return Five(SameCrcOtherBytes(kBoot)); },
                 [] {
                   return "item boot (#1): sha256: " + Sha256(kBoot) + " -> " + Sha256(SameCrcOtherBytes(kBoot)) +
                          "\nunchanged: a (#0), c (#2), d (#3), e (#4)\n";
                 },
                 1},
        // boot takes a second block: c, d and e move by 0x800, one line.
        DiffCase{"SizeChangeMovesTheItemsAfter",
                 [] { return Five(kBoot); },
                 [] { return Five(kBoot + std::string(1100, 'x')); },
                 [] {
                   return "item boot (#1): sha256: " + Sha256(kBoot) + " -> " + Sha256(kBoot + std::string(1100, 'x')) +
                          "\nitem boot (#1): size: 0x3E8 -> 0x834 (1000 B -> 2.1 KiB, +1.1 KiB, +110.0 %)\n"
                          "item boot (#1): blocks: 1 -> 2\n"
                          "items after boot (#1): offset: +0x800 (3 items, #2 to #4)\nunchanged: a (#0)\n";
                 },
                 1},
        // Two size changes: c follows boot's; e follows d's, which moved
        // and grew itself.
        DiffCase{"TwoSizeChanges",
                 [] { return Five(kBoot); },
                 [] { return Five(kBoot + std::string(2000, 'x'), std::string(4100, 'd')); },
                 [] {
                   return "item boot (#1): sha256: " + Sha256(kBoot) + " -> " + Sha256(kBoot + std::string(2000, 'x')) +
                          "\nitem boot (#1): size: 0x3E8 -> 0xBB8 (1000 B -> 2.9 KiB, +2.0 KiB, +200.0 %)\n"
                          "item boot (#1): blocks: 1 -> 2\n"
                          "items after boot (#1): offset: +0x800 (1 item, #2)\n"
                          "item d (#3): sha256: " + Sha256(std::string(10, 'd')) + " -> " +
                          Sha256(std::string(4100, 'd')) +
                          "\nitem d (#3): size: 0xA -> 0x1004 (10 B -> 4.0 KiB, +4.0 KiB, +40900.0 %)\n"
                          "item d (#3): offset: 0x2800 -> 0x3000\nitem d (#3): blocks: 1 -> 3\n"
                          "items after d (#3): offset: +0x1800 (1 item, #4)\nunchanged: a (#0)\n";
                 },
                 1},
        // An item put in before c moves c and e for another reason than a
        // size change: their lines stay their own.
        DiffCase{"ItemAddedBefore",
                 [] { return zt::ImageBuilder().Add("a", "a.bin", "a").Add("c", "c.bin", "c"); },
                 [] { return zt::ImageBuilder().Add("a", "a.bin", "a").Add("n", "n.bin", "n").Add("c", "c.bin", "c"); },
                 [] {
                   return std::string(
                       "item c (#1 -> #2): offset: 0x1000 -> 0x1800\nitem n (#1): added\nunchanged: a (#0)\n");
                 },
                 1}),
    zt::ByLabel());

class InfoCompare : public ::testing::Test {
 protected:
  zt::RunResult Info(const std::vector<std::string>& args) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
  }
  zt::TempDir dir_;
};

// The offsets that follow are grouped in the text only: the JSON document
// lists every item that moved, with its offset field.
TEST_F(InfoCompare, JsonListsEveryItemThatMoved) {
  zt::WriteFile(dir_ / "a.img", Five(kBoot).Build());
  zt::WriteFile(dir_ / "b.img", Five(kBoot + std::string(2000, 'x')).Build());
  std::string error;
  const zt::Json doc = zt::ParseJson(Info({"--diff", "--json", "a.img", "b.img"}).out, &error);
  ASSERT_EQ(error, "");
  const zt::Json& items = doc.at("items");
  ASSERT_EQ(items.size(), 4u);
  for (size_t k = 1; k < 4; ++k) {
    EXPECT_EQ(items.at(k).at("a_index").get<int>(), int(k) + 1);
    ASSERT_EQ(items.at(k).at("fields").size(), 1u);
    EXPECT_EQ(items.at(k).at("fields").at(0).at("field").get<std::string>(), "offset");
  }
}

// A flipped byte in boot's content: refused (2) without --no-verify; with
// it, compared, the damaged image named on standard error, and the status
// that of the comparison.
TEST_F(InfoCompare, NoVerifyComparesDamagedImages) {
  const std::string good = Five(kBoot).Build();
  std::string bad = good;
  const size_t at = Five(kBoot).Placements()[1].offset + 10;
  bad[at] = char(bad[at] ^ 0x40);
  zt::WriteFile(dir_ / "good.img", good);
  zt::WriteFile(dir_ / "bad.img", bad);

  zt::RunResult refused = Info({"--diff", "good.img", "bad.img"});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.out, "");
  EXPECT_EQ(refused.err.rfind("zarvok-info: bad.img: damaged contents (tag and length right): CRC mismatch: stored 0x", 0), 0u) << refused.err;

  zt::RunResult r = Info({"--diff", "--no-verify", "good.img", "bad.img"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err.rfind("zarvok-info: bad.img: damaged contents (tag and length right): CRC mismatch: stored 0x", 0), 0u) << r.err;
  EXPECT_NE(r.err.find(" (compared all the same)\n"), std::string::npos) << r.err;
  std::string flipped = kBoot;
  flipped[10] = char(flipped[10] ^ 0x40);
  EXPECT_EQ(r.out, "item boot (#1): sha256: " + Sha256(kBoot) + " -> " + Sha256(flipped) +
                       "\nunchanged: a (#0), c (#2), d (#3), e (#4)\n");

  zt::RunResult same = Info({"--diff", "--force", "bad.img", "bad.img"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");

  // An image whose table does not read is never compared.
  zt::WriteFile(dir_ / "short.img", good.substr(0, 100));
  zt::RunResult unreadable = Info({"--diff", "--no-verify", "good.img", "short.img"});
  EXPECT_EQ(unreadable.status, 2);
  EXPECT_EQ(unreadable.out, "");
}

// ---- The diff as a release note ----------------------------------------------

// Two releases packed from a firmware directory whose parameter file counts
// 512-byte sectors: uboot as it was, boot grown, rootfs shrunk, the version
// line and a comment (with an escape byte) of the parameter file changed.
class ReleaseNote : public InfoCompare {
 protected:
  void SetUp() override {
    Pack("old", "1.0.0", "# built by ci\n", 20000, 50000);
    Pack("new", "1.0.1", "# built by \x1b[2Jci\n", 24000, 40000);
  }
  // The firmware directory and its image, NAME.img.
  void Pack(const std::string& name, const std::string& version, const std::string& comment, size_t boot,
            size_t rootfs) {
    const std::string src = dir_ / name;
    params_[name] = "FIRMWARE_VER: " + version + "\nMACHINE_MODEL: ZV\n" + comment +
                    "CMDLINE: mtdparts=f:0x10@0x10(uboot),0x40@0x20(boot),0x80@0x60(rootfs),-@0xE0(userdata)\n";
    zt::WriteFile(src + "/parameter.txt", params_[name]);
    zt::WriteFile(src + "/package-file",
                  "parameter parameter.txt\nuboot uboot.bin\nboot boot.img\nrootfs rootfs.img\n");
    zt::WriteFile(src + "/uboot.bin", zt::RandomBytes(3000, 1));
    zt::WriteFile(src + "/boot.img", zt::RandomBytes(boot, 2));
    zt::WriteFile(src + "/rootfs.img", zt::RandomBytes(rootfs, unsigned(rootfs)));
    ASSERT_EQ(zt::Zarvok({"-pack", src, dir_ / (name + ".img")}).status, 0);
  }
  std::string Crc(const std::string& image) {
    const std::string bytes = zt::ReadFile(dir_ / image);
    char crc[16];
    snprintf(crc, sizeof crc, "0x%08X", zt::GetLe32(bytes, bytes.size() - 4));
    return crc;
  }
  std::string File(const std::string& path) { return zt::ReadFile(dir_ / path); }
  std::map<std::string, std::string> params_;
};

TEST_F(ReleaseNote, GivesSizesFillsChangedLinesAndTheUnchanged) {
  zt::RunResult r = Info({"--diff", "--part-unit", "sectors", "old.img", "new.img"});
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "header: crc: " + Crc("old.img") + " -> " + Crc("new.img") +
                "\n"
                "header: length: 0x13800 -> 0x12000\n"
                "header: version: 0x01000000 (1.0.0) -> 0x01000001 (1.0.1)\n"
                "item parameter (#0): sha256: " + Sha256(params_["old"]) + " -> " + Sha256(params_["new"]) +
                "\n"
                "item parameter (#0): size: 0x98 -> 0x9C (152 B -> 156 B, +4 B, +2.6 %)\n"
                "item parameter (#0): fill: 1.9 % of 8.0 KiB -> 1.9 % of 8.0 KiB\n"
                "item parameter (#0): text: @@ -1 +1 @@\n"
                "item parameter (#0): text: -FIRMWARE_VER: 1.0.0\n"
                "item parameter (#0): text: +FIRMWARE_VER: 1.0.1\n"
                "item parameter (#0): text: @@ -3 +3 @@\n"
                "item parameter (#0): text: -# built by ci\n"
                "item parameter (#0): text: +# built by \\x1B[2Jci\n"
                "item boot (#2): sha256: " + Sha256(File("old/boot.img")) + " -> " + Sha256(File("new/boot.img")) +
                "\n"
                "item boot (#2): size: 0x4E20 -> 0x5DC0 (19.5 KiB -> 23.4 KiB, +3.9 KiB, +20.0 %)\n"
                "item boot (#2): blocks: 10 -> 12\n"
                "item boot (#2): fill: 61.0 % of 32.0 KiB -> 73.2 % of 32.0 KiB\n"
                "item rootfs (#3): sha256: " + Sha256(File("old/rootfs.img")) + " -> " +
                Sha256(File("new/rootfs.img")) +
                "\n"
                "item rootfs (#3): size: 0xC350 -> 0x9C40 (48.8 KiB -> 39.1 KiB, -9.8 KiB, -20.0 %)\n"
                "item rootfs (#3): offset: 0x7000 -> 0x8000\n"
                "item rootfs (#3): blocks: 25 -> 20\n"
                "item rootfs (#3): fill: 76.3 % of 64.0 KiB -> 61.0 % of 64.0 KiB\n"
                "unchanged: uboot (#1)\n");

  // In bytes (the default) the same partitions are 512 times smaller.
  zt::RunResult bytes = Info({"--diff", "old.img", "new.img"});
  EXPECT_NE(bytes.out.find("\nitem boot (#2): fill: 31250.0 % of 64 B -> 37500.0 % of 64 B\n"), std::string::npos)
      << bytes.out;

  std::string error;
  const zt::Json doc =
      zt::ParseJson(Info({"--diff", "--json", "--part-unit", "512", "old.img", "new.img"}).out, &error);
  ASSERT_EQ(error, "");
  EXPECT_FALSE(doc.at("ok").get<bool>());
  EXPECT_FALSE(doc.at("same").get<bool>());
  EXPECT_TRUE(doc.at("complete").get<bool>());
  EXPECT_EQ(doc.at("parameter_text").dump(),
            R"(["@@ -1 +1 @@","-FIRMWARE_VER: 1.0.0","+FIRMWARE_VER: 1.0.1","@@ -3 +3 @@","-# built by ci",)"
            R"("+# built by \u001b[2Jci"])");
  EXPECT_EQ(doc.at("unchanged").dump(), R"([{"name":"uboot","name_hex":null,"a_index":1,"b_index":1}])");
  const zt::Json& items = doc.at("items");
  ASSERT_EQ(items.size(), 3u);
  // -pack gave the parameter item's record the first partition's numbers.
  EXPECT_EQ(items.at(0).at("a_fill").at("percent").get<double>(), 1.9);
  EXPECT_EQ(items.at(1).at("name").get<std::string>(), "boot");
  EXPECT_EQ(items.at(1).at("a_fill").dump(), R"({"partition_bytes":32768,"partition_bytes_dec":"32768","percent":61.0})");
  EXPECT_EQ(items.at(1).at("b_fill").dump(), R"({"partition_bytes":32768,"partition_bytes_dec":"32768","percent":73.2})");
  EXPECT_EQ(items.at(2).at("b_fill").at("percent").get<double>(), 61.0);
  for (const zt::Json& item : items) EXPECT_TRUE(item.at("not_compared").is_null()) << item.dump();
}

// A new image cut short inside rootfs, compared with --no-verify: the items
// that lie inside it are compared, rootfs is not, and the comparison is
// incomplete (2), in both forms.
TEST_F(ReleaseNote, TruncatedImageNamesWhatWasNotCompared) {
  const std::string whole = File("new.img");
  zt::WriteFile(dir_ / "cut.img", whole.substr(0, 0xA000));
  const std::string noted = "not compared: cut.img: its content of 0x9C40 bytes at 0x8000 runs past the end of the "
                            "image (0x9FFC)";
  zt::RunResult r = Info({"--diff", "--no-verify", "--part-unit", "sectors", "old.img", "cut.img"});
  EXPECT_EQ(r.status, 2) << r.err;
  EXPECT_EQ(r.err, "zarvok-info: cut.img: truncated: the file holds 0xA000 bytes, its header gives the length "
                   "0x12000 and a 4-byte CRC: 32772 bytes are missing (compared all the same)\n");
  const size_t rootfs = r.out.find("\nitem rootfs (#3): ");
  ASSERT_NE(rootfs, std::string::npos) << r.out;
  EXPECT_EQ(r.out.substr(rootfs + 1),
            "item rootfs (#3): size: 0xC350 -> 0x9C40 (48.8 KiB -> 39.1 KiB, -9.8 KiB, -20.0 %)\n"
            "item rootfs (#3): offset: 0x7000 -> 0x8000\n"
            "item rootfs (#3): blocks: 25 -> 20\n"
            "item rootfs (#3): fill: 76.3 % of 64.0 KiB -> 61.0 % of 64.0 KiB\n"
            "item rootfs (#3): " + noted + "\nunchanged: uboot (#1)\n");
  EXPECT_NE(r.out.find("\nitem boot (#2): sha256: "), std::string::npos) << "compared: it lies inside";

  // Cut inside rootfs alone, and the rest the same: still not the same.
  zt::RunResult self = Info({"--diff", "--no-verify", "--part-unit", "sectors", "new.img", "cut.img"});
  // (no fill line: neither the size nor the partition changed)
  EXPECT_EQ(self.status, 2) << self.err;
  EXPECT_EQ(self.out, "header: crc: " + Crc("new.img") + " -> " + Crc("cut.img") + "\nitem rootfs (#3): " + noted +
                          "\nunchanged: parameter (#0), uboot (#1), boot (#2)\n");

  std::string error;
  const zt::Json doc = zt::ParseJson(Info({"--diff", "--json", "--no-verify", "new.img", "cut.img"}).out, &error);
  ASSERT_EQ(error, "");
  EXPECT_FALSE(doc.at("ok").get<bool>());
  EXPECT_FALSE(doc.at("same").get<bool>());
  EXPECT_FALSE(doc.at("complete").get<bool>());
  ASSERT_EQ(doc.at("items").size(), 1u);
  EXPECT_EQ(doc.at("items").at(0).at("name").get<std::string>(), "rootfs");
  EXPECT_EQ(doc.at("items").at(0).at("fields").size(), 0u);
  EXPECT_EQ(doc.at("items").at(0).at("not_compared").get<std::string>(), noted.substr(strlen("not compared: ")));
  EXPECT_EQ(doc.at("unchanged").size(), 3u);
}

// ---- Holes ------------------------------------------------------------------

// Writes a file of `size` bytes holding `data` at each of `at`, the rest a
// hole.
void WriteSparse(const std::string& path, uint64_t size, const std::vector<std::pair<uint64_t, std::string>>& data) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  for (const auto& d : data) ASSERT_EQ(pwrite(fd, d.second.data(), d.second.size(), off_t(d.first)), ssize_t(d.second.size()));
  ASSERT_EQ(ftruncate(fd, off_t(size)), 0);
  close(fd);
}

// Drops the file's pages from the page cache.
void Evict(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  fdatasync(fd);
  ASSERT_EQ(posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED), 0);
  close(fd);
}

// How many pages of [from, to) of the file sit in the page cache.
size_t ResidentPages(const std::string& path, uint64_t from, uint64_t to) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) return ~size_t(0);
  const size_t page = size_t(sysconf(_SC_PAGESIZE));
  from = from / page * page;
  void* map = mmap(nullptr, size_t(to - from), PROT_READ, MAP_SHARED, fd, off_t(from));
  close(fd);
  if (map == MAP_FAILED) return ~size_t(0);
  std::vector<unsigned char> vec((size_t(to - from) + page - 1) / page);
  size_t n = ~size_t(0);
  if (mincore(map, size_t(to - from), vec.data()) == 0) {
    n = 0;
    for (unsigned char v : vec) n += v & 1;
  }
  munmap(map, size_t(to - from));
  return n;
}

// An item of 96 MiB with data at its start, in its middle and at its end:
// --checksums and --diff read the data and leave the holes unread, whose
// pages (but a margin the kernel's read-ahead may fill) stay out of the page
// cache; the sums are those of the item's bytes.
TEST_F(InfoCompare, HolesAreNeverRead) {
  const uint64_t size = 96 * kMiB;
  const std::string head = zt::RandomBytes(64 * 1024, 1), middle = zt::RandomBytes(100 * 1024 + 3, 2),
                    tail = zt::RandomBytes(5000, 3);
  zt::WriteFile(dir_ / "src/parameter", zt::ParamText("-@0x2000(big)"));
  zt::WriteFile(dir_ / "src/package-file", "parameter parameter\nbig big.img\n");
  WriteSparse(dir_ / "src/big.img", size, {{0, head}, {48 * kMiB, middle}, {size - tail.size(), tail}});
  ASSERT_EQ(zt::Zarvok({"-pack", dir_ / "src", dir_ / "a.img"}).status, 0);
  ASSERT_EQ(zt::Zarvok({"-pack", dir_ / "src", dir_ / "b.img"}).status, 0);
  std::string error;
  const zt::Json doc = zt::ParseJson(Info({"--json", "a.img"}).out, &error);
  ASSERT_EQ(error, "");
  uint64_t item = 0;
  for (const zt::Json& it : doc.at("items"))
    if (it.at("name").get<std::string>() == "big") item = it.at("offset").get<uint64_t>();
  ASSERT_NE(item, 0u);
  // The holes' inner parts: 8 MiB kept clear of each run of data.
  const std::vector<std::pair<uint64_t, uint64_t>> holes = {{item + 8 * kMiB, item + 40 * kMiB},
                                                            {item + 56 * kMiB, item + 88 * kMiB}};
  const std::string sum = zt::Run("/usr/bin/sha256sum", {dir_ / "src/big.img"}).out.substr(0, 64);

  struct Run {
    const char* label;
    std::vector<std::string> args;
    std::string inOut;
  };
  for (const Run& run : {Run{"checksums", {"--checksums", "a.img"}, sum},
                         Run{"json checksums", {"--json", "--checksums", "a.img"}, "\"sha256\": \"" + sum + "\""},
                         Run{"diff", {"--diff", "a.img", "b.img"}, ""}}) {
    Evict(dir_ / "a.img");
    Evict(dir_ / "b.img");
    zt::RunResult r = Info(run.args);
    EXPECT_EQ(r.status, 0) << run.label << ": " << r.err;
    EXPECT_NE(r.out.find(run.inOut), std::string::npos) << run.label << ":\n" << r.out;
    for (const auto& h : holes) {
      EXPECT_EQ(ResidentPages(dir_ / "a.img", h.first, h.second), 0u) << run.label;
      EXPECT_EQ(ResidentPages(dir_ / "b.img", h.first, h.second), 0u) << run.label;
    }
    EXPECT_GT(ResidentPages(dir_ / "a.img", item, item + 64 * 1024), 0u) << run.label << ": the data was read";
  }
}

// Two images of a 1 TiB item that is one hole but for a few bytes: --diff
// finds them the same without reading the terabyte (a run that did would
// not end).
TEST_F(InfoCompare, DiffOfTerabyteHoles) {
  const uint64_t size = uint64_t(1) << 40;
  zt::WriteFile(dir_ / "src/parameter", zt::ParamText("-@0x2000(big)"));
  zt::WriteFile(dir_ / "src/package-file", "parameter parameter\nbig big.img\n");
  WriteSparse(dir_ / "src/big.img", size, {{0, "start"}, {size - 3, "end"}});
  zt::RunResult pack = zt::Zarvok({"-pack", dir_ / "src", dir_ / "a.img"});
  if (pack.status != 0) GTEST_SKIP() << "this file system takes no 1 TiB sparse file: " << pack.out;
  ASSERT_EQ(zt::Zarvok({"-pack", dir_ / "src", dir_ / "b.img"}).status, 0);
  zt::RunResult same = Info({"--diff", "a.img", "b.img"});
  EXPECT_EQ(same.status, 0) << same.err;
  EXPECT_EQ(same.out, "");
}

}  // namespace
