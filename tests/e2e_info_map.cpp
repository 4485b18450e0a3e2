// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info --map, run as a child process on images from the test-side
// builder: how it goes with each mode, where the picture is written, and, as
// a person would see it, the picture rendered by headless Chromium into a
// PNG whose pixels are read back (with zlib): the overflow colour where an
// item runs past its partition, and nowhere in the flash where every item
// fits. The browser tests skip where Chromium is not installed; .ci/run
// installs it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "svg_rects.h"
#include "test_support.h"

#if ZARVOK_TEST_ZLIB
#include <zlib.h>
#endif

namespace {

using zt::operator<<;  // case rows print as their label

constexpr int kDamaged = 1, kUsage = 2, kWriteFailed = 5, kMisfit = 6;

const std::string kParam = "FIRMWARE_VER: 1.0\nmtdparts=f:0x2000@0x2000(boot),0x8000@0x4000(rootfs)\n";

// A parameter file, a boot item of bootSize bytes in its 0x2000-byte
// partition (10000 runs 1808 bytes past it, into rootfs's), a root file
// system that fits, and the package list, which is flashed nowhere.
zt::ImageBuilder Firmware(size_t bootSize) {
  return zt::ImageBuilder()
      .Add("package-file", "package-file", "parameter parameter\nboot boot.bin\nrootfs rootfs.img\n", 0, 0xFFFFFFFF)
      .AddParameter("parameter", "parameter", kParam, 0x2000, 0)
      .Add("boot", "boot.bin", zt::RandomBytes(bootSize, 1), 0x2000, 0x2000)
      .Add("rootfs", "rootfs.img", zt::RandomBytes(12000, 2), 0x8000, 0x4000);
}

class InfoMap : public ::testing::Test {
 protected:
  zt::RunResult Info(const std::vector<std::string>& args) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
  }
  zt::TempDir dir_;
};

// Where the program is found on PATH, or "".
std::string OnPath(const std::string& name) {
  const char* path = getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    const std::string candidate = dirs.substr(at, end - at) + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "";
}

// --map with each mode: the mode prints what it prints without it, and its
// status stands; the picture is written beside.
struct ComposeCase {
  const char* label;
  size_t bootSize;
  std::vector<std::string> mode;  // before --map
  int status;
  bool overflow;  // drawn in the flash column
};

class InfoMapCompose : public InfoMap, public ::testing::WithParamInterface<ComposeCase> {};

TEST_P(InfoMapCompose, ModePrintsTheSameAndThePictureIsWritten) {
  zt::WriteFile(dir_ / "fw.img", Firmware(GetParam().bootSize).Build());
  std::vector<std::string> args = GetParam().mode;
  args.push_back("fw.img");
  const zt::RunResult plain = Info(args);
  args.insert(args.end() - 1, {"--map", "map.svg"});
  const zt::RunResult mapped = Info(args);
  EXPECT_EQ(mapped.status, GetParam().status) << mapped.err;
  EXPECT_EQ(mapped.status, plain.status);
  EXPECT_EQ(mapped.out, plain.out);
  EXPECT_EQ(mapped.err, "");
  const std::string svg = zt::ReadFile(dir_ / "map.svg");
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  // In the flash column (the legend at the right has its swatch).
  EXPECT_EQ(std::regex_search(svg, std::regex("<rect class=\"overflow\" x=\"[1-3][0-9][0-9]\\.")),
            GetParam().overflow);
  // The same picture on standard output, in place of the listing.
  if (GetParam().mode.empty()) {
    const zt::RunResult out = Info({"--map", "-", "fw.img"});
    EXPECT_EQ(out.status, GetParam().status);
    EXPECT_EQ(out.out, svg);
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, InfoMapCompose,
                         ::testing::Values(ComposeCase{"Listing", 4000, {}, 0, false},
                                           ComposeCase{"ListingOfAMisfit", 10000, {}, 0, true},
                                           ComposeCase{"Json", 10000, {"--json"}, 0, true},
                                           ComposeCase{"Verify", 10000, {"--verify"}, 0, true},
                                           ComposeCase{"CheckPasses", 4000, {"--check"}, 0, false},
                                           ComposeCase{"CheckFails", 10000, {"--check"}, kMisfit, true},
                                           ComposeCase{"CheckInJson", 10000, {"--check", "--json"}, kMisfit, true},
                                           ComposeCase{"InSectors", 10000, {"--check", "--part-unit", "512"}, kMisfit,
                                                       false}),
                         zt::ByLabel());

struct MapUsageCase {
  const char* label;
  std::vector<std::string> args;
  std::string err;  // after "zarvok-info: "
};

class InfoMapUsage : public InfoMap, public ::testing::WithParamInterface<MapUsageCase> {};

TEST_P(InfoMapUsage, IsRefusedAndWritesNothing) {
  zt::WriteFile(dir_ / "fw.img", Firmware(4000).Build());
  const zt::RunResult r = Info(GetParam().args);
  EXPECT_EQ(r.status, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "zarvok-info: " + GetParam().err + "\nTry 'zarvok-info --help' for more information.\n");
  EXPECT_FALSE(zt::Exists(dir_ / "m.svg"));
}

INSTANTIATE_TEST_SUITE_P(
    CommandLines, InfoMapUsage,
    ::testing::Values(
        MapUsageCase{"WithDiff", {"--diff", "--map", "m.svg", "fw.img", "fw.img"},
                     "--map is only for the listing, --verify and --check"},
        MapUsageCase{"WithExtract", {"--map", "m.svg", "--extract", "boot", "-o", "b", "fw.img"},
                     "--map is only for the listing, --verify and --check"},
        MapUsageCase{"WithListNames", {"--list-names", "--map", "m.svg", "fw.img"},
                     "--map is only for the listing, --verify and --check"},
        MapUsageCase{"TwoImages", {"--map", "m.svg", "fw.img", "fw.img"}, "--map draws one image ('fw.img' is extra)"},
        MapUsageCase{"StandardOutputTaken", {"--check", "--map", "-", "fw.img"},
                     "--map - and --check both write to standard output"},
        MapUsageCase{"JsonOnStandardOutput", {"--map", "-", "--json", "fw.img"},
                     "--map - and --json both write to standard output"},
        MapUsageCase{"EmptyName", {"--map", "", "fw.img"}, "the --map file name is empty"},
        MapUsageCase{"Twice", {"--map", "m.svg", "--map", "m.svg", "fw.img"}, "--map is given twice"},
        MapUsageCase{"NoName", {"fw.img", "--map"}, "option '--map' needs a file name"}),
    zt::ByLabel());

// Written as --extract writes: beside the target and renamed over it, a link
// kept as a link; never over the image; a failure leaves the mode's output
// and makes the status 5.
TEST_F(InfoMap, WritesInOneStepAndNeverOverTheImage) {
  const std::string image = Firmware(4000).Build();
  zt::WriteFile(dir_ / "fw.img", image);
  zt::WriteFile(dir_ / "real.svg", "old");
  ASSERT_EQ(symlink("real.svg", (dir_ / "link.svg").c_str()), 0);
  zt::RunResult r = Info({"--verify", "--map", "link.svg", "fw.img"});
  EXPECT_EQ(r.status, 0) << r.err;
  struct stat st;
  ASSERT_EQ(lstat((dir_ / "link.svg").c_str(), &st), 0);
  EXPECT_TRUE(S_ISLNK(st.st_mode));
  EXPECT_EQ(zt::ReadFile(dir_ / "real.svg").rfind("<?xml", 0), 0u);
  EXPECT_EQ(zt::Tree(dir_.path()), (std::set<std::string>{"fw.img", "link.svg", "real.svg"})) << "nothing left beside";

  const zt::RunResult verified = Info({"--verify", "fw.img"});
  r = Info({"--verify", "--map", "no/such/dir/m.svg", "fw.img"});
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.out, verified.out);
  EXPECT_EQ(r.err, "zarvok-info: no/such/dir/m.svg: cannot create: No such file or directory\n");

  r = Info({"--map", "fw.img", "fw.img"});
  EXPECT_EQ(r.status, kWriteFailed);
  EXPECT_EQ(r.err, "zarvok-info: fw.img: is the image itself; not overwritten\n");
  EXPECT_TRUE(zt::ReadFile(dir_ / "fw.img") == image);
}

// A full disk (a small file system of its own, in a mount namespace): the
// write error is reported with status 5, the old picture is as it was and
// nothing is left beside it.
TEST_F(InfoMap, FullDiskKeepsTheOldPicture) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  zt::WriteFile(dir_ / "fw.img", Firmware(10000).Build());
  const std::string mnt = dir_ / "small";
  ASSERT_EQ(mkdir(mnt.c_str(), 0755), 0);
  const std::string script =
      "mount -t tmpfs -o size=4k zarvok-test \"$1\" || exit 77\n"
      "printf 'a picture from an earlier run' > \"$1/map.svg\"\n"
      "\"$2\" --verify --map \"$1/map.svg\" \"$3\"\n"
      "echo \"status=$?\"\n"
      "ls -A \"$1\"\n"
      "cat \"$1/map.svg\"\n";
  const zt::RunResult r = zt::Run("/usr/bin/unshare", {"-m", "/bin/sh", "-c", script, "sh", mnt,
                                                      zt::ZarvokInfoPath(), dir_ / "fw.img"});
  if (r.status != 0) GTEST_SKIP() << "no mount namespace with a tmpfs here: " << r.err;
  EXPECT_EQ(r.err, "zarvok-info: " + mnt + "/map.svg: cannot write: No space left on device\n");
  const zt::RunResult verified = zt::ZarvokInfo({"--verify", dir_ / "fw.img"});
  EXPECT_EQ(r.out, verified.out + "status=5\nmap.svg\na picture from an earlier run");
}

// A damaged image gets no picture, unless shown with --no-verify: then it is
// drawn as far as it reads and says so; the status stays 1.
TEST_F(InfoMap, DamagedImageOnlyWithNoVerify) {
  std::string bytes = Firmware(4000).Build();
  bytes[bytes.size() - 100] ^= 1;
  zt::WriteFile(dir_ / "fw.img", bytes);
  zt::RunResult r = Info({"--map", "m.svg", "fw.img"});
  EXPECT_EQ(r.status, kDamaged);
  EXPECT_FALSE(zt::Exists(dir_ / "m.svg"));
  r = Info({"--no-verify", "--map", "m.svg", "fw.img"});
  EXPECT_EQ(r.status, kDamaged);
  EXPECT_NE(zt::ReadFile(dir_ / "m.svg")
                .find(">DAMAGED IMAGE, shown as far as it reads: damaged contents (tag and length right): CRC mismatch"),
            std::string::npos);
}

// ---- As a person sees it: the picture rendered by a browser. ----

struct Rgb {
  int r, g, b;
};

struct Pixels {
  int width = 0, height = 0;
  std::vector<Rgb> rgb;
  const Rgb& At(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
};

#if ZARVOK_TEST_ZLIB
uint32_t Be32(const std::string& s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 | uint32_t(uint8_t(s[at + 2])) << 8 |
         uint8_t(s[at + 3]);
}

// The pixels of an 8-bit RGB or RGBA PNG without interlacing, as a browser's
// screenshot is; false for anything else.
bool DecodePng(const std::string& png, Pixels& pixels) {
  if (png.compare(0, 8, "\x89PNG\r\n\x1a\n") != 0) return false;
  std::string idat;
  int depth = 0, type = 0, interlace = 1;
  for (size_t at = 8; at + 12 <= png.size();) {
    const uint32_t len = Be32(png, at);
    const std::string kind = png.substr(at + 4, 4);
    if (len > png.size() - at - 12) return false;
    if (kind == "IHDR" && len >= 13) {
      pixels.width = int(Be32(png, at + 8));
      pixels.height = int(Be32(png, at + 12));
      depth = uint8_t(png[at + 16]);
      type = uint8_t(png[at + 17]);
      interlace = uint8_t(png[at + 20]);
    } else if (kind == "IDAT") {
      idat.append(png, at + 8, len);
    } else if (kind == "IEND") {
      break;
    }
    at += 12 + len;
  }
  if (depth != 8 || (type != 2 && type != 6) || interlace != 0 || pixels.width <= 0 || pixels.height <= 0) return false;
  const size_t bpp = type == 6 ? 4 : 3, stride = size_t(pixels.width) * bpp;
  std::vector<uint8_t> raw((stride + 1) * size_t(pixels.height));
  uLongf rawLen = raw.size();
  if (uncompress(raw.data(), &rawLen, reinterpret_cast<const Bytef*>(idat.data()), idat.size()) != Z_OK ||
      rawLen != raw.size())
    return false;
  std::vector<uint8_t> prev(stride, 0), cur(stride);
  pixels.rgb.clear();
  for (int y = 0; y < pixels.height; ++y) {
    const uint8_t* row = &raw[size_t(y) * (stride + 1)];
    for (size_t i = 0; i < stride; ++i) {
      const int a = i >= bpp ? cur[i - bpp] : 0, b = prev[i], c = i >= bpp ? prev[i - bpp] : 0;
      int pred = 0;
      switch (row[0]) {
        case 0: pred = 0; break;
        case 1: pred = a; break;
        case 2: pred = b; break;
        case 3: pred = (a + b) / 2; break;
        case 4: {
          const int p = a + b - c, pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
          pred = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return false;
      }
      cur[i] = uint8_t(row[1 + i] + pred);
    }
    for (size_t x = 0; x < size_t(pixels.width); ++x)
      pixels.rgb.push_back({cur[x * bpp], cur[x * bpp + 1], cur[x * bpp + 2]});
    prev.swap(cur);
  }
  return true;
}
#endif

using Box = zt::SvgRect;

// The rectangles of a class in the flash column, as the picture gives them.
std::vector<Box> Boxes(const std::string& svg, const std::string& cls) { return zt::FlashRects(svg, cls); }

bool Near(const Rgb& p, const Rgb& want) {
  return std::abs(p.r - want.r) <= 12 && std::abs(p.g - want.g) <= 12 && std::abs(p.b - want.b) <= 12;
}

// The share of the pixels inside box (its border left out) near the colour.
double Share(const Pixels& px, const Box& box, const Rgb& colour) {
  int n = 0, near = 0;
  for (int y = int(std::ceil(box.y)) + 2; y < int(box.y + box.h) - 2 && y < px.height; ++y)
    for (int x = int(std::ceil(box.x)) + 2; x < int(box.x + box.w) - 2 && x < px.width; ++x) {
      ++n;
      near += Near(px.At(x, y), colour);
    }
  return n ? double(near) / n : 0;
}

constexpr Rgb kOverflow{0xD5, 0x5E, 0x00}, kOverlap{0xE6, 0x9F, 0x00}, kItem{0x56, 0xB4, 0xE9}, kWhite{255, 255, 255};

class InfoMapRendered : public InfoMap {
 protected:
  void SetUp() override {
    chromium_ = OnPath("chromium");
    if (chromium_.empty()) GTEST_SKIP() << "Chromium is not installed (Debian package chromium); .ci/run installs it";
#if !ZARVOK_TEST_ZLIB
    GTEST_SKIP() << "built without zlib (Debian package zlib1g-dev) to read the rendered PNG";
#endif
  }

  // Writes the picture of the image, checks it is well-formed XML, and has
  // the browser render it at its own size.
  std::string Draw(const std::string& image, const std::vector<std::string>& options, Pixels& px) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--map", "map.svg", image});
    const zt::RunResult r = Info(args);
    EXPECT_TRUE(r.status == 0 || r.status == kMisfit) << r.err;
    const std::string svg = zt::ReadFile(dir_ / "map.svg");
    const std::string xmllint = OnPath("xmllint");
    if (!xmllint.empty()) {
      const zt::RunResult lint = zt::Run(xmllint, {"--noout", dir_ / "map.svg"});
      EXPECT_EQ(lint.status, 0) << lint.err;
      EXPECT_EQ(lint.err, "");
    }
    std::smatch m;
    const std::regex size("<svg [^>]*width=\"([0-9]+)\" height=\"([0-9.]+)\"");
    EXPECT_TRUE(std::regex_search(svg, m, size));
    const int width = std::stoi(m[1]), height = int(std::ceil(std::stod(m[2])));
    Render(dir_ / "map.svg", dir_ / "map.png", width, height);
#if ZARVOK_TEST_ZLIB
    EXPECT_TRUE(DecodePng(zt::ReadFile(dir_ / "map.png"), px));
    EXPECT_EQ(px.width, width);
    EXPECT_EQ(px.height, height);
#endif
    return svg;
  }

  // Headless Chromium, in a home and profile of its own, reaching nothing
  // outside; its messages go to a log, so that any helper it leaves behind
  // holds no pipe of the test's.
  void Render(const std::string& svg, const std::string& png, int width, int height) {
    zt::TempDir home;
    const std::string log = home / "chromium.log";
    const zt::RunResult r = zt::Run(
        "/usr/bin/timeout",
        {"120", chromium_, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync", "--disable-extensions",
         "--hide-scrollbars", "--force-device-scale-factor=1", "--user-data-dir=" + home / "profile",
         "--screenshot=" + png, "--window-size=" + std::to_string(width) + "," + std::to_string(height),
         "file://" + svg},
        zt::RunOptions{"", [&] {
                         setenv("HOME", home.path().c_str(), 1);
                         setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
                         setenv("XDG_CACHE_HOME", (home / "cache").c_str(), 1);
                         const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
                         if (fd >= 0) {
                           dup2(fd, 1);
                           dup2(fd, 2);
                           close(fd);
                         }
                       }});
    ASSERT_EQ(r.status, 0) << zt::ReadFile(log);
    ASSERT_TRUE(zt::Exists(png)) << zt::ReadFile(log);
  }

  std::string chromium_;
};

// An item that overflows: the overflow colour fills the stretch past its
// partition's end, the item's colour its partition; the partition it runs
// into shows it too. Where everything fits, no overflow colour in the flash.
TEST_F(InfoMapRendered, OverflowShowsInItsColourWhereItIs) {
  zt::WriteFile(dir_ / "over.img", Firmware(10000).Build());
  Pixels px;
  const std::string svg = Draw("over.img", {"--check"}, px);
  if (HasFatalFailure() || px.rgb.empty()) return;
  const std::vector<Box> over = Boxes(svg, "overflow"), items = Boxes(svg, "item");
  ASSERT_EQ(over.size(), 1u);
  ASSERT_EQ(items.size(), 3u);  // parameter, boot, rootfs
  EXPECT_GT(Share(px, over[0], kOverflow), 0.5) << "overflow at " << over[0].x << "," << over[0].y;
  EXPECT_GT(Share(px, items[1], kItem), 0.9) << "boot within its partition";
  EXPECT_EQ(Share(px, items[1], kOverflow), 0);
  // The boot item's overflow overlaps the root file system's data: the bar
  // at the left of the column, beside the overflow, in the overlap colour.
  const std::vector<Box> bars = Boxes(svg, "overlap-bar");
  ASSERT_EQ(bars.size(), 1u);
  EXPECT_GT(Share(px, bars[0], kOverlap), 0.9) << "overlap bar at " << bars[0].x << "," << bars[0].y;
  // Not blank: most of the picture is white, but far from all.
  size_t white = 0;
  for (const Rgb& p : px.rgb) white += Near(p, kWhite);
  EXPECT_LT(double(white) / px.rgb.size(), 0.95);
  EXPECT_GT(double(white) / px.rgb.size(), 0.5);

  zt::WriteFile(dir_ / "fits.img", Firmware(4000).Build());
  const std::string fits = Draw("fits.img", {"--check"}, px);
  if (HasFatalFailure() || px.rgb.empty()) return;
  EXPECT_TRUE(Boxes(fits, "overflow").empty());
  for (int y = 0; y < px.height; ++y)
    for (int x = 0; x < 400; ++x) ASSERT_FALSE(Near(px.At(x, y), kOverflow)) << "at " << x << "," << y;
}

// A release as a device ships it, in 512-byte sectors: boot loaders, a FAT
// boot, an ext4 root file system, a squashfs, an oem partition and a large
// sparse userdata, under long names; the 8 MiB recovery partition holds 9 MiB
// (1 MiB runs into rootfs) and userdata's item has its name misspelt. Items
// are sparse files, so that the image costs little disk.
void WriteRelease(const std::string& dir) {
  const std::string src = dir + "/release";
  zt::WriteFile(src + "/parameter.txt",
                "FIRMWARE_VER: 4.2.0\nMACHINE_MODEL: ZV-RK3588-EVB\nCMDLINE: console=ttyS2,1500000n8 "
                "mtdparts=zv-flash:0x00002000@0x00002000(uboot),0x00002000@0x00004000(trust),"
                "0x00002000@0x00006000(misc),0x00020000@0x00008000(boot),"
                "0x00004000@0x00028000(recovery_and_factory_reset_img),0x00400000@0x0002C000(rootfs),"
                "0x00100000@0x0042C000(vendor_squashfs_readonly),0x00040000@0x0052C000(oem),"
                "-@0x0056C000(userdata:grow)\n");
  const struct {
    const char* name;
    const char* file;
    off_t size;
  } kItems[] = {
      {"uboot", "Image/uboot.img", 1200000},
      {"trust", "Image/trust.img", 2 << 20},
      {"boot", "Image/boot.vfat", 20 << 20},
      {"recovery_and_factory_reset_img", "Image/recovery.img", 9 << 20},
      {"rootfs", "Image/rootfs.ext4", off_t(1536) << 20},
      {"vendor_squashfs_readonly", "Image/vendor.squashfs", 300 << 20},
      {"oem", "Image/oem.img", 50 << 20},
      {"userdta", "Image/userdata.img", off_t(600) << 20},
  };
  std::string list = "package-file package-file\nparameter parameter.txt\n";
  for (const auto& item : kItems) {
    zt::WriteFile(src + "/" + item.file, zt::RandomBytes(4096, 7));
    ASSERT_EQ(truncate((src + "/" + item.file).c_str(), item.size), 0);
    list += std::string(item.name) + " " + item.file + "\n";
  }
  zt::WriteFile(src + "/package-file", list);
  const zt::RunResult r = zt::Zarvok({"-pack", src, dir + "/release.img"});
  ASSERT_EQ(r.status, 0) << r.out;
}

// The first number in the attribute of the element that the pattern finds.
double Attr(const std::string& svg, const std::string& pattern) {
  std::smatch m;
  EXPECT_TRUE(std::regex_search(svg, m, std::regex(pattern))) << pattern;
  return m.empty() ? 0 : std::stod(m[1]);
}

// Whether a pixel of the box, whatever its colour, is not white: ink.
bool AnyInk(const Pixels& px, int x0, int y0, int x1, int y1, std::string& where) {
  for (int y = std::max(y0, 0); y < std::min(y1, px.height); ++y)
    for (int x = std::max(x0, 0); x < std::min(x1, px.width); ++x)
      if (!Near(px.At(x, y), kWhite)) {
        where = std::to_string(x) + "," + std::to_string(y);
        return true;
      }
  return false;
}

// Nothing cut at a column's edge nor at the picture's: no ink in the gap
// between the labels and the side panel (below the header, which spans
// both), nor in the margin at the right and at the bottom. A label cut at its
// column's edge leaves ink up to it; a picture smaller than what it draws,
// ink up to its edge.
void ExpectNothingCut(const std::string& svg, const Pixels& px) {
  const double panel = Attr(svg, "<text class=\"name\" x=\"([0-9.]+)\" y=\"[0-9.]+\">Legend<");
  const double top = Attr(svg, "<line class=\"tick\" x1=\"[0-9.]+\" y1=\"([0-9.]+)\"");
  std::string where;
  EXPECT_FALSE(AnyInk(px, int(panel) - 20, int(top), int(panel) - 2, px.height, where))
      << "a label reaches the side panel at " << where;
  EXPECT_FALSE(AnyInk(px, px.width - 12, 0, px.width, px.height, where)) << "ink at the right edge at " << where;
  EXPECT_FALSE(AnyInk(px, 0, px.height - 10, px.width, px.height, where)) << "ink at the bottom at " << where;
}

constexpr Rgb kUnplaced{0xCC, 0x79, 0xA7}, kHeadline{0xB3, 0x47, 0x00};

// The release at the picture's own size, as the documented screenshot
// command takes it: every label whole, the partitions in bytes as the axis,
// the headline counting what --check reports, the unplaced item marked, and
// the overflow a thin band at the top of rootfs, not half of it.
TEST_F(InfoMapRendered, ReleaseInSectorsFitsThePage) {
  WriteRelease(dir_.path());
  if (HasFatalFailure()) return;
  const zt::RunResult check = Info({"--check", "--part-unit", "sectors", "release.img"});
  EXPECT_EQ(check.status, kMisfit);
  // The overlap follows from the misfit: listed under it, counted with it.
  EXPECT_NE(check.out.find(", 2 problems (partition unit: 512 bytes)\n"), std::string::npos) << check.out;
  Pixels px;
  const std::string svg = Draw("release.img", {"--check", "--part-unit", "sectors"}, px);
  if (HasFatalFailure() || px.rgb.empty()) return;
  ExpectNothingCut(svg, px);

  // The headline: as many problems as --check, in the problem colour.
  const std::string headline =
      ">2 PROBLEMS, as zarvok-info --check counts them: 1 misfit (OVERFLOW), 1 item without a partition (NO "
      "PARTITION)";
  EXPECT_NE(svg.find(headline), std::string::npos) << svg.substr(0, 2000);
  const double yHead = Attr(svg, "<text class=\"overflow\" x=\"16.0\" y=\"([0-9.]+)\">[0-9]+ PROBLEMS");
  size_t inHeadline = 0;
  for (int y = int(yHead) - 10; y < int(yHead) + 2; ++y)
    for (int x = 16; x < px.width; ++x) inHeadline += Near(px.At(x, y), kHeadline);
  EXPECT_GT(inHeadline, 50u) << "headline at y " << yHead;

  // Labels in bytes, as the axis beside them; the numbers as written in
  // the tooltip; the sizes whole.
  EXPECT_NE(svg.find(">8.0 MiB at 0x5000000</text>"), std::string::npos);
  EXPECT_NE(svg.find(">0x5000000</text>"), std::string::npos);
  EXPECT_NE(svg.find("<title>recovery_and_factory_reset_img: 0x4000@0x28000 in the parameter file (partition unit: "
                     "512 bytes): 8388608 bytes (8.0 MiB) at byte 0x5000000</title>"),
            std::string::npos);
  EXPECT_NE(svg.find("9437184 bytes (9.0 MiB)"), std::string::npos);
  EXPECT_NE(svg.find(">1048576 bytes (1.0 MiB) past its partition's end</text>"), std::string::npos);
  EXPECT_EQ(svg.find("textLength"), std::string::npos) << "every label of a release wraps, none is narrowed";

  // The item without a partition: its mark in the purple of the legend,
  // and the hint --check gives, beside it and on the partition it missed.
  std::vector<Box> marks;
  const std::regex mark("<rect class=\"unplaced\" x=\"([0-9.]+)\" y=\"([0-9.]+)\" width=\"([0-9.]+)\" height=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), mark); it != std::sregex_iterator(); ++it)
    marks.push_back({std::stod((*it)[1]), std::stod((*it)[2]), std::stod((*it)[3]), std::stod((*it)[4])});
  ASSERT_EQ(marks.size(), 2u) << "the legend's and userdta's";
  EXPECT_GT(Share(px, marks[1], kUnplaced), 0.5) << "mark at " << marks[1].x << "," << marks[1].y;
  EXPECT_NE(svg.find(">#9 userdta, 600.0 MiB: NO PARTITION</text>"), std::string::npos);
  EXPECT_NE(svg.find(">hint: partition userdata holds no item: a misspelt name?</text>"), std::string::npos);
  EXPECT_NE(svg.find(">hint: item userdta has no partition: a misspelt name?</text>"), std::string::npos);

  // 1 MiB into 2 GiB: a thin band in the overflow colour at the top of
  // rootfs, whose item's colour fills the rest.
  const std::vector<Box> over = Boxes(svg, "overflow"), parts = Boxes(svg, "part"), items = Boxes(svg, "item");
  ASSERT_EQ(over.size(), 1u);
  ASSERT_EQ(parts.size(), 8u);  // the parameter item's partition is its record's
  const Box& rootfs = parts[5];
  EXPECT_DOUBLE_EQ(over[0].y, rootfs.y);
  EXPECT_LT(over[0].h * 10, rootfs.h) << "overflow " << over[0].h << " px of rootfs's " << rootfs.h;
  EXPECT_GT(Share(px, over[0], kOverflow), 0.3) << "overflow at " << over[0].x << "," << over[0].y;
  const Box below{rootfs.x + 4, over[0].y + over[0].h + 4, rootfs.w - 8, rootfs.h / 2};
  EXPECT_GT(Share(px, below, kItem), 0.9);
}

// The same release read in bytes, the wrong unit: every item overflows, the
// labels carry the longest numbers, and still nothing is cut.
TEST_F(InfoMapRendered, ReleaseInTheWrongUnitFitsThePage) {
  WriteRelease(dir_.path());
  if (HasFatalFailure()) return;
  Pixels px;
  const std::string svg = Draw("release.img", {"--check", "--part-unit", "1"}, px);
  if (HasFatalFailure() || px.rgb.empty()) return;
  ExpectNothingCut(svg, px);
  EXPECT_NE(svg.find("1610612736 bytes (1.5 GiB)"), std::string::npos);
}

// A hostile table: names that are markup and terminal controls, hundreds of
// partitions, 65551 items. The picture stays well-formed, small and drawn.
TEST_F(InfoMapRendered, HostileImageStaysWellFormedAndDrawn) {
  std::string param = "FIRMWARE_VER: 1.0\nmtdparts=f:";
  for (int i = 0; i < 400; ++i)
    param += "0x10@0x" + std::to_string(10 * i + 10) + "(<script>\x1b]0;&x" + std::to_string(i) + "),";
  param += "-@0x100000(rest)\n";
  zt::ImageBuilder image;
  image.AddParameter("parameter", "parameter", param, 0x10, 0);
  for (int i = 0; i < 65550; ++i)
    image.Add(i % 2 ? "\x1b[2J<b>&" + std::to_string(i) : "rest", "same.bin", "xyz", i % 2 ? 0 : 0xFFFFFFFF,
              i % 2 ? 0xFFFFFFFF : 0x100000);
  zt::WriteFile(dir_ / "hostile.img", image.Build());
  Pixels px;
  const std::string svg = Draw("hostile.img", {}, px);
  if (HasFatalFailure()) return;
  EXPECT_LT(svg.size(), 400u * 1024);
  EXPECT_EQ(svg.find('\x1b'), std::string::npos);
  EXPECT_EQ(svg.find("<script"), std::string::npos);
  EXPECT_NE(svg.find("&lt;script&gt;\\x1B]0;&amp;x0"), std::string::npos);
  EXPECT_NE(svg.find("Only 100 of 402 partitions are drawn"), std::string::npos);
  EXPECT_NE(svg.find(">Not flashed (no partition): 32775 items</text>"), std::string::npos);
  if (px.rgb.empty()) return;
  size_t white = 0;
  for (const Rgb& p : px.rgb) white += Near(p, kWhite);
  EXPECT_LT(double(white) / px.rgb.size(), 0.97);
}

}  // namespace
