// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// What -pack warns about once an image is written, when the environment
// says how its partitions count (ZARVOK_PART_UNIT, or a device profile in
// ZARVOK_PROFILE): a packed image the device cannot take should not pass
// with nothing but "Make firmware OK!". The warnings go to standard error
// only, so the command's output and status stay what scripts match.
#pragma once

#include <string>
#include <vector>

namespace zarvok::cli {

/// The environment variables -pack reads for its warnings, as zarvok-info
/// reads them for every run.
constexpr const char kPartUnitVariable[] = "ZARVOK_PART_UNIT";
constexpr const char kProfileVariable[] = "ZARVOK_PROFILE";

/// The warning lines for the image just written at image_path, each
/// "Warning:<Op> ..., see zarvok-info --check" with its "\n": one per item
/// that does not fit its partition and per profile rule broken that needs
/// no previous image (flash_size, required), or one for a profile or unit
/// that cannot be read. unit_text and profile_path are the variables'
/// values (NULL or empty: not set); with neither set there is none. The
/// profile's part_unit stands above unit_text.
std::vector<std::string> PackWarnings(const char* image_path, const char* unit_text, const char* profile_path);

}  // namespace zarvok::cli
