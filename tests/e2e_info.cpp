// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info run as a child process on images that zarvok packs from small
// source directories: the table for people, the JSON document (read back with
// nlohmann-json), the one-line verdict, item extraction, and every refusal
// with its exit status.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <regex>
#include <set>
#include <sstream>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "json_oracle.h"
#include "test_support.h"
#include "zarvok_version.h"

namespace {

using zt::operator<<;  // case rows print as their label

// Exit statuses as the plain numbers a caller of zarvok-info sees, written out here so that
// renumbering them in the tool fails these tests. kMisfit is a verdict on the layout and not on
// the bytes: the fixture's image ends the listing with 6 while --verify ends with 0 on the same
// file.
constexpr int kDamaged = 1, kUsage = 2, kUnreadable = 3, kNotFound = 4, kWriteFailed = 5, kMisfit = 6;

// Record layout: item i at 140 + 112 i; name at +0, file at +32, size at +108.
constexpr size_t kRecords = 140, kRecordSize = 112;

// Eight upper-case digits with leading zeros, as the tool prints a CRC: 0x1A becomes "0x0000001A".
// A shorter form would make the whole-text comparisons fail for a CRC that happens to start with a
// zero digit. The ten characters and the NUL fit in the 16 bytes.
std::string Hex8(uint32_t v) {
  char buf[16];
  snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// The words of the table row whose first word is first.
std::vector<std::string> Row(const std::string& text, const std::string& first) {
  // Splitting on blanks makes the result independent of column widths, but one column can give
  // several words: "0x1388 (4.9 KiB)" gives three. The first matching line wins, and no match
  // gives an empty vector, which then fails the caller's comparison.
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    // When the last line has no newline, end is npos and the count end - start is larger than what
    // is left, so substr takes the rest of the text. The assignment at the loop's end then moves
    // start to the size and the loop stops.
    std::istringstream line(text.substr(start, end - start));
    std::vector<std::string> words;
    for (std::string w; line >> w;) words.push_back(w);
    // A blank line gives no words, so the emptiness test has to come before words[0] is read.
    if (!words.empty() && words[0] == first) return words;
    start = end == std::string::npos ? text.size() : end + 1;
  }
  return {};
}

// 175 bytes of text, a count that expectations below depend on (the array's size is one more, for
// the NUL). The model holds a quote, a backslash and a tab, and the manufacturer ends in a lone
// 0xE9, which is not valid UTF-8. boot ends at 0x4000, exactly where backup starts, which is no
// overlap; rootfs has no size, and late starts inside it.
const char kParam[] =
    "FIRMWARE_VER: 1.2.3\n"
    "MACHINE_MODEL:Model\"X\\\tY\n"
    "MACHINE_ID:id-7\n"
    "MANUFACTURER:Acme\xe9\n"
    "mtdparts=f:0x2000@0x2000(boot),0x1000@0x4000(backup),-@0x8000(rootfs:grow),0x1000@0x9000(late)\n";

// A source directory with the cases the table shows: the parameter item, a
// content shared by a second item (named in other letter case), an empty
// item, a name with a directory part, and a partition that meets a growing
// one listed before it (the packer only compares neighbours' ends modulo
// 2^32, so it lets that through).
class InfoImage : public ::testing::Test {
 public:
  // The sizes are chosen for the 0x800-byte blocks of the image: 5000 bytes take three blocks with
  // the last partly filled, and 2049 bytes take two with a single byte in the second. The fixed
  // seeds give the same contents on every run, so the image's size and offsets can be written out
  // in the tests.
  void SetUp() override {
    boot_ = zt::RandomBytes(5000, 1);
    rootfs_ = zt::RandomBytes(2049, 2);
    // The third line names BOOT.IMG, but no such file is written below: the packer has to match it
    // to boot.img. The tests then expect the item to be stored as boot.img and to share item 1's
    // content.
    zt::WriteFile(dir_ / "src/package-file",
                  "parameter  param.txt\nboot       boot.img\nbackup     BOOT.IMG\nempty      empty.bin\n"
                  "rootfs     sub/rootfs.img\n");
    zt::WriteFile(dir_ / "src/param.txt", kParam);
    zt::WriteFile(dir_ / "src/boot.img", boot_);
    zt::WriteFile(dir_ / "src/empty.bin", "");
    zt::WriteFile(dir_ / "src/sub/rootfs.img", rootfs_);
    zt::RunResult packed = zt::Zarvok({"-pack", dir_ / "src", image_});
    // A fatal failure in SetUp keeps the test body from running, so no test goes on to judge an
    // image that was not packed.
    ASSERT_EQ(packed.status, 0) << packed.out;
  }

  // The tool runs inside the temporary directory, so the tests can pass the bare name "fw.img" and
  // compare whole messages that repeat it, with no random directory name in them. The nullptr
  // means that no hook runs in the child.
  zt::RunResult Info(std::vector<std::string> args) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
  }

  // Changes the image and gives it a matching trailer again, so that only
  // the checks behind the trailing CRC can find the change.
  void Rewrite(const std::function<void(std::string&)>& change) {
    // The callback sees the image without its last four bytes, so its offsets count from the start
    // of the file and cannot reach the trailer. Only the trailing CRC is made again: the header's
    // length and the parameter container's own CRC stay as the callback leaves them, which the
    // damage cases further down rely on.
    std::string bytes = zt::ReadFile(image_);
    std::string body = bytes.substr(0, bytes.size() - 4);
    change(body);
    uint32_t crc = zt::ImageCrc(body);
    // The trailer is little-endian: a CRC of 0x11223344 is appended as 44 33 22 11. StoredCrc
    // reads it back in the same order, and both have to change together.
    for (int i = 0; i < 4; ++i) body += char(crc >> (8 * i));
    zt::WriteFile(image_, body);
  }

  // Overwrites four bytes in place, lowest first: 0x3000 becomes 00 30 00 00. It does not grow the
  // string, so at + 3 must lie inside it. It is static because the callbacks given to Rewrite
  // receive only the bytes, not the fixture.
  static void Put32(std::string& bytes, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = char(v >> (8 * i));
  }

  // Takes the CRC from the file instead of computing it, so the expected texts hold whatever the
  // packer wrote; whether it is right is for the tool's "(matches)" to say.
  uint32_t StoredCrc() {
    std::string bytes = zt::ReadFile(image_);
    uint32_t crc = 0;
    // The cast to uint8_t comes first because char may be signed: a byte 0xE9 would otherwise
    // widen to 0xFFFFFFE9 and set all the higher bits of the result.
    for (int i = 0; i < 4; ++i) crc |= uint32_t(uint8_t(bytes[bytes.size() - 4 + i])) << (8 * i);
    return crc;
  }

  // dir_ has to be declared before image_, whose initializer uses it, since members are
  // initialized in the order of declaration. They are public because the damage functions of the
  // table below work on the fixture from outside.
  zt::TempDir dir_;
  const std::string image_ = dir_ / "fw.img";
  std::string boot_, rootfs_;
};

TEST_F(InfoImage, PrintsHeaderItemsAndLayout) {
  zt::RunResult r = Info({"fw.img"});
  EXPECT_EQ(r.status, 0) << "the listing notes the layout's problems; only --check judges them";
  EXPECT_EQ(Info({"--check", "fw.img"}).status, kMisfit);
  EXPECT_EQ(r.err, "");
  // Texts as stored, bytes a terminal would act on escaped; offsets, sizes
  // and partition numbers in hexadecimal; the shared content names its owner.
  EXPECT_EQ(r.out,
            "Image:         fw.img\n"
            "File size:     0x3804 (14340 bytes)\n"
            "CRC:           " +
                Hex8(StoredCrc()) +
                " (matches)\n"
                "Tag:           QVZK\n"
                "Length:        0x3800 (no high word)\n"
                "Model:         \"Model\\\"X\\\\\\x09Y\"\n"
                "Machine id:    \"id-7\"\n"
                "Manufacturer:  \"Acme\\xE9\"\n"
                "Version:       0x01020003 (1.2.3)\n"
                "Items:         5\n"
                "\n"
                "Items:\n"
                "  #  name       file            offset  off.hi              size  size.hi  blocks   flash           part size"
                "  fits            shares\n"
                "  0  parameter  param.txt        0x800       -      0xBB (187 B)        -       1     0x0    0x2000 (8.0 KiB)"
                "  yes\n"
                "  1  boot       boot.img        0x1000       -  0x1388 (4.9 KiB)        -       3  0x2000    0x2000 (8.0 KiB)"
                "  yes\n"
                "  2  backup     boot.img        0x1000       -  0x1388 (4.9 KiB)        -       3  0x4000    0x1000 (4.0 KiB)"
                "  NO, 904 B over  #1 boot\n"
                "  3  empty      empty.bin       0x2800       -         0x0 (0 B)        -       0   unset           0x0 (0 B)"
                "  -\n"
                "  4  rootfs     sub/rootfs.img  0x2800       -   0x801 (2.0 KiB)        -       2  0x8000  0xFFFFFFFF (grows)"
                "  grows\n"
                "\n"
                "Partitions (item #0, param.txt):\n"
                "  name    offset    size     end  overlaps\n"
                "  boot    0x2000  0x2000  0x4000\n"
                "  backup  0x4000  0x1000  0x5000\n"
                "  rootfs  0x8000       -       -\n"
                "  late    0x9000  0x1000  0xA000  OVERLAPS rootfs\n"
                "\n"
                "Layout check (partition unit: 1 byte):\n"
                "  note: item #2 (backup): 5000 bytes (4.9 KiB) do not fit its partition of 4096 bytes (4.0 KiB) at "
                "0x4000 bytes, 904 bytes over\n"
                "  note: partitions #2 (rootfs) and #3 (late) overlap\n"
                "  note: item #3 (empty) has no partition\n"
                "  note: partition #3 (late) holds no item\n");
}

TEST_F(InfoImage, JsonCarriesTheSameValues) {
  zt::RunResult r = Info({"--json", "fw.img"});
  ASSERT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  std::string error;
  zt::Json doc = zt::ParseJson(r.out, &error);
  ASSERT_EQ(error, "") << r.out;

  EXPECT_EQ(doc.at("schema_version").get<int>(), 2);
  EXPECT_EQ(doc.at("image").get<std::string>(), "fw.img");
  EXPECT_TRUE(doc.at("ok").get<bool>()) << "the run's verdict: the listing does not judge its misfit";
  EXPECT_TRUE(doc.at("verdict").at("ok").get<bool>()) << "the image's own: intact";
  EXPECT_EQ(doc.at("file_size").get<uint64_t>(), 14340u);
  EXPECT_EQ(doc.at("file_size_dec").get<std::string>(), "14340");
  EXPECT_EQ(doc.at("crc").get<uint64_t>(), StoredCrc());
  EXPECT_EQ(doc.at("tag").get<std::string>(), "QVZK");
  EXPECT_EQ(doc.at("length").get<uint64_t>(), 0x3800u);
  EXPECT_TRUE(doc.at("length_high").is_null());
  EXPECT_EQ(doc.at("machine_model").get<std::string>(), "Model\"X\\\tY");  // quote, backslash and tab escaped and read back
  EXPECT_EQ(doc.at("machine_id").get<std::string>(), "id-7");
  EXPECT_TRUE(doc.at("machine_model_hex").is_null());
  // Latin-1 is no UTF-8: no string that would read as "Acme\u00e9", the bytes.
  EXPECT_TRUE(doc.at("manufacturer").is_null());
  EXPECT_EQ(doc.at("manufacturer_hex").get<std::string>(), "41636d65e9");
  EXPECT_EQ(doc.at("version").get<uint64_t>(), 0x01020003u);
  EXPECT_EQ(doc.at("version_text").get<std::string>(), "1.2.3");
  EXPECT_EQ(doc.at("item_count").get<uint64_t>(), 5u);
  EXPECT_EQ(doc.at("item_count_extension").get<uint64_t>(), 0u);

  struct Expected {
    const char* name;
    const char* file;
    uint64_t offset, size, blocks;
    int64_t flash, part;  // -1: null (no flash offset, no partition or a growing one)
    int64_t shares;       // -1: none
    const char* fits;     // "true", "false" or "null"
  };
  const Expected items[] = {
      {"parameter", "param.txt", 0x800, sizeof kParam - 1 + 12, 1, 0, 0x2000, -1, "true"},
      {"boot", "boot.img", 0x1000, 5000, 3, 0x2000, 0x2000, -1, "true"},
      {"backup", "boot.img", 0x1000, 5000, 3, 0x4000, 0x1000, 1, "false"},
      {"empty", "empty.bin", 0x2800, 0, 0, -1, -1, -1, "null"},
      {"rootfs", "sub/rootfs.img", 0x2800, 2049, 2, 0x8000, -1, -1, "null"},
  };
  ASSERT_EQ(doc.at("items").size(), 5u);
  for (size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(items[i].name);
    const zt::Json& item = doc.at("items")[i];
    EXPECT_EQ(item.at("index").get<uint64_t>(), i);
    EXPECT_EQ(item.at("name").get<std::string>(), items[i].name);
    EXPECT_EQ(item.at("file").get<std::string>(), items[i].file);
    EXPECT_EQ(item.at("offset").get<uint64_t>(), items[i].offset);
    EXPECT_TRUE(item.at("offset_high").is_null());
    EXPECT_EQ(item.at("size").get<uint64_t>(), items[i].size);
    EXPECT_TRUE(item.at("size_high").is_null());
    EXPECT_EQ(item.at("blocks").get<uint64_t>(), items[i].blocks);
    EXPECT_EQ(item.at("offset_dec").get<std::string>(), std::to_string(items[i].offset));
    EXPECT_EQ(item.at("size_dec").get<std::string>(), std::to_string(items[i].size));
    EXPECT_EQ(item.at("flash_offset").dump(), items[i].flash < 0 ? "null" : std::to_string(items[i].flash));
    EXPECT_EQ(item.at("part_size").dump(), items[i].part < 0 ? "null" : std::to_string(items[i].part));
    EXPECT_EQ(item.at("grows").get<bool>(), items[i].part < 0 && items[i].flash >= 0);
    // Bytes beside the raw numbers, in the unit (1 here), as exact strings too.
    EXPECT_EQ(item.at("flash_offset_bytes").dump(), item.at("flash_offset").dump());
    EXPECT_EQ(item.at("flash_offset_bytes_dec").dump(),
              items[i].flash < 0 ? "null" : "\"" + std::to_string(items[i].flash) + "\"");
    EXPECT_EQ(item.at("part_size_bytes").dump(), item.at("part_size").dump());
    EXPECT_EQ(item.at("fits").dump(), items[i].fits);
    EXPECT_EQ(item.at("overflow").dump(), i == 2 ? "904" : "null");
    if (items[i].shares < 0) {
      EXPECT_TRUE(item.at("shares").is_null());
    } else {
      EXPECT_EQ(item.at("shares").get<int64_t>(), items[i].shares);
    }
  }

  EXPECT_EQ(doc.at("parameter_item").get<uint64_t>(), 0u);
  EXPECT_TRUE(doc.at("layout_problem").is_null());
  EXPECT_TRUE(doc.at("unpack_problem").is_null());
  EXPECT_EQ(doc.at("part_unit").get<uint64_t>(), 1u);
  EXPECT_EQ(doc.at("part_unit_source").get<std::string>(), "default");
  EXPECT_FALSE(doc.at("layout_check").at("ok").get<bool>());
  EXPECT_EQ(doc.at("layout_check").at("misfits").get<uint64_t>(), 1u);
  EXPECT_TRUE(doc.at("layout_check").at("hints").empty()) << "one misfit of three: no reason to read sectors";
  EXPECT_TRUE(doc.at("same_outputs").empty()) << "boot and backup unpack to boot.img, with the same content";
  // No sentinel number anywhere in the document.
  EXPECT_EQ(r.out.find("4294967295"), std::string::npos);
  const zt::Json& parts = doc.at("partitions");
  ASSERT_EQ(parts.size(), 4u);
  EXPECT_EQ(parts.at(0).at("name").get<std::string>(), "boot");
  EXPECT_EQ(parts.at(0).at("offset").get<uint64_t>(), 0x2000u);
  EXPECT_EQ(parts.at(0).at("end").get<uint64_t>(), 0x4000u);
  EXPECT_EQ(parts.at(0).at("offset_bytes").get<uint64_t>(), 0x2000u);
  EXPECT_EQ(parts.at(0).at("size_bytes_dec").get<std::string>(), "8192");
  EXPECT_EQ(parts.at(0).at("end_bytes").get<uint64_t>(), 0x4000u);
  EXPECT_EQ(parts.at(2).at("name").get<std::string>(), "rootfs");  // cut before its ':'
  EXPECT_TRUE(parts.at(2).at("size").is_null());
  EXPECT_TRUE(parts.at(2).at("grows").get<bool>());
  EXPECT_TRUE(parts.at(2).at("end").is_null());
  EXPECT_TRUE(parts.at(2).at("size_bytes").is_null());
  EXPECT_TRUE(parts.at(2).at("end_bytes").is_null());
  EXPECT_EQ(parts.at(2).at("offset_bytes").get<uint64_t>(), 0x8000u);
  EXPECT_EQ(parts.at(3).at("overlaps").size(), 1u);
  EXPECT_EQ(parts.at(3).at("overlaps")[0].get<uint64_t>(), 2u);
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(parts.at(i).at("overlaps").size(), 0u) << i;
}

TEST_F(InfoImage, VerifyPrintsOneLine) {
  // The same image gives kMisfit in the listing. --verify judges whether the image is intact and
  // can be unpacked, so partitions that are too small do not change its status.
  zt::RunResult r = Info({"--verify", "fw.img"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "fw.img: OK, 5 items, CRC " + Hex8(StoredCrc()) + "\n");
}

// A crafted record: a name that a terminal would obey and a content position
// with its high-word marker (on an empty item, so nothing is read there).
TEST_F(InfoImage, ShowsHostileNamesInertAndReadsHighWords) {
  Rewrite([](std::string& b) {
    size_t rec = kRecords + 3 * kRecordSize;
    std::memcpy(&b[rec], "e\x1b[2J\0", 6);
    b[rec + 32 + 50] = 'H';
    Put32(b, rec + 32 + 51, 1);
  });
  zt::RunResult text = Info({"fw.img"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_EQ(text.out.find('\x1b'), std::string::npos);
  EXPECT_EQ(Row(text.out, "3"), (std::vector<std::string>{"3", "e\\x1B[2J", "empty.bin", "0x100002800", "0x1", "0x0",
                                                          "(0", "B)", "-", "0", "unset", "0x0", "(0", "B)", "-"}));

  zt::RunResult json = Info({"--json", "fw.img"});
  std::string error;
  zt::Json doc = zt::ParseJson(json.out, &error);
  ASSERT_EQ(error, "") << json.out;
  const zt::Json& item = doc.at("items")[3];
  EXPECT_EQ(item.at("name").get<std::string>(), "e\x1b[2J");
  EXPECT_EQ(item.at("offset").get<uint64_t>(), 0x100002800ull);
  EXPECT_EQ(item.at("offset_high").get<uint64_t>(), 1u);
}

TEST_F(InfoImage, WithoutParameterItemShowsNoLayout) {
  Rewrite([](std::string& b) { std::memcpy(&b[kRecords], "param\0", 6); });
  zt::RunResult text = Info({"fw.img"});
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("\nPartitions: not shown, the image has no item named parameter\n"), std::string::npos);
  std::string error;
  zt::Json doc = zt::ParseJson(Info({"--json", "fw.img"}).out, &error);
  ASSERT_EQ(error, "");
  EXPECT_TRUE(doc.at("parameter_item").is_null());
  EXPECT_EQ(doc.at("layout_problem").get<std::string>(), "the image has no item named parameter");
  EXPECT_EQ(doc.at("partitions").size(), 0u);
}

// The package list may give the parameter item the file of an earlier item;
// it then shares that item's plain content, which is no container. The
// image is sound, the layout is read from the plain text, and extraction
// cuts the container's framing from it as -unpack does.
// zarvok itself refuses to pack this shape, but other writers may produce it.
TEST(InfoParameter, SharingPlainContentIsNoDamage) {
  zt::TempDir dir;
  const std::string param = "FIRMWARE_VER: 1.0\nmtdparts=f:0x1000@0x1000(conf)\n";
  // Both items name the file "params", and the second is added with empty content, so it refers to
  // the first one's bytes. Those begin with "FIRMWARE" and not with a container tag, which would
  // be damage in a parameter item that had content of its own.
  zt::WriteFile(dir / "fw.img", zt::ImageBuilder()
                                    .Version(0x01000000)
                                    .Add("conf", "params", param, 0x1000, 0x1000)
                                    .Add("parameter", "params", "", 0x1000, 0)
                                    .Build());

  EXPECT_EQ(zt::ZarvokInfo({"--verify", dir / "fw.img"}).status, 0);
  zt::RunResult r = zt::ZarvokInfo({"--json", dir / "fw.img"});
  std::string error;
  zt::Json doc = zt::ParseJson(r.out, &error);
  ASSERT_EQ(error, "") << r.out << r.err;
  // Here 0 is the index of a real item, conf; an item that shares nothing has null.
  EXPECT_EQ(doc.at("items").at(1).at("shares").get<uint64_t>(), 0u);
  EXPECT_TRUE(doc.at("layout_problem").is_null());
  ASSERT_EQ(doc.at("partitions").size(), 1u);
  EXPECT_EQ(doc.at("partitions").at(0).at("name").get<std::string>(), "conf");

  zt::RunResult out = zt::ZarvokInfo({"--extract", "parameter", "-o", "-", dir / "fw.img"});
  EXPECT_EQ(out.status, 0);
  // The first 8 and the last 4 bytes go, whatever they hold. Of the 49 bytes of text, 37 are left,
  // from "_VER: 1.0" to "(co".
  EXPECT_EQ(out.out, param.substr(8, param.size() - 12));
}

// The source is a number because the table of cases is built before any fixture exists; the
// contents themselves are made in SetUp, and Expected looks them up once the test runs.
struct ExtractCase {
  const char* label;
  const char* name;
  int source;  // 0 parameter file, 1 boot, 2 rootfs, 3 nothing
};


class InfoExtract : public InfoImage, public ::testing::WithParamInterface<ExtractCase> {
 protected:
  // For the parameter item this is the bare text, without the 12 bytes of container that the
  // item's size in the listing includes. kParam holds no NUL before its end, so converting it to a
  // string keeps all of it.
  std::string Expected() const {
    switch (GetParam().source) {
      case 0: return kParam;
      case 1: return boot_;
      case 2: return rootfs_;
      default: return "";
    }
  }
};

// The two runs also cover both spellings and orders: short option and image last, then
// --extract=NAME and --output with the image first. With - as the output, standard output must
// hold the item's bytes and nothing else, so a message there would show up as a difference.
TEST_P(InfoExtract, WritesItemDataToFileAndStdout) {
  zt::RunResult toFile = Info({"--extract", GetParam().name, "-o", "out.bin", "fw.img"});
  EXPECT_EQ(toFile.status, 0) << toFile.err;
  EXPECT_EQ(toFile.out, "");
  EXPECT_EQ(zt::ReadFile(dir_ / "out.bin"), Expected());

  zt::RunResult toStdout = Info({"fw.img", "--extract=" + std::string(GetParam().name), "--output", "-"});
  EXPECT_EQ(toStdout.status, 0) << toStdout.err;
  EXPECT_EQ(toStdout.out, Expected());
  EXPECT_EQ(toStdout.err, "");
}

// backup has to give boot's content, since both records point at the same offset. rootfs checks
// that the item's size ends the output: its second block holds one byte, and the padding after it
// must not be written.
INSTANTIATE_TEST_SUITE_P(Items, InfoExtract,
                         ::testing::Values(ExtractCase{"ParameterWithoutContainer", "parameter", 0},
                                           ExtractCase{"NameInOtherCase", "BOOT", 1},
                                           ExtractCase{"SharedContent", "backup", 1},
                                           ExtractCase{"EmptyItem", "empty", 3},
                                           ExtractCase{"PartialLastBlock", "rootfs", 2}),
                         zt::ByLabel());

TEST_F(InfoImage, ExtractRefusals) {
  // Kept for the comparison at the end: for the row that names the image itself as output, absence
  // cannot be checked, so the proof is that the image's bytes are unchanged after all the rows.
  const std::string before = zt::ReadFile(image_);
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string err;
    std::string output;  // must not exist afterwards (empty: none)
  };
  const Case cases[] = {
      {{"--extract", "nope", "-o", "x.bin", "fw.img"}, kNotFound, "zarvok-info: fw.img: no item named \"nope\"\n",
       "x.bin"},
      {{"--extract", "boot", "-o", "fw.img", "fw.img"}, kWriteFailed,
       "zarvok-info: fw.img: is the image itself; not overwritten\n", ""},
      {{"--extract", "boot", "-o", "missing/x.bin", "fw.img"}, kWriteFailed,
       "zarvok-info: missing/x.bin: cannot create: No such file or directory\n", "missing/x.bin"},
      // A full device: the failure is reported and the device left in place.
      {{"--extract", "boot", "-o", "/dev/full", "fw.img"}, kWriteFailed,
       "zarvok-info: /dev/full: cannot write: No space left on device\n", ""},
  };
  for (const Case& c : cases) {
    // Relies on every row starting with --extract NAME -o FILE; a row with another order would be
    // labelled wrongly.
    SCOPED_TRACE(c.args[1] + " -o " + c.args[3]);
    zt::RunResult r = Info(c.args);
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
    EXPECT_EQ(r.out, "");
    if (!c.output.empty()) {
      EXPECT_FALSE(zt::Exists(dir_ / c.output));
    }
  }
  EXPECT_EQ(zt::ReadFile(image_), before);
  // A tool that removes its output after a failed write would delete the device node itself when
  // run with enough rights.
  EXPECT_TRUE(zt::Exists("/dev/full"));
}

// The shell can make the image itself the standard output of --extract -o -
// ("1<>fw.img" writes over its start, ">>fw.img" appends to it): refused as
// -o fw.img is, before a byte is written.
TEST_F(InfoImage, ExtractRefusesStandardOutputThatIsTheImage) {
  const std::string before = zt::ReadFile(image_);
  // None of these truncates the file; a plain ">fw.img" would have the shell empty the image
  // before the tool starts. The third goes through a hard link, so comparing path names is not
  // enough: the tool has to recognize the same file under another name.
  for (const std::string redirect : {"1<>fw.img", ">>fw.img", "1<>fw-link.img"}) {
    SCOPED_TRACE(redirect);
    zt::WriteFile(image_, before);
    // link() fails when the new name exists, so the link of the round before has to go first. In
    // the first round there is none, and the failed removal does not matter.
    std::remove((dir_ / "fw-link.img").c_str());
    ASSERT_EQ(link(image_.c_str(), (dir_ / "fw-link.img").c_str()), 0);
    // After -c, bash takes the next argument as $0, so the tool's path reaches the command line
    // without having to be quoted into the string. The shell opens the redirection, and the tool
    // simply inherits descriptor 1.
    zt::RunResult r = zt::Run("/bin/bash", {"-c", "\"$0\" --extract boot -o - fw.img " + redirect, zt::ZarvokInfoPath()},
                              zt::RunOptions{dir_.path(), nullptr});
    EXPECT_EQ(r.status, kWriteFailed);
    EXPECT_EQ(r.err, "zarvok-info: standard output: is the image itself; not overwritten\n");
    // Compared inside EXPECT_TRUE so that a failure prints the short message and not two binary
    // images.
    EXPECT_TRUE(zt::ReadFile(image_) == before) << "the image was written to";
  }
  // Another file as standard output still receives the item.
  zt::RunResult r = zt::Run("/bin/bash", {"-c", "\"$0\" --extract boot -o - fw.img >>boot.out", zt::ZarvokInfoPath()},
                            zt::RunOptions{dir_.path(), nullptr});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(zt::ReadFile(dir_ / "boot.out") == boot_);
}

// Standard output opened read-write on the image, as "1<>fw.img" gives it,
// in every mode that prints: refused with status 5 before a byte is written,
// the image as it was and no output file made; for --diff whichever of the
// two it is, and with several images whichever it is.
struct StdoutCase {
  const char* label;
  std::vector<std::string> args;
  std::string stdoutOn = "fw.img";  // the name opened as standard output
  bool stderrToo = false;          // standard error is the same descriptor ("2>&1")
};

class StandardOutputOnTheImage : public InfoImage, public ::testing::WithParamInterface<StdoutCase> {};

TEST_P(StandardOutputOnTheImage, IsRefusedBeforeAnythingIsWritten) {
  const StdoutCase& c = GetParam();
  zt::WriteFile(dir_ / "src/boot.img", zt::RandomBytes(7000, 9));
  ASSERT_EQ(zt::Zarvok({"-pack", dir_ / "src", dir_ / "other.img"}).status, 0);
  ASSERT_EQ(link(image_.c_str(), (dir_ / "fw-link.img").c_str()), 0);
  const std::string before = zt::ReadFile(image_);
  const std::set<std::string> tree = zt::Tree(dir_.path());
  const std::string stdoutOn = dir_ / c.stdoutOn;
  zt::RunOptions options{dir_.path(), [&] {
                           const int fd = open(stdoutOn.c_str(), O_RDWR);
                           if (fd < 0 || dup2(fd, 1) < 0 || (c.stderrToo && dup2(fd, 2) < 0)) _exit(125);
                         }};
  zt::RunResult r = zt::ZarvokInfo(c.args, options);
  EXPECT_EQ(r.status, kWriteFailed) << r.err;
  EXPECT_EQ(r.err, c.stderrToo ? "" : "zarvok-info: standard output: is the image itself; not overwritten\n");
  EXPECT_TRUE(zt::ReadFile(image_) == before) << "the image was written to";
  EXPECT_EQ(zt::Tree(dir_.path()), tree) << "an output was made";
}

INSTANTIATE_TEST_SUITE_P(
    Info, StandardOutputOnTheImage,
    ::testing::Values(StdoutCase{"Listing", {"fw.img"}}, StdoutCase{"Json", {"--json", "fw.img"}},
                      StdoutCase{"Verify", {"--verify", "fw.img"}}, StdoutCase{"Check", {"--check", "fw.img"}},
                      StdoutCase{"Checksums", {"--checksums", "fw.img"}},
                      StdoutCase{"ListNames", {"--list-names", "fw.img"}},
                      StdoutCase{"MapToStandardOutput", {"--map", "-", "fw.img"}},
                      StdoutCase{"MapToDevStdout", {"--map", "/dev/stdout", "fw.img"}},
                      StdoutCase{"VerifyWithMapToAFile", {"--verify", "--map", "map.svg", "fw.img"}},
                      StdoutCase{"Extract", {"--extract", "boot", "-o", "-", "fw.img"}},
                      StdoutCase{"ExtractToStandardOutputSecond",
                                 {"--extract", "boot", "-o", "boot.out", "--extract", "rootfs", "-o", "-", "fw.img"}},
                      StdoutCase{"DiffFirstImage", {"--diff", "fw.img", "other.img"}},
                      StdoutCase{"DiffSecondImage", {"--diff", "other.img", "fw.img"}},
                      StdoutCase{"SecondOfTwoImages", {"other.img", "fw.img"}},
                      StdoutCase{"HardLinkToTheImage", {"fw.img"}, "fw-link.img"},
                      StdoutCase{"StandardErrorTooIsTheImage", {"--verify", "fw.img"}, "fw.img", true}),
    zt::ByLabel());

// Standard output opened read-write on another file is written as before.
TEST_F(InfoImage, StandardOutputOnAnotherFileGetsTheListing) {
  const std::string out = dir_ / "listing.txt";
  zt::WriteFile(out, "");
  zt::RunOptions options{dir_.path(), [&] {
                           const int fd = open(out.c_str(), O_RDWR);
                           if (fd < 0 || dup2(fd, 1) < 0) _exit(125);
                         }};
  zt::RunResult r = zt::ZarvokInfo({"fw.img"}, options);
  const zt::RunResult listed = Info({"fw.img"});
  EXPECT_EQ(r.status, listed.status) << r.err;
  EXPECT_EQ(zt::ReadFile(out), listed.out);
}

// Every refusal of an image, in every mode: the status, one line on standard
// error, nothing on standard output, and no output file.
struct DamageCase {
  const char* label;
  // A function and not ready-made bytes, because the image exists only after SetUp has packed it.
  // It receives the whole fixture, so a case can remove or replace the file as well as edit it
  // through Rewrite.
  std::function<void(InfoImage&)> damage;
  int status;
  std::string message;  // after "zarvok-info: fw.img: "; a prefix when it ends in '*'
  const char* reason = nullptr;  // the JSON verdict's code; nullptr: not compared
};


class InfoDamaged : public InfoImage, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(InfoDamaged, IsRefusedInEveryMode) {
  GetParam().damage(*this);
  std::string message = GetParam().message;
  // The star marks messages that go on with CRC values which are not fixed in the table: "stored
  // 0x*" is compared up to and including "stored 0x". It is taken off here, so it never takes part
  // in the comparison.
  bool bPrefix = !message.empty() && message.back() == '*';
  if (bPrefix) message.pop_back();
  // The last mode extracts boot even where the damage is in another item, such as the parameter
  // container: an image that is damaged anywhere gives out none of its items.
  const std::vector<std::vector<std::string>> modes = {
      {"fw.img"}, {"--json", "fw.img"}, {"--verify", "fw.img"}, {"--extract", "boot", "-o", "out.bin", "fw.img"}};
  for (const auto& args : modes) {
    SCOPED_TRACE(args[0]);
    zt::RunResult r = Info(args);
    EXPECT_EQ(r.status, GetParam().status);
    if (args[0] == "--json") {
      // The verdict as a document too, for scripts that read only stdout.
      std::string error;
      zt::Json doc = zt::ParseJson(r.out, &error);
      ASSERT_EQ(error, "") << r.out;
      EXPECT_EQ(doc.at("schema_version").get<int>(), 2);
      EXPECT_FALSE(doc.at("ok").get<bool>());
      EXPECT_FALSE(doc.at("verdict").at("ok").get<bool>());
      // Ties the two channels together: the verdict's text with the program and image name in
      // front must be the very line on standard error.
      EXPECT_EQ("zarvok-info: fw.img: " + doc.at("verdict").at("text").get<std::string>() + "\n", r.err);
      if (GetParam().reason) {
        EXPECT_EQ(doc.at("verdict").at("reason").get<std::string>(), GetParam().reason);
      }
      EXPECT_FALSE(doc.contains("items"));
    } else {
      EXPECT_EQ(r.out, "");
    }
    std::string expected = "zarvok-info: fw.img: " + message;
    if (bPrefix) {
      EXPECT_EQ(r.err.rfind(expected, 0), 0u) << r.err;
    } else {
      EXPECT_EQ(r.err, expected + "\n");
    }
    // The first newline is also the last character, so the message is a single line. For empty
    // text both sides would be npos and agree, so it is the comparison above that rules out
    // silence.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
    EXPECT_FALSE(zt::Exists(dir_ / "out.bin"));
  }
}

// Cases that use Rewrite have a matching trailer, so a check behind the CRC must find them; the
// others write the file directly. The figures can be worked out: cut to 0x2000, 14340 - 8192 =
// 6148 bytes are missing; an extension of 0xFFFF adds 65535 to the stored 5 items and gives 65540.
INSTANTIATE_TEST_SUITE_P(
    Images, InfoDamaged,
    ::testing::Values(
        DamageCase{"Missing", [](InfoImage& t) { std::remove(t.image_.c_str()); }, kUnreadable,
                   "cannot open: No such file or directory"},
        DamageCase{"Directory",
                   [](InfoImage& t) {
                     std::remove(t.image_.c_str());
                     mkdir(t.image_.c_str(), 0755);
                   },
                   kUnreadable, "cannot open: Is a directory"},
        DamageCase{"Empty", [](InfoImage& t) { zt::WriteFile(t.image_, ""); }, kDamaged,
                   "too short to be an image (0 bytes)"},
        DamageCase{"ShortAfterGoodCrc", [](InfoImage& t) { zt::WriteFile(t.image_, std::string(100, '\0')); },
                   kDamaged, "too short to be an image (100 bytes)"},
        DamageCase{"OneByteChanged",
                   [](InfoImage& t) {
                     std::string b = zt::ReadFile(t.image_);
                     // 0x1007 lies in boot's content, and XOR with a nonzero value is certain to
                     // change the byte. The trailer is left alone, and the tag and length stay
                     // right, so the CRC is the first thing that can disagree.
                     b[0x1000 + 7] ^= 0x20;
                     zt::WriteFile(t.image_, b);
                   },
                   kDamaged, "damaged contents (tag and length right): CRC mismatch: stored 0x*", "crc_mismatch"},
        DamageCase{"WrongTag", [](InfoImage& t) { t.Rewrite([](std::string& b) { b.replace(0, 4, "QV\x1bK"); }); },
                   kDamaged, "not a Zarvok image: tag \"QV\\x1BK\" is not \"QVZK\"", "not_an_image"},
        // What the file is comes before its CRC: another kind of file, a
        // download cut short (by how much), bytes appended after the trailer.
        DamageCase{"AnotherKindOfFile",
                   [](InfoImage& t) { zt::WriteFile(t.image_, "PK\x03\x04" + zt::RandomBytes(14336, 9)); }, kDamaged,
                   "not a Zarvok image: tag \"PK\\x03\\x04\" is not \"QVZK\"", "not_an_image"},
        DamageCase{"CutShort", [](InfoImage& t) { zt::WriteFile(t.image_, zt::ReadFile(t.image_).substr(0, 0x2000)); },
                   kDamaged,
                   "truncated: the file holds 0x2000 bytes, its header gives the length 0x3800 and a 4-byte CRC: 6148 "
                   "bytes are missing",
                   "truncated"},
        DamageCase{"CutInsideTheHeader",
                   [](InfoImage& t) { zt::WriteFile(t.image_, zt::ReadFile(t.image_).substr(0, 100)); }, kDamaged,
                   "truncated: the file holds 0x64 bytes, its header gives the length 0x3800 and a 4-byte CRC: 14240 "
                   "bytes are missing",
                   "truncated"},
        DamageCase{"BytesAppended",
                   [](InfoImage& t) { zt::WriteFile(t.image_, zt::ReadFile(t.image_) + std::string(100, '\n')); },
                   kDamaged,
                   "extended: the file holds 0x3868 bytes, its header gives the length 0x3800 and a 4-byte CRC: 100 "
                   "bytes follow the image",
                   "extended"},
        DamageCase{"CountBeyondFile",
                   [](InfoImage& t) { t.Rewrite([](std::string& b) { InfoImage::Put32(b, 136, 200); }); }, kDamaged,
                   "item count 200 does not fit in the image"},
        DamageCase{"ExtensionBeyondFile",
                   [](InfoImage& t) { t.Rewrite([](std::string& b) { b.replace(128, 4, "Uf\xff\xff"); }); },
                   kDamaged, "item count 65540 does not fit in the image"},
        DamageCase{"NegativeCount",
                   [](InfoImage& t) { t.Rewrite([](std::string& b) { InfoImage::Put32(b, 136, 0xFFFFFFFF); }); },
                   kDamaged, "item count -1 is negative"},
        DamageCase{"HeaderLengthWrong",
                   [](InfoImage& t) { t.Rewrite([](std::string& b) { InfoImage::Put32(b, 4, 0x3000); }); }, kDamaged,
                   "the header gives the length 0x3000 but the image holds 0x3800 bytes before its CRC"},
        DamageCase{"ContentPastEnd",
                   [](InfoImage& t) {
                     // The smallest overrun: rootfs starts at 0x2800, and 0x1001 bytes from there
                     // end at 0x3801, one past the body's 0x3800.
                     t.Rewrite([](std::string& b) { InfoImage::Put32(b, kRecords + 4 * kRecordSize + 108, 0x1001); });
                   },
                   kDamaged,
                   "item #4 (rootfs): its content of 0x1001 bytes at 0x2800 runs past the end of the image (0x3800)"},
        DamageCase{"ContentBeyondFourGiB",
                   [](InfoImage& t) {
                     t.Rewrite([](std::string& b) {
                       // The same marker and high word as in the high-word test, now on boot,
                       // which has content: 0x1000 with a high word of 2 becomes 0x200001000, so
                       // the range check has to work on the full offset and not on its low 32
                       // bits.
                       b[kRecords + kRecordSize + 32 + 50] = 'H';
                       InfoImage::Put32(b, kRecords + kRecordSize + 32 + 51, 2);
                     });
                   },
                   kDamaged,
                   "item #1 (boot): its content of 0x1388 bytes at 0x200001000 runs past the end of the image "
                   "(0x3800)"},
        DamageCase{"ContainerCrc", [](InfoImage& t) { t.Rewrite([](std::string& b) { b[0x800 + 8] ^= 1; }); },
                   kDamaged, "item #0 (parameter): its container's CRC does not match: stored 0x*"},
        DamageCase{"ContainerTag", [](InfoImage& t) { t.Rewrite([](std::string& b) { b[0x800] = 'X'; }); },
                   kDamaged, "item #0 (parameter): its container has no \"PARM\" tag"},
        DamageCase{"ContainerLength",
                   [](InfoImage& t) { t.Rewrite([](std::string& b) { InfoImage::Put32(b, 0x800 + 4, 7); }); },
                   kDamaged,
                   "item #0 (parameter): its container gives the length 7 for " + std::to_string(sizeof kParam - 1) +
                       " bytes of content"},
        DamageCase{"ContainerTooShort",
                   [](InfoImage& t) { t.Rewrite([](std::string& b) { InfoImage::Put32(b, kRecords + 108, 11); }); },
                   kDamaged,
                   "item #0 (parameter): a parameter container of 11 bytes is outside the 12 to 16384 the format "
                   "allows"}),
    zt::ByLabel());

// --verify's verdict is -unpack's: each image is given to both, and an image
// that -unpack stops at (for a stored name it refuses, or for a file "Image"
// beside the Image/ directory) is refused by --verify with the reason.
struct PredictCase {
  const char* label;
  // The items have no names in the table: the test calls them i0, i1 and so on by position, and
  // the refusal texts quote those names together with the index.
  std::vector<std::pair<std::string, std::string>> items;  // file text, content
  std::string refusal;  // after "zarvok -unpack would refuse it: "; empty: intact
};


class InfoVerifyPredictsUnpack : public ::testing::TestWithParam<PredictCase> {};

TEST_P(InfoVerifyPredictsUnpack, SameVerdict) {
  zt::TempDir dir;
  zt::ImageBuilder builder;
  for (size_t i = 0; i < GetParam().items.size(); ++i)
    builder.Add("i" + std::to_string(i), GetParam().items[i].first, GetParam().items[i].second);
  zt::WriteFile(dir / "fw.img", builder.Build());

  zt::RunResult verify = zt::ZarvokInfo({"--verify", "fw.img"}, zt::RunOptions{dir.path(), nullptr});
  zt::RunResult unpack = zt::Zarvok({"-unpack", "fw.img", "out"}, zt::RunOptions{dir.path(), nullptr});
  // Only success or failure is compared, because the two programs use different numbers for a
  // refusal. This holds for every row, and the branches below then pin down which of the two it
  // has to be and the reason.
  EXPECT_EQ(verify.status == 0, unpack.status == 0) << unpack.out;
  if (GetParam().refusal.empty()) {
    EXPECT_EQ(verify.status, 0) << verify.err;
  } else {
    EXPECT_EQ(verify.status, kDamaged);
    EXPECT_EQ(verify.out, "");
    EXPECT_EQ(verify.err, "zarvok-info: fw.img: zarvok -unpack would refuse it: " + GetParam().refusal + "\n");
  }
}

// An empty item is exempt from the name rules: "../x.bin" and "Image" pass when they have no
// content. A backslash separates components just as a slash does, and "sub/x.bin" counts as being
// under Image/. The two conflict rows differ in order, and the message starts with the later item
// each time.
INSTANTIATE_TEST_SUITE_P(
    Images, InfoVerifyPredictsUnpack,
    ::testing::Values(
        PredictCase{"PlainAndImageNames", {{"boot.img", "b"}, {"Image/k.bin", "k"}, {"a\\b.bin", "ab"}}, ""},
        PredictCase{"DotDotComponent",
                    {{"boot.img", "b"}, {"Image/../../x.bin", "x"}},
                    "item #1 (i1): its file name \"Image/../../x.bin\" has a \"..\" component"},
        PredictCase{"BackslashDotDot", {{"..\\x.bin", "x"}},
                    "item #0 (i0): its file name \"..\\x.bin\" has a \"..\" component"},
        PredictCase{"Absolute", {{"/tmp/x.bin", "x"}}, "item #0 (i0): its file name \"/tmp/x.bin\" is absolute"},
        PredictCase{"EmptyFileName", {{"", "x"}}, "item #0 (i0): its file name is empty"},
        PredictCase{"EndsInDot", {{"Image/.", "x"}},
                    "item #0 (i0): its file name \"Image/.\" ends in a \".\" component"},
        PredictCase{"EndsInSlash", {{"Image/", "x"}},
                    "item #0 (i0): its file name \"Image/\" ends in an empty component"},
        PredictCase{"UnsafeNameOfEmptyItem", {{"../x.bin", ""}, {"boot.img", "b"}}, ""},
        PredictCase{"ImageFileThenImageDirectory",
                    {{"Image", "f"}, {"sub/x.bin", "x"}},
                    "item #1 (i1): its directory Image/ and the file \"Image\" of item #0 (i0) are the same path"},
        PredictCase{"ImageDirectoryThenImageFile",
                    {{"sub\\x.bin", "x"}, {"boot.img", "b"}, {"Image", "f"}},
                    "item #2 (i2): its file \"Image\" and the directory Image/ of item #0 (i0) are the same path"},
        PredictCase{"EmptyImageFileBesideDirectory", {{"Image", ""}, {"sub/x.bin", "x"}}, ""}),
    zt::ByLabel());

// The listing and the JSON document still show such an image, with the
// reason; an image -unpack takes has neither (see the tests above). Their
// verdict is -unpack's, as --verify's: status 1, the reason on standard error.
TEST_F(InfoImage, ListingAndJsonSayWhyUnpackWouldRefuse) {
  // The file field of record 1 is at 140 + 112 + 32 = 284, and the 12 bytes include the closing
  // NUL. backup keeps the name boot.img for the same content, so the reason must name item #1.
  Rewrite([](std::string& b) { std::memcpy(&b[kRecords + kRecordSize + 32], "../boot.img\0", 12); });
  const std::string why = "item #1 (boot): its file name \"../boot.img\" has a \"..\" component";
  zt::RunResult text = Info({"fw.img"});
  // The image still has the backup misfit of the fixture, so both verdicts apply: the refusal to
  // unpack outranks kMisfit in the exit status.
  EXPECT_EQ(text.status, kDamaged) << text.err;
  EXPECT_EQ(text.err, "zarvok-info: fw.img: zarvok -unpack would refuse it: " + why + "\n");
  EXPECT_NE(text.out.find("\nItems:         5\nUnpack:        refused, " + why + "\n\nItems:\n"), std::string::npos)
      << text.out;

  zt::RunResult json = Info({"--json", "fw.img"});
  EXPECT_EQ(json.status, kDamaged) << json.err;
  std::string error;
  zt::Json doc = zt::ParseJson(json.out, &error);
  ASSERT_EQ(error, "") << json.out;
  EXPECT_EQ(doc.at("unpack_problem").get<std::string>(), why);
  EXPECT_FALSE(doc.at("ok").get<bool>());
  EXPECT_EQ(doc.at("items").at(1).at("file").get<std::string>(), "../boot.img");
}

// --list-names: one line per item in table order, each reading back to
// exactly one name: "\\\\" is a backslash, "\\xNN" a byte that is not
// printable text; no byte reaches the terminal raw.
TEST(InfoListNames, OneLinePerItemThatReadsBackToTheName) {
  zt::TempDir dir;
  zt::ImageBuilder image;
  // "a\\x41" is a literal backslash followed by x41; left single, it would read back as "aA". 0xE9
  // alone is not UTF-8 and is escaped, while the two bytes C3 A9 form a printable character and
  // stay. C2 9B is valid UTF-8 too, but for a control character, so both bytes are escaped. The
  // empty name gives an empty line, hence the two newlines at the end.
  for (const char* name : {"boot", "x$(id) `id`", "a\\x41", "nl\nx", "esc\x1b[2J", "del\x7f", "lat\xe9",
                           "caf\xc3\xa9", "c1\xc2\x9b", ""})
    image.Add(name, "f.bin", "f");
  zt::WriteFile(dir / "fw.img", image.Build());
  zt::RunResult r = zt::ZarvokInfo({"--list-names", dir / "fw.img"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out,
            "boot\nx$(id) `id`\na\\\\x41\nnl\\x0Ax\nesc\\x1B[2J\ndel\\x7F\nlat\\xE9\ncaf\xc3\xa9\nc1\\xC2\\x9B\n\n");
}

// Completion asks on every key press: the names come from the header and
// the table alone, so an image cut after its table (no content, no CRC) still
// lists them, where every other mode refuses it.
TEST_F(InfoImage, ListNamesReadsOnlyHeaderAndTable) {
  // 0x800 is where the first content starts. The header and the five records end at byte 700, so
  // the cut leaves the table whole and removes all the rest.
  zt::WriteFile(image_, zt::ReadFile(image_).substr(0, 0x800));
  zt::RunResult r = Info({"--list-names", "fw.img"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "parameter\nboot\nbackup\nempty\nrootfs\n");
  EXPECT_EQ(Info({"--verify", "fw.img"}).status, kDamaged);
}

TEST_F(InfoImage, ListNamesRefusesWhatHasNoTable) {
  // Each case damages a fresh copy of these bytes, so no damage carries over to the next one. The
  // trailer is not made to match, since this mode does not look at it.
  const std::string good = zt::ReadFile(image_);
  struct Case {
    const char* label;
    std::function<void(std::string&)> damage;  // nullptr: no image at all
    int status;
    std::string message;
  } const cases[] = {
      {"Missing", nullptr, kUnreadable, "cannot open: No such file or directory"},
      {"Short", [](std::string& b) { b.resize(100); }, kDamaged, "too short to be an image (100 bytes)"},
      {"WrongTag", [](std::string& b) { b.replace(0, 4, "QV\x1bK"); }, kDamaged,
       "not a Zarvok image: tag \"QV\\x1BK\" is not \"QVZK\""},
      {"CountBeyondFile", [](std::string& b) { Put32(b, 136, 200); }, kDamaged,
       "item count 200 does not fit in the image"},
      {"NegativeCount", [](std::string& b) { Put32(b, 136, 0xFFFFFFFF); }, kDamaged, "item count -1 is negative"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::string bytes = good;
    // Removed in every round, so that the case without a damage function finds no file, and not
    // the one the round before left.
    std::remove(image_.c_str());
    if (c.damage) {
      c.damage(bytes);
      zt::WriteFile(image_, bytes);
    }
    zt::RunResult r = Info({"--list-names", "fw.img"});
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "zarvok-info: fw.img: " + c.message + "\n");
  }
}

// Long options may be shortened where no other option shares the beginning,
// and -o takes its file in the same word.
TEST_F(InfoImage, TakesShortenedOptionsAndAnAttachedOutputFile) {
  // "--ext" begins both --extract and --extract-index and is expected to mean --extract. "--verif"
  // fits --verify alone, while "--ver", which also begins --version, is among the refusals in the
  // usage table.
  zt::RunResult r = Info({"--ext=boot", "-oboot.out", "fw.img"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(zt::ReadFile(dir_ / "boot.out"), boot_);
  zt::RunResult v = Info({"--verif", "fw.img"});
  EXPECT_EQ(v.status, 0) << v.err;
  EXPECT_EQ(v.out.rfind("fw.img: OK, 5 items, CRC ", 0), 0u) << v.out;
  zt::RunResult n = Info({"fw.img", "--list-n"});
  EXPECT_EQ(n.status, 0) << n.err;
  EXPECT_EQ(n.out, "parameter\nboot\nbackup\nempty\nrootfs\n");
}

// --list-names reads through the same opener as every other mode: a FIFO is
// refused at once (completion runs it on whatever word was typed, and
// waiting there would hang the shell), a directory cannot be opened.
TEST(InfoListNames, RefusesAFifoAtOnceAndADirectory) {
  zt::TempDir dir;
  // Nothing opens the FIFO for writing, so an ordinary open for reading would block and the child
  // would not end by itself. It has to be told apart without waiting for a writer.
  ASSERT_EQ(mkfifo((dir / "fifo").c_str(), 0644), 0);
  ASSERT_EQ(mkdir((dir / "sub").c_str(), 0755), 0);
  const struct {
    const char* path;
    std::string message;
  } cases[] = {{"fifo", "not a regular file"}, {"sub", "cannot open: Is a directory"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    zt::RunResult r = zt::ZarvokInfo({"--list-names", c.path}, zt::RunOptions{dir.path(), nullptr});
    EXPECT_EQ(r.status, kUnreadable);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, std::string("zarvok-info: ") + c.path + ": " + c.message + "\n");
  }
}

struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  // The message without the program's name in front and the hint about --help after it; the test
  // adds both.
  std::string why;
};


class InfoUsage : public ::testing::TestWithParam<UsageCase> {};

TEST_P(InfoUsage, RefusesCommandLine) {
  // Nothing here creates the images these command lines name, so a tool that opened the image
  // before judging its options would end with kUnreadable and not with kUsage.
  zt::RunResult r = zt::ZarvokInfo(GetParam().args);
  EXPECT_EQ(r.status, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zarvok-info: " + GetParam().why + "\nTry 'zarvok-info --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(
    Cli, InfoUsage,
    ::testing::Values(UsageCase{"NoImage", {}, "no image given"},
                      UsageCase{"TwoImagesToList", {"--list-names", "a.img", "b.img"},
                                "only one image can be given ('b.img' is extra)"},
                      UsageCase{"TwoImagesToExtractFrom", {"--extract", "x", "-o", "x", "a.img", "b.img"},
                                "only one image can be given ('b.img' is extra)"},
                      UsageCase{"DiffOfOne", {"--diff", "a.img"}, "--diff compares two images"},
                      UsageCase{"PartUnitZero", {"--part-unit", "0", "a.img"},
                                "--part-unit takes the bytes per partition unit, from 1 to 2147483648 (or 'bytes' or "
                                "'sectors'), not '0'"},
                      UsageCase{"PartUnitBeyondTheLargest", {"--part-unit", "2147483649", "a.img"},
                                "--part-unit takes the bytes per partition unit, from 1 to 2147483648 (or 'bytes' or "
                                "'sectors'), not '2147483649'"},
                      UsageCase{"PartUnitWithExtract", {"--part-unit", "512", "--extract", "b", "-o", "x", "a.img"},
                                "--part-unit is only for the listing, --verify, --check and --diff"},
                      UsageCase{"JsonWithExtract", {"--json", "--extract", "b", "-o", "x", "a.img"},
                                "--json is only for the listing, --verify, --check and --diff"},
                      UsageCase{"ChecksumsWithVerify", {"--verify", "--checksums", "a.img"},
                                "--checksums is only for the listing and --check"},
                      UsageCase{"ExtractIndexNotANumber", {"--extract-index", "x1", "-o", "x", "a.img"},
                                "--extract-index takes an item index (0 is the first), not 'x1'"},
                      UsageCase{"OutputsFewerThanItems", {"--extract", "a", "--extract", "b", "-o", "x", "a.img"},
                                "each --extract or --extract-index needs its own -o FILE (2 items, 1 outputs)"},
                      UsageCase{"SameOutputTwice", {"--extract", "a", "-o", "x", "--extract", "b", "-o", "x", "a.img"},
                                "-o x is given twice"},
                      UsageCase{"NoVerifyWithVerify", {"--verify", "--no-verify", "a.img"},
                                "--no-verify is only for the listing, --diff and --extract"},
                      UsageCase{"ForceWithCheck", {"--check", "--force", "a.img"},
                                "--force is only for the listing, --diff and --extract"},
                      UsageCase{"UnknownOption", {"--list", "a.img"}, "unknown option '--list'"},
                      UsageCase{"AmbiguousOption", {"--ver", "a.img"}, "unknown option '--ver'"},
                      UsageCase{"ValueForAnOptionWithout", {"--json=yes", "a.img"}, "unknown option '--json=yes'"},
                      UsageCase{"TwoModes", {"--verify", "--json", "--check", "a.img"},
                                "--verify and --check cannot be combined"},
                      UsageCase{"ExtractWithoutOutput", {"--extract", "boot", "a.img"},
                                "--extract needs -o FILE (or -o - for standard output)"},
                      UsageCase{"OutputWithoutExtract", {"-o", "x", "a.img"}, "-o is only for --extract"},
                      UsageCase{"ListNamesWithOutput", {"--list-names", "-o", "x", "a.img"},
                                "-o is only for --extract"},
                      UsageCase{"ListNamesAndExtract", {"--list-names", "--extract", "b", "a.img"},
                                "--list-names and --extract cannot be combined"},
                      UsageCase{"ExtractWithoutName", {"a.img", "--extract"}, "option '--extract' needs an item name"},
                      UsageCase{"ExtractIndexWithoutIndex", {"a.img", "--extract-index"},
                                "option '--extract-index' needs an item index"},
                      UsageCase{"OutputWithoutName", {"--extract", "b", "a.img", "-o"},
                                "option '-o' needs a file name"}),
    zt::ByLabel());

TEST(InfoCli, HelpAndVersionGoToStdout) {
  zt::RunResult help = zt::ZarvokInfo({"--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.err, "");
  EXPECT_EQ(help.out.rfind("Usage: zarvok-info [--json] [--checksums] [--no-verify] [--part-unit N] IMAGE...\n", 0), 0u);
  EXPECT_NE(help.out.find("  4  --extract: no item of that name or index\n"), std::string::npos);
  EXPECT_NE(help.out.find("  6  --check: an item does not fit its partition or has none, flash\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("\n       zarvok-info --check [--json] [--checksums] [--part-unit N] IMAGE...\n"),
            std::string::npos);
  EXPECT_NE(help.out.find("\n       zarvok-info --list-names IMAGE\n"), std::string::npos);
}

// GNU form: name, package and the project's version on the first line, then
// copyright, licence and warranty lines.
TEST(InfoCli, VersionNamesReleaseCopyrightAndLicence) {
  for (const char* option : {"--version", "-V"}) {
    SCOPED_TRACE(option);
    zt::RunResult r = zt::ZarvokInfo({option});
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::istringstream lines(r.out);
    std::string first, copyright, licence, rest;
    std::getline(lines, first);
    std::getline(lines, copyright);
    std::getline(lines, licence);
    // With NUL as the delimiter, getline takes everything that is left, newlines included, so an
    // extra line at the end of the output would be noticed.
    std::getline(lines, rest, '\0');
    // ZARVOK_VERSION has to be a string literal for this joining to compile. The next check is on
    // the macro itself: three numbers with dots, so "1.2" or "1.2.3-rc" would fail.
    EXPECT_EQ(first, "zarvok-info (Zarvok) " ZARVOK_VERSION);
    EXPECT_TRUE(std::regex_match(std::string(ZARVOK_VERSION), std::regex("[0-9]+\\.[0-9]+\\.[0-9]+")));
    EXPECT_TRUE(std::regex_match(copyright, std::regex("Copyright \\(C\\) [0-9]{4}(-[0-9]{4})? The Zarvok authors\\.")))
        << copyright;
    EXPECT_EQ(licence.rfind("License Apache-2.0: ", 0), 0u) << licence;
    EXPECT_EQ(rest, "This is free software: you are free to change and redistribute it.\n"
                    "There is NO WARRANTY, to the extent permitted by law.\n");
  }
}

// As GNU tools do: help or version text that cannot be written (a full
// device as standard output) is a failure, not a silent success.
struct StdoutFullCase {
  const char* label;
  std::vector<std::string> args;
};

class InfoStdoutFull : public ::testing::TestWithParam<StdoutFullCase> {};

TEST_P(InfoStdoutFull, FailsWithWriteStatus) {
  zt::RunOptions options;
  // Runs in the child process and puts the device in place of descriptor 1. Every write to
  // /dev/full fails with "no space left", but buffered output may meet the error only when it is
  // flushed, so the tool has to check that too. If the device could not be opened, standard output
  // would stay usable and the status check would fail.
  options.in_child = [] {
    const int full = open("/dev/full", O_WRONLY);
    if (full >= 0) dup2(full, 1);
  };
  ASSERT_TRUE(zt::Exists("/dev/full"));
  zt::RunResult r = zt::ZarvokInfo(GetParam().args, options);
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.err, "zarvok-info: standard output: cannot write\n");
}

INSTANTIATE_TEST_SUITE_P(HelpAndVersion, InfoStdoutFull,
                         ::testing::Values(StdoutFullCase{"Help", {"--help"}}, StdoutFullCase{"ShortHelp", {"-h"}},
                                           StdoutFullCase{"Version", {"--version"}},
                                           StdoutFullCase{"ShortVersion", {"-V"}}),
                         zt::ByLabel());

TEST(InfoCli, DoubleDashTakesImageNamedLikeAnOption) {
  zt::TempDir dir;
  // No such file exists, and that is enough: the status and message show that "-x.img" was tried
  // as an image, where an option error would have ended with kUsage.
  zt::RunResult r = zt::ZarvokInfo({"--verify", "--", "-x.img"}, zt::RunOptions{dir.path(), nullptr});
  EXPECT_EQ(r.status, kUnreadable);
  EXPECT_EQ(r.err, "zarvok-info: -x.img: cannot open: No such file or directory\n");
}

// Beyond 16 items the count lives partly in the extension; the viewer adds
// it back as the unpacker does.
TEST(InfoCount, ExtensionAddsToStoredCount) {
  zt::TempDir dir;
  std::string list = "parameter parameter\n";
  // Nineteen items and the parameter item make 20, four more than 16. File i holds i bytes, so
  // item0 is empty, and the other contents all differ and cannot be shared.
  for (int i = 0; i < 19; ++i) {
    list += "item" + std::to_string(i) + " f" + std::to_string(i) + ".bin\n";
    zt::WriteFile(dir / ("src/f" + std::to_string(i) + ".bin"), std::string(size_t(i), 'x'));
  }
  zt::WriteFile(dir / "src/package-file", list);
  zt::WriteFile(dir / "src/parameter", "FIRMWARE_VER: 1.0\nmtdparts=f:0x1000@0x1000(item0)\n");
  ASSERT_EQ(zt::Zarvok({"-pack", dir / "src", dir / "fw.img"}).status, 0);

  zt::RunResult r = zt::ZarvokInfo({"--json", dir / "fw.img"});
  std::string error;
  zt::Json doc = zt::ParseJson(r.out, &error);
  ASSERT_EQ(error, "") << r.out << r.err;
  EXPECT_EQ(doc.at("item_count").get<uint64_t>(), 20u);
  EXPECT_EQ(doc.at("item_count_extension").get<uint64_t>(), 4u);
  ASSERT_EQ(doc.at("items").size(), 20u);
  // The parameter item takes index 0, so index 19 is item18. It is the last record and can be
  // reached only when the extension is added to the count.
  EXPECT_EQ(doc.at("items").at(19).at("name").get<std::string>(), "item18");
  EXPECT_EQ(doc.at("manufacturer").get<std::string>(), "");  // the extension bytes are not text
  EXPECT_TRUE(doc.at("manufacturer_hex").is_null());
  zt::RunResult text = zt::ZarvokInfo({dir / "fw.img"});
  EXPECT_NE(text.out.find("\nItems:         20 (item_count 16 + extension 4)\n"), std::string::npos) << text.out;
}

}  // namespace
