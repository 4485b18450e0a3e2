// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info --extract: one item's data, through the image reader, to a
// file or to standard output.
#pragma once

#include <string>

#include "image_info.h"

namespace zarvok::info {

/// Writes the data of the first item named strName (ASCII case ignored; the
/// parameter item without its container) to strOutput, or to standard output
/// when strOutput is "-". Refuses an output that is the image itself. A
/// regular file at strOutput (or at the end of its symbolic links), or none,
/// is replaced in one step once the item is complete (AsideFile), so that a
/// failure or a signal leaves it as it was; a device, FIFO or socket is
/// written directly; another user's link in a shared directory on the way
/// is not followed (WriteOutput). An item whose content lies outside the image (a
/// damaged one, loaded with --no-verify) is not written: kInfoDamaged.
/// Returns kInfoOk, kInfoNotFound, kInfoDamaged, kInfoUnreadable or
/// kInfoWriteFailed; strError says why.
int ExtractItem(const ImageInfo& info, const std::string& strName, const std::string& strOutput,
                std::string& strError);

/// The same for the item at uiIndex; kInfoNotFound when there is none.
int ExtractItemAt(const ImageInfo& info, size_t uiIndex, const std::string& strOutput, std::string& strError);

}  // namespace zarvok::info
