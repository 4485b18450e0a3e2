// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/param_container.h"

#include "lib/image_format.h"

namespace zarvok {

void SealParamContainer(std::vector<uint_8>& vecContainer) {
  uint_8* p = vecContainer.data();
  const size_t uiContent = vecContainer.size() - kParamContainerOverhead;
  PutLE32(p, kParamContainerTag);
  PutLE32(p + 4, uint_32(uiContent));
  // The CRC stands right after the content, at whatever alignment that gives.
  PutLE32(p + kParamContainerHead + uiContent, CRC_32(p + kParamContainerHead, uint_32(uiContent)));
}

ContainerFault CheckParamContainer(const uint_8* pData, size_t uiSize, ContainerCheck& check) {
  check = ContainerCheck();
  auto fail = [&](ContainerFault fault) { return check.fault = fault; };
  check.uiSize = uiSize;
  if (!ParamContainerSizeFits(uiSize)) return fail(ContainerFault::kSize);
  check.uiContent = uiSize - kParamContainerOverhead;
  if (GetLE32(pData) != kParamContainerTag) return fail(ContainerFault::kTag);
  check.uiStoredLength = GetLE32(pData + 4);
  if (check.uiStoredLength != check.uiContent) return fail(ContainerFault::kLength);
  check.uiStoredCrc = GetLE32(pData + kParamContainerHead + check.uiContent);
  check.uiComputedCrc = CRC_32(pData + kParamContainerHead, uint_32(check.uiContent));
  if (check.uiStoredCrc != check.uiComputedCrc) return fail(ContainerFault::kCrc);
  return ContainerFault::kNone;
}

ByteRange ParamContainerContent(const ByteRange& container) {
  ByteRange content;
  content.ulOffset = container.ulOffset > UINT64_MAX - kParamContainerHead ? UINT64_MAX
                                                                            : container.ulOffset + kParamContainerHead;
  content.llSize = container.llSize - int64_t(kParamContainerOverhead);
  return content;
}

}  // namespace zarvok
