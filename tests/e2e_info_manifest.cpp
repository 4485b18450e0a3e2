// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A release's SHA-256 manifest, run as child processes against coreutils'
// own sha256sum: --sha256sums beside the image and in an unpacked tree (names
// with spaces, a backslash, a newline, a carriage return; an item with a hole;
// two items that unpack to one file), the image's SHA-256 in --checksums from
// the one pass that also writes the manifest, --verify --manifest on intact
// and damaged images, --extract --manifest, and manifests that are hostile.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <dirent.h>

#include <cstdio>
#include <set>
#include <string>
#include <vector>

#include "case_label.h"
#include "image_builder.h"
#include "json_oracle.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr int kOk = 0, kDamaged = 1, kUsage = 2;
const char kSha256sum[] = "/usr/bin/sha256sum";
// A file name sha256sum must escape, for the image itself.
const char kImage[] = "fw\\1.img";

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  for (size_t nl; (nl = text.find('\n', at)) != std::string::npos; at = nl + 1) lines.push_back(text.substr(at, nl - at));
  if (at < text.size()) lines.push_back(text.substr(at));
  return lines;
}

// The manifest's lines without the one whose name (as written) is name.
std::string Without(const std::string& manifest, const std::string& name) {
  std::string out;
  for (const std::string& line : Lines(manifest))
    if (line.size() < 66 || line.substr(line.find("  ") + 2) != name) out += line + "\n";
  return out;
}

// The manifest with the digest of name's line changed in its first digit.
std::string Altered(const std::string& manifest, const std::string& name) {
  std::string out;
  for (std::string line : Lines(manifest)) {
    if (line.substr(line.find("  ") + 2) == name) {
      const size_t at = line[0] == '\\' ? 1 : 0;
      line[at] = line[at] == '0' ? '1' : '0';
    }
    out += line + "\n";
  }
  return out;
}

class InfoManifest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kSha256sum, X_OK) != 0) GTEST_SKIP() << "coreutils' sha256sum is not installed";
  }
  // Every kind of name, the parameter item, a hole, and two items that
  // unpack to Image/dup.bin (the later is kept).
  static zt::ImageBuilder Release() {
    zt::ImageBuilder b;
    b.Model("m").Id("id").Manufacturer("maker").Version(0x01020000);
    b.Add("package-file", "package-file", "package-file\tpackage-file\n");
    b.AddParameter("parameter", "parameter.txt", "FIRMWARE_VER:1.2\nCMDLINE:mtdparts=x:0x800@0x800(boot)\n");
    b.Add("boot", "Image/boot.img", zt::RandomBytes(5000, 1));
    b.Add("spaced", "my file.img", zt::RandomBytes(300, 2));
    b.Add("newline", "a\nb.img", zt::RandomBytes(301, 3));
    b.Add("return", "c\rd.img", zt::RandomBytes(302, 4));
    b.Add("zeros", "zeros.img", std::string(64 * 1024, '\0') + "end");
    b.Add("dup1", "a/dup.bin", zt::RandomBytes(700, 5));
    b.Add("dup2", "b\\dup.bin", zt::RandomBytes(701, 6));
    b.Add("empty", "empty.img", "");
    return b;
  }
  void WriteImage(const std::string& name, const std::string& bytes) { zt::WriteWithHoles(dir_ / name, bytes); }
  zt::RunResult Info(const std::vector<std::string>& args) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
  }
  zt::RunResult Sha256sum(const std::vector<std::string>& args, const std::string& cwd) {
    return zt::Run(kSha256sum, args, zt::RunOptions{cwd, nullptr});
  }
  // The manifest --sha256sums writes of the release image.
  std::string Manifest() {
    const zt::RunResult r = Info({"--sha256sums", "SUMS", "--verify", kImage});
    EXPECT_EQ(r.status, kOk) << r.err;
    return zt::ReadFile(dir_ / "SUMS");
  }
  zt::TempDir dir_;
};

// The manifest is sha256sum's own output, byte for byte, for the image and
// for the unpacked tree, and sha256sum -c --ignore-missing takes it in both
// places.
TEST_F(InfoManifest, IsSha256sumsOwnOutputBesideTheImageAndInTheTree) {
  WriteImage(kImage, Release().Build());
  const std::string manifest = Manifest();
  ASSERT_EQ(zt::Zarvok({"-unpack", dir_ / kImage, dir_ / "tree"}).status, 0);
  // What -unpack leaves, in the order of the items kept: sha256sum's lines.
  const std::vector<std::string> files = {"package-file", "parameter.txt", "Image/boot.img", "my file.img",
                                          "a\nb.img",     "c\rd.img",      "zeros.img",      "Image/dup.bin"};
  zt::RunResult own = Sha256sum({kImage}, dir_.path());
  ASSERT_EQ(own.status, 0);
  std::string expected = own.out;
  own = Sha256sum(std::vector<std::string>(files.begin(), files.end()), dir_ / "tree");
  ASSERT_EQ(own.status, 0) << own.err;
  expected += own.out;
  EXPECT_EQ(manifest, expected);
  EXPECT_EQ(manifest.substr(0, 1), "\\");  // the image's name is escaped

  const zt::RunResult beside = Sha256sum({"-c", "--strict", "--ignore-missing", "SUMS"}, dir_.path());
  EXPECT_EQ(beside.status, 0) << beside.err;
  EXPECT_EQ(beside.out, "fw\\1.img: OK\n");
  const zt::RunResult inTree = Sha256sum({"-c", "--strict", "--ignore-missing", "../SUMS"}, dir_ / "tree");
  EXPECT_EQ(inTree.status, 0) << inTree.err;
  EXPECT_EQ(Lines(inTree.out).size(), files.size()) << inTree.out;
  // The hole of the zero item was never needed to give its sum: the image keeps it.
  struct stat st;
  ASSERT_EQ(stat((dir_ / kImage).c_str(), &st), 0);
  EXPECT_LT(uint64_t(st.st_blocks) * 512, uint64_t(st.st_size));
}

// --checksums gives the image's SHA-256 (text, JSON), and --sha256sums,
// --check and --checksums --json share one pass over the image.
TEST_F(InfoManifest, ImageSha256ComesFromTheOnePassThatWritesTheManifest) {
  zt::ImageBuilder b = Release();
  b.Add("big", "big.img", zt::RandomBytes(8 << 20, 7));
  WriteImage("fw.img", b.Build());
  const std::string sha = Sha256sum({"fw.img"}, dir_.path()).out.substr(0, 64);

  const zt::RunResult r = Info({"--sha256sums", "SUMS", "--check", "--checksums", "--json", "fw.img"});
  EXPECT_EQ(r.status, 6) << r.err;  // the parameter's layout does not hold these items
  std::string error;
  const zt::Json doc = zt::ParseJson(r.out, &error);
  ASSERT_EQ(error, "") << r.out;
  EXPECT_EQ(doc.at("image_sha256").get<std::string>(), sha);
  EXPECT_EQ(zt::ReadFile(dir_ / "SUMS").substr(0, 64), sha);
  const long long size = (long long)(b.Build().size());
  ASSERT_GE(r.read_bytes, size - 64 * 1024);  // the zero item's hole is not read
  EXPECT_LT(r.read_bytes, size + size / 4) << "the image was read more than once";
  // Held against its manifest in the same one pass.
  const zt::RunResult verify = Info({"--verify", "--manifest", "SUMS", "fw.img"});
  EXPECT_EQ(verify.status, kOk) << verify.err;
  EXPECT_LT(verify.read_bytes, size + size / 4) << "the image was read more than once";

  EXPECT_EQ(Info({"--json", "fw.img"}).out.find("\"image_sha256\": null") == std::string::npos, false);
  const zt::RunResult text = Info({"--checksums", "fw.img"});
  EXPECT_NE(text.out.find("\nSHA-256:       " + sha + "\n"), std::string::npos) << text.out;
  const zt::RunResult check = Info({"--check", "--checksums", "fw.img"});
  EXPECT_NE(check.out.find("\nfw.img: sha256 " + sha + "\nfw.img: item #0 (package-file): crc32 0x"),
            std::string::npos)
      << check.out;
}

// --verify --manifest: the image's line decides, else every item's.
struct VerifyCase {
  const char* label;
  std::string (*manifest)(const std::string& full);
  int status;
  std::string verdict;  // the first line, after "IMAGE: "
  std::string image;    // the image's line's verdict
  std::string boot;     // the boot item's
};

class InfoVerifyManifest : public InfoManifest, public ::testing::WithParamInterface<VerifyCase> {};

TEST_P(InfoVerifyManifest, NamesEachItemAndDecides) {
  WriteImage(kImage, Release().Build());
  zt::WriteFile(dir_ / "M", GetParam().manifest(Manifest()));
  const zt::RunResult r = Info({"--verify", "--manifest", "M", kImage});
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_EQ(r.err, "");
  const std::string p = "fw\\1.img: ";
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 12u) << r.out;
  EXPECT_EQ(lines[0], p + "OK, 10 items, CRC " + lines[0].substr(lines[0].size() - 10));
  EXPECT_EQ(lines[1].substr(0, p.size() + 6), p + "note: ");  // the two items of Image/dup.bin
  EXPECT_EQ(lines[2], p + GetParam().verdict);
  EXPECT_EQ(lines[3], p + "the image: " + GetParam().image);
  EXPECT_EQ(lines[6], p + "item #2 (boot), Image/boot.img: " + GetParam().boot);
  EXPECT_EQ(lines[8], p + "item #4 (newline), a\\x0Ab.img: intact");
  EXPECT_EQ(lines[11], p + "item #8 (dup2), Image/dup.bin: intact");

  const zt::RunResult json = Info({"--verify", "--json", "--manifest", "M", kImage});
  EXPECT_EQ(json.status, GetParam().status);
  std::string error;
  const zt::Json doc = zt::ParseJson(json.out, &error);
  ASSERT_EQ(error, "") << json.out;
  EXPECT_EQ(doc.at("ok").get<bool>(), GetParam().status == kOk);
  const zt::Json& m = doc.at("manifest");
  EXPECT_EQ(m.at("ok").get<bool>(), GetParam().status == kOk);
  EXPECT_EQ(m.at("image").at("verdict").get<std::string>(), GetParam().image);
  EXPECT_EQ(m.at("image").at("path").get<std::string>(), kImage);
  EXPECT_EQ(m.at("items").at(2).at("verdict").get<std::string>(), GetParam().boot);
  EXPECT_EQ(m.at("items").at(2).at("path").get<std::string>(), "Image/boot.img");
  EXPECT_EQ(m.at("items").at(2).at("found").get<std::string>().size(), 64u);
  EXPECT_EQ(m.at("items").size(), 8u);
}

const VerifyCase kVerifyCases[] = {
    {"good", [](const std::string& m) { return m; }, kOk, "OK, matches M (the image's line)", "intact", "intact"},
    {"image_not_listed_items_are", [](const std::string& m) { return Without(m, "fw\\\\1.img"); }, kOk,
     "OK, matches M (every item's line)", "missing", "intact"},
    {"one_item_damaged",
     [](const std::string& m) { return Altered(Without(m, "fw\\\\1.img"), "Image/boot.img"); }, kDamaged,
     "DAMAGED, does not match M (1 of 8 items' lines)", "missing", "damaged"},
    {"an_item_missing", [](const std::string& m) { return Without(Without(m, "fw\\\\1.img"), "Image/boot.img"); },
     kDamaged, "DAMAGED, does not match M (1 of 8 items' lines)", "missing", "missing"},
    {"image_line_wrong_items_right", [](const std::string& m) { return Altered(m, "fw\\\\1.img"); }, kDamaged,
     "DAMAGED, does not match M (the image's line)", "damaged", "intact"},
};
INSTANTIATE_TEST_SUITE_P(Cases, InfoVerifyManifest, ::testing::ValuesIn(kVerifyCases), zt::ByLabel());

// With --no-verify, a truncated or bit-flipped image is held against the
// manifest of the release: the items still intact are named.
struct DamageCase {
  const char* label;
  void (*damage)(std::string& image, size_t bootAt, size_t zerosAt);
  std::vector<std::string> verdicts;  // the eight files', in order
};

class InfoDamagedManifest : public InfoManifest, public ::testing::WithParamInterface<DamageCase> {};

TEST_P(InfoDamagedManifest, NamesTheItemsStillUsable) {
  const zt::ImageBuilder b = Release();
  WriteImage(kImage, b.Build());
  const std::string manifest = Manifest();
  std::string bytes = b.Build();
  const std::vector<zt::Placement> at = b.Placements();
  GetParam().damage(bytes, size_t(at[2].offset), size_t(at[6].offset));
  WriteImage(kImage, bytes);
  zt::WriteFile(dir_ / "M", manifest);
  EXPECT_EQ(Info({"--verify", "--manifest", "M", kImage}).out, "") << "a damaged image is judged only with --no-verify";
  const zt::RunResult r = Info({"--verify", "--no-verify", "--manifest", "M", kImage});
  EXPECT_EQ(r.status, kDamaged);
  const std::vector<std::string> lines = Lines(r.out);
  ASSERT_EQ(lines.size(), 10u) << r.out << r.err;
  EXPECT_EQ(lines[0], "fw\\1.img: DAMAGED, does not match M (the image's line)");
  EXPECT_EQ(lines[1], "fw\\1.img: the image: damaged");
  for (size_t k = 0; k < GetParam().verdicts.size(); ++k) {
    const std::string& line = lines[2 + k];
    EXPECT_EQ(line.substr(line.rfind(": ") + 2), GetParam().verdicts[k]) << line;
  }
}

const DamageCase kDamageCases[] = {
    {"bit_flipped_boot", [](std::string& s, size_t boot, size_t) { s[boot + 100] ^= 0x10; },
     {"intact", "intact", "damaged", "intact", "intact", "intact", "intact", "intact"}},
    {"truncated_in_the_zeros", [](std::string& s, size_t, size_t zeros) { s.resize(zeros + 4096); },
     {"intact", "intact", "intact", "intact", "intact", "intact", "damaged", "damaged"}},
};
INSTANTIATE_TEST_SUITE_P(Cases, InfoDamagedManifest, ::testing::ValuesIn(kDamageCases), zt::ByLabel());

std::vector<std::string> DirEntries(const std::string& path) {
  std::vector<std::string> names;
  DIR* d = opendir(path.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d))
    if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

// --extract --manifest writes the item only when its bytes are its line's;
// otherwise nothing is left at the output, and an old file there survives.
TEST_F(InfoManifest, ExtractWritesOnlyAProvenItem) {
  WriteImage(kImage, Release().Build());
  const std::string manifest = Manifest();
  zt::WriteFile(dir_ / "good", manifest);
  zt::RunResult r = Info({"--extract", "boot", "--extract", "zeros", "--manifest", "good", "-o", "boot.out", "-o",
                          "zeros.out", kImage});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(zt::ReadFile(dir_ / "boot.out"), zt::RandomBytes(5000, 1));
  EXPECT_EQ(zt::ReadFile(dir_ / "zeros.out"), std::string(64 * 1024, '\0') + "end");

  zt::WriteFile(dir_ / "bad", Altered(manifest, "Image/boot.img"));
  zt::WriteFile(dir_ / "old.out", "old");
  const std::vector<std::string> before = DirEntries(dir_.path());
  r = Info({"--extract", "boot", "--manifest", "bad", "-o", "old.out", kImage});
  EXPECT_EQ(r.status, kDamaged);
  EXPECT_EQ(r.err, "zarvok-info: fw\\1.img: item #2 (boot): its data do not have the SHA-256 of line 4 of bad; "
                   "not written\n");
  EXPECT_EQ(zt::ReadFile(dir_ / "old.out"), "old");
  EXPECT_EQ(DirEntries(dir_.path()), before) << "an aside file was left";
  r = Info({"--extract", "boot", "--manifest", "bad", "-o", "new.out", kImage});
  EXPECT_EQ(r.status, kDamaged);
  EXPECT_FALSE(zt::Exists(dir_ / "new.out"));

  zt::WriteFile(dir_ / "none", Without(manifest, "Image/boot.img"));
  r = Info({"--extract-index", "2", "--manifest", "none", "-o", "new.out", kImage});
  EXPECT_EQ(r.status, kDamaged);
  EXPECT_EQ(r.err, "zarvok-info: fw\\1.img: item #2 (boot): no line of none names it; not written\n");
  EXPECT_FALSE(zt::Exists(dir_ / "new.out"));
  // The earlier of two items that unpack to one file is not what that file holds.
  r = Info({"--extract", "dup1", "--manifest", "good", "-o", "new.out", kImage});
  EXPECT_EQ(r.status, kDamaged);
  EXPECT_FALSE(zt::Exists(dir_ / "new.out"));
}

// Manifests as people and tools write them, and as an attacker might: each
// is read whole, taken or refused with the line named, never past its end.
struct HostileCase {
  const char* label;
  std::string (*manifest)(const std::string& full);
  int status;
  std::string err;
};

class InfoHostileManifest : public InfoManifest, public ::testing::WithParamInterface<HostileCase> {};

TEST_P(InfoHostileManifest, IsTakenOrRefusedByLine) {
  WriteImage(kImage, Release().Build());
  zt::WriteFile(dir_ / "M", GetParam().manifest(Manifest()));
  const zt::RunResult r = Info({"--verify", "--manifest", "M", kImage});
  EXPECT_EQ(r.status, GetParam().status) << r.err;
  EXPECT_EQ(r.err, GetParam().err);
  if (GetParam().status == kOk) {
    EXPECT_NE(r.out.find("OK, matches M (the image's line)"), std::string::npos);
  }
}

std::string Crlf(const std::string& m) {
  std::string out;
  for (const std::string& line : Lines(m)) out += line + "\r\n";
  return out;
}

const HostileCase kHostileCases[] = {
    {"no_trailing_newline", [](const std::string& m) { return m.substr(0, m.size() - 1); }, kOk, ""},
    {"crlf_line_ends", Crlf, kOk, ""},
    {"comments_blank_lines_binary_mark_upper_case",
     [](const std::string& m) {
       std::string out = "# release 1.2\n\n";
       for (std::string line : Lines(m)) {
         const size_t sep = line.find("  ");
         for (size_t k = 0; k < sep; ++k) line[k] = char(toupper(line[k]));
         if (line.substr(sep + 2) == "package-file") line[sep + 1] = '*';
         out += line + "\n";
       }
       return out;
     },
     kOk, ""},
    {"bsd_tag_lines",
     [](const std::string& m) {
       std::string out;
       for (const std::string& line : Lines(m)) {
         const bool esc = line[0] == '\\';
         out += (esc ? "\\SHA256 (" : "SHA256 (") + line.substr(66 + esc) + ") = " + line.substr(esc, 64) + "\n";
       }
       return out;
     },
     kOk, ""},
    {"overlong_line_of_another_file",
     [](const std::string& m) { return std::string(64, 'a') + "  " + std::string(4 << 20, 'x') + "\n" + m; }, kOk,
     ""},
    {"a_million_lines",
     [](const std::string& m) {
       std::string out;
       out.reserve(80u * 1000000u);
       for (int k = 0; k < 1000000; ++k) out += std::string(64, 'b') + "  other/" + std::to_string(k) + "\n";
       return out + m;
     },
     kOk, ""},
    {"bad_hex", [](const std::string& m) { return m.substr(0, 60) + "zz" + m.substr(62); }, kUsage,
     "zarvok-info: M: line 1: the digest is not 64 hexadecimal digits\n"},
    {"short_digest", [](const std::string& m) { return m + "abc  package-file\n"; }, kUsage,
     "zarvok-info: M: line 10: the digest is not 64 hexadecimal digits\n"},
    {"one_space", [](const std::string& m) { return m + std::string(64, 'c') + " x\n"; }, kUsage,
     "zarvok-info: M: line 10: not a SHA-256 checksum line\n"},
    {"zero_byte", [](const std::string& m) { return m + std::string(64, 'c') + "  x" + std::string(1, '\0') + "\n"; },
     kUsage, "zarvok-info: M: line 10: not a SHA-256 checksum line\n"},
    {"bad_escape", [](const std::string& m) { return "\\" + std::string(64, 'c') + "  a\\tb\n" + m; }, kUsage,
     "zarvok-info: M: line 1: a backslash in the name is not followed by a backslash, 'n' or 'r'\n"},
    {"name_twice", [](const std::string& m) { return m + Lines(m)[3] + "\n"; }, kUsage,
     "zarvok-info: M: line 10: Image/boot.img is on line 4 too\n"},
};
INSTANTIATE_TEST_SUITE_P(Cases, InfoHostileManifest, ::testing::ValuesIn(kHostileCases), zt::ByLabel());

// What cannot go together is refused before anything is read.
struct UsageCase {
  const char* label;
  std::vector<std::string> args;
  std::string why;
};

class InfoManifestUsage : public InfoManifest, public ::testing::WithParamInterface<UsageCase> {};

TEST_P(InfoManifestUsage, IsRefused) {
  const zt::RunResult r = Info(GetParam().args);
  EXPECT_EQ(r.status, kUsage);
  EXPECT_EQ(r.err, "zarvok-info: " + GetParam().why + "\nTry 'zarvok-info --help' for more information.\n");
  EXPECT_EQ(r.out, "");
}

const UsageCase kUsageCases[] = {
    {"sums_to_stdout_with_check", {"--sha256sums", "-", "--check", "a.img"},
     "--sha256sums - and --check both write to standard output"},
    {"sums_to_stdout_with_json", {"--json", "--sha256sums", "-", "a.img"},
     "--sha256sums - and --json both write to standard output"},
    {"sums_of_two_images", {"--sha256sums", "S", "a.img", "b.img"},
     "--sha256sums writes the manifest of one image ('b.img' is extra)"},
    {"no_verify_without_manifest", {"--verify", "--no-verify", "a.img"},
     "--no-verify is only for the listing, --diff and --extract"},
    {"manifest_with_stdout", {"--extract", "boot", "--manifest", "M", "-o", "-", "a.img"},
     "--manifest and -o - cannot be combined: the data would be written before they are proven"},
    {"manifest_for_check", {"--check", "--manifest", "M", "a.img"}, "--manifest is only for --verify and --extract"},
};
INSTANTIATE_TEST_SUITE_P(Cases, InfoManifestUsage, ::testing::ValuesIn(kUsageCases), zt::ByLabel());

// A manifest is read from a regular file or a pipe (a shell's <(...)), and
// never waited on: a FIFO nobody writes to reads as empty, which matches
// nothing; a device is refused.
TEST_F(InfoManifest, IsReadFromAPipeAndNeverWaitedOn) {
  WriteImage(kImage, Release().Build());
  Manifest();
  ASSERT_EQ(mkfifo((dir_ / "fifo").c_str(), 0600), 0);
  const auto verify = [&](const std::string& manifest) {
    // Through timeout: a run that waits for a writer would hold the suite.
    return zt::Run("/usr/bin/timeout", {"20", zt::ZarvokInfoPath(), "--verify", "--manifest", manifest, kImage},
                   zt::RunOptions{dir_.path(), nullptr});
  };
  zt::RunResult r = verify("fifo");
  EXPECT_EQ(r.status, kDamaged) << r.err;
  EXPECT_NE(r.out.find("fw\\1.img: the image: missing\n"), std::string::npos) << r.out;
  r = zt::Run("/bin/bash", {"-c", "exec /usr/bin/timeout 20 \"$0\" --verify --manifest <(cat SUMS) \"$1\"",
                            zt::ZarvokInfoPath(), kImage},
              zt::RunOptions{dir_.path(), nullptr});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_NE(r.out.find("fw\\1.img: OK, matches /dev/fd/"), std::string::npos) << r.out;
  r = verify("/dev/zero");
  EXPECT_EQ(r.status, kUsage);
  EXPECT_EQ(r.err, "zarvok-info: /dev/zero: not a regular file or a pipe\n");
}

// The manifest alone on standard output is what the file would hold.
TEST_F(InfoManifest, GoesToStandardOutputInPlaceOfTheListing) {
  WriteImage(kImage, Release().Build());
  const std::string manifest = Manifest();
  const zt::RunResult r = Info({"--sha256sums", "-", kImage});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(r.out, manifest);
  // Never over the image.
  const zt::RunResult over = Info({"--sha256sums", kImage, kImage});
  EXPECT_EQ(over.status, 5);
  EXPECT_EQ(over.err, "zarvok-info: fw\\1.img: is the image itself; not overwritten\n");
}

}  // namespace
