// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Pack then unpack: every item's content comes back byte for byte at the
// path the unpack rules give it (last component only, under "Image/" when
// the stored name has a directory part), the parameter file without its
// container, and nothing else appears.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "case_label.h"
#include "e2e_helpers.h"
#include "image_builder.h"
#include "pack_layout.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

using zt::Layout;
using Files = std::map<std::string, std::string>;

// Where unpacking writes a stored file text, relative to the destination.
std::string UnpackedPath(std::string text) {
  for (char& c : text)
    if (c == '\\') c = '/';
  size_t slash = text.rfind('/');
  return slash == std::string::npos ? text : "Image/" + text.substr(slash + 1);
}

// What the destination must hold after unpacking an image packed from l.
Files Expected(const Layout& l) {
  std::vector<zt::Placement> places = l.Builder().Placements();
  Files files;
  for (size_t i = 0; i < l.items.size(); ++i) {
    // A shared record carries its first holder's file text and content.
    const zt::SourceItem& holder = l.items[size_t(places[i].shares >= 0 ? places[i].shares : int(i))];
    bool parameter = zt::IsParameterName(l.items[i].name);
    if (holder.content.empty() && !parameter) continue;  // size 0: no file
    files[UnpackedPath(holder.file)] = holder.content;
  }
  return files;
}

struct Shape {
  const char* label;
  std::function<Layout()> layout;
};

class RoundTrip : public ::testing::TestWithParam<Shape> {};

TEST_P(RoundTrip, GivesBackEveryItem) {
  zt::TempDir root;
  Layout l = GetParam().layout();
  l.WriteFiles(root / "src");
  zt::WriteFile(root / "src/package-file", l.List());
  zt::RunResult pack = zt::Zarvok({"-pack", root / "src", root / "fw.img"});
  ASSERT_EQ(pack.status, 0) << pack.out;
  zt::RunResult unpack = zt::Zarvok({"-unpack", root / "fw.img", root / "out"});
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  EXPECT_EQ(pack.err + unpack.err, "");
  Files got = zt::Files(root / "out");
  Files want = Expected(l);
  EXPECT_EQ(got.size(), want.size());
  for (const auto& [path, content] : want) {
    auto it = got.find(path);
    if (it == got.end()) {
      ADD_FAILURE() << path << " was not unpacked";
    } else {
      EXPECT_TRUE(it->second == content) << path << " differs (" << it->second.size() << " bytes, want "
                                         << content.size() << ")";
    }
  }
}

Layout WithParameter(const std::string& file = "parameter") {
  Layout l;
  l.Add("parameter", file, zt::ParamText("0x2000@0x2000(boot)"), 0x2000, 0);
  return l;
}

Layout Many(int n) {
  Layout l = WithParameter();
  for (int i = 1; i < n; ++i)
    l.Add("item" + std::to_string(i), "f" + std::to_string(i) + ".bin", zt::RandomBytes(size_t(100 * i), unsigned(i)));
  return l;
}

INSTANTIATE_TEST_SUITE_P(
    Pack, RoundTrip,
    ::testing::Values(Shape{"SharedItems",
                            [] {
                              Layout l = WithParameter();
                              l.Add("boot", "Image/boot.img", zt::RandomBytes(5000, 1), 0x2000, 0x2000);
                              l.Add("recovery", "Image/boot.img", "");
                              l.Add("backup", "IMAGE/BOOT.IMG", "");
                              return l;
                            }},
                      Shape{"EmptyItems",
                            [] {
                              Layout l;
                              l.Add("first", "first.bin", "");
                              l.Add("parameter", "parameter", zt::ParamText("0x2000@0x2000(boot)"), 0, 0);
                              l.Add("middle", "middle.bin", "");
                              l.Add("boot", "boot.bin", zt::RandomBytes(3, 2), 0x2000, 0x2000);
                              l.Add("last", "last.bin", "");
                              return l;
                            }},
                      Shape{"BlockEdges",
                            [] {
                              Layout l = WithParameter();
                              for (size_t n : {2048u, 2049u, 1u, 2047u, 4096u})
                                l.Add("b" + std::to_string(n), "b" + std::to_string(n),
                                      zt::RandomBytes(n, unsigned(n)));
                              return l;
                            }},
                      // Long items are read ahead of the writing, in pack and unpack alike.
                      Shape{"ItemsReadAhead",
                            [] {
                              Layout l = WithParameter();
                              l.Add("odd", "odd.bin", zt::RandomBytes(2048, 3));
                              l.Add("boot", "boot.img", zt::RandomBytes((6u << 20) + 999, 4), 0x2000, 0x2000);
                              l.Add("rootfs", "rootfs.img", zt::RandomBytes(3u << 20, 5));
                              return l;
                            }},
                      Shape{"SixteenItems", [] { return Many(16); }}, Shape{"SeventeenItems", [] { return Many(17); }},
                      Shape{"EighteenItems", [] { return Many(18); }},
                      Shape{"NamesWithDirectoryParts",
                            [] {
                              Layout l = WithParameter("cfg/param.txt");
                              l.Add("boot", "Image/boot.img", "boot", 0x2000, 0x2000);
                              l.Add("c", "a/b/c.bin", "c");
                              l.Add("y", "x\\y.img", "y");
                              l.Add("k", "deep/er/path/k.bin", zt::RandomBytes(3000, 9));
                              l.Add("plain", "plain.bin", "plain");
                              return l;
                            }},
                      Shape{"ParameterOnly", [] { return WithParameter(); }},
                      Shape{"LargestParameterFile",
                            [] {
                              Layout l;
                              l.Add("parameter", "parameter", zt::ParamText("0x2000@0x2000(boot)", 16372), 0, 0);
                              return l;
                            }}),
    zt::ByLabel());

// The bundled example directory packs, and its items come back unchanged.
TEST(RoundTrip, BundledExample) {
  namespace fs = std::filesystem;
  zt::TempDir root;
  const std::string src = root / "firmware";
  fs::copy(std::string(ZARVOK_EXAMPLES) + "/firmware", src, fs::copy_options::recursive);
  const Files before = zt::Files(src);

  zt::RunResult pack = zt::Zarvok({"-pack", src, root / "update.img"});
  ASSERT_EQ(pack.status, 0) << pack.out;
  EXPECT_EQ(zt::Files(src), before) << "packing changed the source directory";
  zt::RunResult unpack = zt::Zarvok({"-unpack", root / "update.img", root / "out"});
  ASSERT_EQ(unpack.status, 0) << unpack.out;
  EXPECT_EQ(pack.err + unpack.err, "");

  // Its list: package-file, parameter.txt, three images (boot.img twice) and
  // a RESERVED entry that names no file.
  Files want = {{"package-file", before.at("package-file")},
                {"parameter.txt", before.at("parameter.txt")},
                {"Image/bootloader.bin", before.at("Image/bootloader.bin")},
                {"Image/boot.img", before.at("Image/boot.img")},
                {"Image/rootfs.img", before.at("Image/rootfs.img")}};
  EXPECT_TRUE(zt::Files(root / "out") == want);
}

// An image that carries its package list unpacks to a directory that packs
// back to the same bytes: the list names the files where -unpack put them.
TEST(RoundTrip, UnpackedExamplePacksToTheSameImage) {
  namespace fs = std::filesystem;
  zt::TempDir root;
  ASSERT_EQ(zt::Zarvok({"-pack", std::string(ZARVOK_EXAMPLES) + "/firmware", root / "first.img"}).status, 0);
  ASSERT_EQ(zt::Zarvok({"-unpack", root / "first.img", root / "out"}).status, 0);
  zt::RunResult again = zt::Zarvok({"-pack", root / "out", root / "second.img"});
  ASSERT_EQ(again.status, 0) << again.out;
  EXPECT_TRUE(zt::ReadFile(root / "second.img") == zt::ReadFile(root / "first.img"));
}

}  // namespace
