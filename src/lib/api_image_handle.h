// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// What a zarvok_image is inside the library: the image opened once, with
// the header and the records that opening it loaded.
#pragma once

#include <zarvok/zarvok.h>

#include <memory>
#include <vector>

#include "lib/image_format.h"
#include "lib/image_reader.h"

struct zarvok_image {
  std::shared_ptr<zarvok::ImageFile> file;
  zarvok::QVIMAGE_HDR hdr{};
  std::vector<zarvok::QVIMAGE_ITEM> items;
};
