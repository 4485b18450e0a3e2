// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The parameter container: how the item named "parameter" is stored, the
// parameter file framed by "PARM", its length and its CRC. The payload
// writer seals it, zarvok-info checks it, and every reader takes the file
// back out of it through ParamContainerContent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "lib/crc/crc.h"

namespace zarvok {

/// "PARM" read as a little-endian number.
constexpr uint_32 kParamContainerTag = 0x4D524150;
/// A container is at most 16384 bytes: 12 bytes of framing around at most
/// 16372 bytes of content.
constexpr size_t kParamContainerMax = 16384;
constexpr size_t kParamContainerOverhead = 12;
/// "PARM" and the length stand before the content; the CRC follows it.
constexpr size_t kParamContainerHead = 8;
constexpr size_t kMaxParamFileSize = kParamContainerMax - kParamContainerOverhead;

/// Frames the content that stands in vecContainer from byte
/// kParamContainerHead up to its last 4 bytes: writes the tag and the length
/// before it and its CRC after it. vecContainer holds at least
/// kParamContainerOverhead bytes.
void SealParamContainer(std::vector<uint_8>& vecContainer);

/// Whether a container may have this many bytes: its framing, and at most
/// kParamContainerMax.
constexpr bool ParamContainerSizeFits(uint64_t ulSize) {
  return ulSize >= kParamContainerOverhead && ulSize <= kParamContainerMax;
}

/// What CheckParamContainer finds wrong, in the order it looks.
enum class ContainerFault {
  kNone,
  kSize,    ///< shorter than its framing or longer than kParamContainerMax
  kTag,     ///< no "PARM" in front
  kLength,  ///< the length field is not the content's length
  kCrc,     ///< the stored CRC is not the content's
};

/// The numbers behind a fault, for the message that reports it.
struct ContainerCheck {
  ContainerFault fault = ContainerFault::kNone;
  size_t uiSize = 0;          ///< the whole container
  size_t uiContent = 0;       ///< bytes between the head and the CRC
  uint_32 uiStoredLength = 0;
  uint_32 uiStoredCrc = 0;
  uint_32 uiComputedCrc = 0;
};

/// Checks a whole container of uiSize bytes at pData: its size, tag, length
/// field and CRC. Returns check.fault.
ContainerFault CheckParamContainer(const uint_8* pData, size_t uiSize, ContainerCheck& check);

/// A stretch of the image: where it starts and how long it is.
struct ByteRange {
  uint64_t ulOffset = 0;
  int64_t llSize = 0;
};

/// Where the content of a container lies, from where the container lies:
/// kParamContainerHead bytes further on and kParamContainerOverhead bytes
/// shorter. The length is negative for a "container" shorter than its
/// framing (nothing to copy); a start that would pass 2^64 stays at the
/// highest position, which no file reaches.
ByteRange ParamContainerContent(const ByteRange& container);

}  // namespace zarvok
