// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_pack and zarvok_unpack as a caller of the C API sees them. Every
// table is the call's own: two packs running in two threads of one process
// make the very images, and report the very events, that each makes alone
// (run under ThreadSanitizer too, .ci/run). A failure is one ERROR event
// and the caller's error; a callback that asks to stop leaves the image
// path as it was.
#include <gtest/gtest.h>

#include <zarvok/zarvok.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "test_support.h"

namespace {

// A source directory: a parameter file and items of their own sizes and
// bytes, one file named by two items (stored once).
struct Source {
  zt::TempDir dir;
  Source(const std::string& model, size_t bootSize, size_t rootfsSize, unsigned seed) {
    zt::WriteFile(dir / "package-file",
                  "parameter parameter.txt\nboot Image/boot.img\nrecovery Image/boot.img\nrootfs Image/rootfs.img\n");
    zt::WriteFile(dir / "parameter.txt",
                  "FIRMWARE_VER: 1.2.3\nMACHINE_MODEL: " + model +
                      "\nCMDLINE: mtdparts=f:0x00100000@0x00002000(boot),0x00100000@0x00102000(recovery),"
                      "-@0x00202000(rootfs)\n");
    zt::WriteFile(dir / "Image/boot.img", zt::RandomBytes(bootSize, seed));
    // Zeros in the middle: holes in the image, summed by arithmetic.
    zt::WriteFile(dir / "Image/rootfs.img", zt::RandomBytes(rootfsSize, seed + 1) + std::string(1 << 20, '\0') +
                                                zt::RandomBytes(rootfsSize / 3, seed + 2));
  }
};

struct PackResult {
  zarvok_status status = ZARVOK_E_INTERNAL;
  std::vector<std::string> paths;  // of every ITEM_ADDED and ITEM_SHARED event, in order
};

int Collect(void* user, const zarvok_event* event) {
  if (event->kind == ZARVOK_EVENT_ITEM_ADDED || event->kind == ZARVOK_EVENT_ITEM_SHARED)
    static_cast<PackResult*>(user)->paths.emplace_back(event->path.data, event->path.size);
  return 0;
}

PackResult Pack(const std::string& src, const std::string& image) {
  PackResult result;
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = src.c_str();
  request.image_path = image.c_str();
  zarvok_error error;
  result.status = zarvok_pack(&request, Collect, &result, &error);
  return result;
}

TEST(PackThreads, TwoPacksAtOnceMakeTheImagesEachMakesAlone) {
  Source first("ZV-ONE", 300000, 2500000, 11);
  Source second("ZV-TWO", 70001, 1200000, 23);
  zt::TempDir out;
  const PackResult aloneFirst = Pack(first.dir.path(), out / "first-alone.img");
  const PackResult aloneSecond = Pack(second.dir.path(), out / "second-alone.img");
  ASSERT_EQ(aloneFirst.status, ZARVOK_OK);
  ASSERT_EQ(aloneSecond.status, ZARVOK_OK);
  const std::string imageFirst = zt::ReadFile(out / "first-alone.img");
  const std::string imageSecond = zt::ReadFile(out / "second-alone.img");
  ASSERT_NE(imageFirst, imageSecond);
  ASSERT_EQ(aloneFirst.paths.size(), 4u);

  for (int round = 0; round < 4; ++round) {
    PackResult inFirst, inSecond;
    const std::string pathFirst = out / ("first-" + std::to_string(round) + ".img");
    const std::string pathSecond = out / ("second-" + std::to_string(round) + ".img");
    std::thread a([&] { inFirst = Pack(first.dir.path(), pathFirst); });
    std::thread b([&] { inSecond = Pack(second.dir.path(), pathSecond); });
    a.join();
    b.join();
    EXPECT_EQ(inFirst.status, ZARVOK_OK);
    EXPECT_EQ(inSecond.status, ZARVOK_OK);
    EXPECT_TRUE(zt::ReadFile(pathFirst) == imageFirst) << "round " << round;
    EXPECT_TRUE(zt::ReadFile(pathSecond) == imageSecond) << "round " << round;
    EXPECT_EQ(inFirst.paths, aloneFirst.paths);
    EXPECT_EQ(inSecond.paths, aloneSecond.paths);
  }
}

// What a call reported: each event's kind, and the error of its ERROR event.
struct Seen {
  std::vector<zarvok_event_kind> kinds;
  zarvok_error error{};
  int stopAt = -1;  // the kind of event whose first one is answered "stop"
};

int Record(void* user, const zarvok_event* event) {
  Seen& seen = *static_cast<Seen*>(user);
  seen.kinds.push_back(event->kind);
  if (event->kind == ZARVOK_EVENT_ERROR && event->error) seen.error = *event->error;
  return int(event->kind) == seen.stopAt ? 1 : 0;
}

TEST(PackApi, AFailureIsOneErrorEventAndTheCallersError) {
  Source source("ZV-ONE", 1000, 3000, 5);
  zt::TempDir out;
  const std::string list = out / "no-such-list";
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = source.dir.path().c_str();
  const std::string image = out / "x.img";
  request.image_path = image.c_str();
  request.list_path = list.c_str();
  Seen seen;
  zarvok_error error;
  EXPECT_EQ(zarvok_pack(&request, Record, &seen, &error), ZARVOK_E_NOT_FOUND);
  EXPECT_EQ(seen.kinds, std::vector<zarvok_event_kind>{ZARVOK_EVENT_ERROR});
  EXPECT_EQ(error.step, ZARVOK_STEP_PACKAGE_LIST);
  EXPECT_EQ(error.item, -1);
  EXPECT_EQ(std::string(error.path), list);
  EXPECT_EQ(std::string(error.message), "package_list: not_found");
  EXPECT_EQ(seen.error.status, error.status);
  EXPECT_EQ(std::string(seen.error.path), list);
  EXPECT_FALSE(zt::Exists(image));

  request.struct_size = sizeof request - 1;
  EXPECT_EQ(zarvok_pack(&request, nullptr, nullptr, &error), ZARVOK_E_BAD_ARGUMENT);
}

// A caller built against the record without its progress fields packs as
// before; what lies past its end is never read.
TEST(PackApi, TheRecordWithoutProgressStillPacks) {
  Source source("ZV-ONE", 1000, 3000, 5);
  zt::TempDir out;
  const std::string image = out / "x.img";
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = source.dir.path().c_str();
  request.image_path = image.c_str();
  request.struct_size = offsetof(zarvok_pack_request, progress);
  request.progress = reinterpret_cast<zarvok_progress_fn>(uintptr_t(1));  // would crash if called
  zarvok_error error;
  EXPECT_EQ(zarvok_pack(&request, nullptr, nullptr, &error), ZARVOK_OK);
  EXPECT_TRUE(zt::Exists(image));
}

TEST(PackApi, AStopLeavesTheImagePathAsItWas) {
  Source source("ZV-ONE", 1000, 3000, 5);
  zt::TempDir out;
  const std::string image = out / "x.img";
  zt::WriteFile(image, "old");
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = source.dir.path().c_str();
  request.image_path = image.c_str();
  Seen seen;
  seen.stopAt = ZARVOK_EVENT_ITEM_ADDED;
  zarvok_error error;
  EXPECT_EQ(zarvok_pack(&request, Record, &seen, &error), ZARVOK_E_CANCELLED);
  EXPECT_EQ(seen.kinds, (std::vector<zarvok_event_kind>{ZARVOK_EVENT_ITEM_ADD, ZARVOK_EVENT_ITEM_ADDED,
                                                        ZARVOK_EVENT_ERROR}));
  EXPECT_EQ(zt::ReadFile(image), "old");
  size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(out.path())) entries += entry.path() != image;
  EXPECT_EQ(entries, 0u);
}

TEST(UnpackApi, WritesEveryItemAndReportsEachStep) {
  Source source("ZV-ONE", 1000, 3000, 5);
  zt::TempDir out;
  ASSERT_EQ(Pack(source.dir.path(), out / "x.img").status, ZARVOK_OK);
  zarvok_image* image = nullptr;
  zarvok_error error;
  ASSERT_EQ(zarvok_open((out / "x.img").c_str(), 0, &image, &error), ZARVOK_OK);
  Seen seen;
  EXPECT_EQ(zarvok_unpack(image, (out / "dest").c_str(), Record, &seen, &error), ZARVOK_OK);
  // The parameter file, boot twice (one content, one output) and rootfs.
  EXPECT_EQ(seen.kinds, (std::vector<zarvok_event_kind>{ZARVOK_EVENT_UNPACK_START, ZARVOK_EVENT_ITEM_EXTRACT,
                                                        ZARVOK_EVENT_ITEM_EXTRACT, ZARVOK_EVENT_ITEM_EXTRACT,
                                                        ZARVOK_EVENT_ITEM_EXTRACT}));
  EXPECT_EQ(zt::ReadFile(out / "dest/Image/boot.img"), zt::ReadFile(source.dir / "Image/boot.img"));
  EXPECT_EQ(zt::ReadFile(out / "dest/Image/rootfs.img"), zt::ReadFile(source.dir / "Image/rootfs.img"));
  EXPECT_EQ(zt::ReadFile(out / "dest/parameter.txt"), zt::ReadFile(source.dir / "parameter.txt"));
  EXPECT_EQ(zarvok_unpack(image, "", nullptr, nullptr, &error), ZARVOK_E_BAD_ARGUMENT);
  zarvok_close(image);
}

}  // namespace
