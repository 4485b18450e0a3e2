// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Paired items of two images compared by their data: by their sums first,
// their bytes only when the sums cannot tell, through one comparer for the
// whole call.
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "lib/api_error.h"
#include "lib/api_image.h"

namespace zarvok {

namespace {

// Item i's CRC-32 and one-byte reading: the open's sums, else summed now.
bool SumOf(const zarvok_image* image, size_t i, ItemChecksum& sum) {
  if (!image->vecInImage[i]) return false;
  if (i < image->vecSums.size() && (image->vecSums[i].bDone || image->vecSums[i].bReadFailed)) {
    sum = image->vecSums[i];
  } else {
    sum = SumItems(image->file, image->vecItems, image->vecInImage, false, {i})[i];
  }
  return true;
}

zarvok_status Compare(const zarvok_image* a, const zarvok_image* b, const size_t* pairs, size_t count,
                      unsigned char* verdicts, zarvok_error* error) {
  auto readFailed = [&](const zarvok_image* image, size_t i, int err) {
    const std::string strWhy =
        ApiItemLabel(image, i) + ": cannot read: " + (err ? strerror(err) : "unexpected end of file");
    return Fail(error, Problem(ZARVOK_E_READ, ZARVOK_STEP_ITEM_DATA, ZARVOK_DETAIL_NONE, err, int64_t(i), 0,
                               image == a ? 0 : 1, strWhy));
  };
  DataComparer compared(a->file.Fd(), b->file.Fd());
  for (size_t k = 0; k < count; ++k) {
    const size_t i = pairs[2 * k], j = pairs[2 * k + 1];
    if (i >= a->vecItems.size() || j >= b->vecItems.size())
      return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, k,
                                 "no such item"));
    ItemChecksum sa, sb;
    if (!SumOf(a, i, sa) || !SumOf(b, j, sb) || sa.bReadFailed || sb.bReadFailed) {
      // A sum read now that fails is the call's failure; the open's is known.
      if (sa.bReadFailed && !(i < a->vecSums.size() && a->vecSums[i].bReadFailed)) return readFailed(a, i, sa.err);
      if (sb.bReadFailed && !(j < b->vecSums.size() && b->vecSums[j].bReadFailed)) return readFailed(b, j, sb.err);
      verdicts[k] = ZARVOK_DATA_UNKNOWN;
      continue;
    }
    const ByteRange ra = ItemDataRange(a->vecItems[i]), rb = ItemDataRange(b->vecItems[j]);
    if (std::max<int64_t>(0, ra.llSize) != std::max<int64_t>(0, rb.llSize) || sa.uiCrc != sb.uiCrc) {
      verdicts[k] = ZARVOK_DATA_DIFFERS;
    } else if (ra.llSize < 1) {
      verdicts[k] = ZARVOK_DATA_SAME;
    } else if (sa.bOneByte || sb.bOneByte) {
      verdicts[k] = sa.bOneByte && sb.bOneByte && sa.uiByte == sb.uiByte ? ZARVOK_DATA_SAME : ZARVOK_DATA_DIFFERS;
    } else {
      const DataVerdict verdict = compared.Compare(ra.ulOffset, rb.ulOffset, uint64_t(ra.llSize));
      const int err = errno;
      if (verdict == DataVerdict::kReadFailedA) return readFailed(a, i, err);
      if (verdict == DataVerdict::kReadFailedB) return readFailed(b, j, err);
      verdicts[k] = verdict == DataVerdict::kSame ? ZARVOK_DATA_SAME : ZARVOK_DATA_DIFFERS;
    }
  }
  return ZARVOK_OK;
}

}  // namespace

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_compare_items(const zarvok_image* a, const zarvok_image* b, const size_t* pairs, size_t count,
                                   unsigned char* verdicts, zarvok_error* error) {
  if (!a || !b || (count && (!pairs || !verdicts)))
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0,
                               "no images or no pairs"));
  try {
    return Compare(a, b, pairs, count, verdicts, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
