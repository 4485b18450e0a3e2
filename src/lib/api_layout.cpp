// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The partition layout an image carries: the parameter file inside its
// parameter item, read with -pack's rules, once per image.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/api_error.h"
#include "lib/api_image.h"
#include "lib/item_tables.h"
#include "lib/param_container.h"

namespace zarvok {

namespace {

zarvok_detail ParamDetail(ParamFault fault) {
  switch (fault) {
    case ParamFault::kNone:
      return ZARVOK_DETAIL_NONE;
    case ParamFault::kVersionWithoutDot:
      return ZARVOK_DETAIL_VERSION_WITHOUT_DOT;
    case ParamFault::kVersionMajor:
      return ZARVOK_DETAIL_VERSION_MAJOR;
    case ParamFault::kVersionMinor:
      return ZARVOK_DETAIL_VERSION_MINOR;
    case ParamFault::kEntryBeforeComma:
      return ZARVOK_DETAIL_PARTITION_ENTRY;
    case ParamFault::kLastEntry:
      return ZARVOK_DETAIL_LAST_PARTITION_ENTRY;
    case ParamFault::kNoVersion:
      return ZARVOK_DETAIL_NO_VERSION;
    case ParamFault::kNoPartitions:
      return ZARVOK_DETAIL_NO_PARTITION_LIST;
    case ParamFault::kTooManyPartitions:
      return ZARVOK_DETAIL_TOO_MANY_PARTITIONS;
  }
  return ZARVOK_DETAIL_NONE;
}

// Reads the layout into image.layout; its status and error say how that went.
void DecodeLayout(zarvok_image& image) {
  ApiLayout& layout = image.layout;
  auto fail = [&](zarvok_status status, zarvok_detail detail, int64_t item, const std::string& strWhy,
                  int err = 0, uint64_t found = 0) {
    layout.status = Fail(&layout.error, Problem(status, ZARVOK_STEP_LAYOUT, detail, err, item, 0, found, strWhy));
  };
  const int iParam = FindItem(image.vecItems, "parameter");
  if (iParam < 0) return fail(ZARVOK_E_NOT_FOUND, ZARVOK_DETAIL_NO_PARAMETER_ITEM, -1, "no item named parameter");
  const size_t i = size_t(iParam);
  const QVIMAGE_ITEM& item = image.vecItems[i];
  if (!image.vecInImage[i])
    return fail(ZARVOK_E_DAMAGED_TABLE, ZARVOK_DETAIL_CONTENT_OUTSIDE, iParam,
                "the parameter item's content lies outside the image");
  const uint64_t ulSize = GetItemSize(item);
  if (ulSize == 0)
    return fail(ZARVOK_E_DAMAGED_CONTAINER, ZARVOK_DETAIL_PARAMETER_EMPTY, iParam, "the parameter item is empty");
  if (ulSize > kParamContainerMax)
    return fail(ZARVOK_E_DAMAGED_CONTAINER, ZARVOK_DETAIL_PARAMETER_TOO_LARGE, iParam,
                "the parameter item is too large to be a parameter file", 0, ulSize);
  // An item that shares the plain content of an item of another name holds
  // no container: its bytes are the file.
  const int64_t llOwner = image.vecPublic[i].shared_with;
  const bool bContainer = llOwner < 0 || IsParameterItem(image.vecItems[size_t(llOwner)]);
  if (bContainer && !ParamContainerSizeFits(ulSize))
    return fail(ZARVOK_E_DAMAGED_CONTAINER, ZARVOK_DETAIL_CONTAINER_SIZE, iParam,
                "the parameter item is too short to be a parameter container", 0, ulSize);
  ByteRange range{GetItemOffset(item), int64_t(ulSize)};
  if (bContainer) range = ParamContainerContent(range);
  std::string strContent;
  if (!image.file.ReadRange(range.ulOffset, size_t(range.llSize), strContent)) {
    const int err = errno;
    return fail(ZARVOK_E_READ, ZARVOK_DETAIL_NONE, iParam,
                std::string("the parameter item cannot be read: ") + (err ? strerror(err) : "unexpected end of file"),
                err);
  }
  strContent.resize(std::min(strContent.size(), strContent.find('\0')));
  QVIMAGE_HDR scratch;
  memset(&scratch, 0, sizeof scratch);
  const ParamFault fault = ScanParamText(strContent, scratch, layout.vecParts);
  if (fault != ParamFault::kNone) {
    layout.vecParts.clear();
    return fail(ZARVOK_E_BAD_INPUT, ParamDetail(fault), iParam, "the parameter file does not read");
  }
  const std::vector<int> vecItemOf = ItemsOfPartitions(image.vecItems, layout.vecParts.size(),
                                                       [&](size_t p) -> const std::string& {
                                                         return layout.vecParts[p].name;
                                                       });
  layout.vecPublic.reserve(layout.vecParts.size());
  for (size_t p = 0; p < layout.vecParts.size(); ++p) {
    const PARAM_PART_INFO& part = layout.vecParts[p];
    zarvok_partition out;
    out.name = {part.name.c_str(), part.name.size()};
    out.offset = part.part_offset;
    out.size = part.part_size;
    out.end = part.part_size == ZARVOK_PARTITION_GROWS ? uint64_t(1) << 32 : uint64_t(part.part_offset) + part.part_size;
    out.item = vecItemOf[p];
    layout.vecPublic.push_back(out);
  }
}

}  // namespace

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_partitions(const zarvok_image* image, const zarvok_partition** parts, size_t* count,
                                zarvok_error* error) {
  if (!image || !parts || !count)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0, "no image or no outputs"));
  *parts = nullptr;
  *count = 0;
  // The layout is the image's own, decoded on the first call (from any
  // thread); the handle is const to callers, not to its cache.
  zarvok_image& cached = const_cast<zarvok_image&>(*image);
  try {
    std::call_once(cached.layout.once, [&] { DecodeLayout(cached); });
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
  if (image->layout.status != ZARVOK_OK) {
    if (error) *error = image->layout.error;
    return image->layout.status;
  }
  *parts = image->layout.vecPublic.empty() ? nullptr : image->layout.vecPublic.data();
  *count = image->layout.vecPublic.size();
  return ZARVOK_OK;
}

}  // extern "C"
