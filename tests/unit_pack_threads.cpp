// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok_pack keeps every table in the call: two packs running in two
// threads of one process make the very images, and report the very events,
// that each makes alone. Run under ThreadSanitizer too (.ci/run).
#include <gtest/gtest.h>

#include <zarvok/zarvok.h>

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

}  // namespace
