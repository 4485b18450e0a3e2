// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A device profile as zarvok-info uses it: read by the library
// (zarvok_profile_open), its faults worded here as usage errors, and its
// rules judged against a loaded image (and the previous release) as
// findings of the layout check, so that --check counts, prints and draws
// them with every other problem.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_info.h"

namespace zarvok::info {

/// The environment variable that names the profile for every run.
constexpr const char kProfileVariable[] = "ZARVOK_PROFILE";

/// A size or a percentage of the profile, with the line of its key.
struct ProfileLimit {
  bool bSet = false;
  bool bPercent = false;
  uint64_t ulBytes = 0;
  uint32_t uiPercentX100 = 0;  ///< hundredths of a percent
  uint32_t uiLine = 0;
  /// The same as the library gives it, for the library's judgements
  /// (zarvok_min_free_broken).
  zarvok_profile_value value{};
};

/// Item names of a rule, with the line of its key.
struct ProfileNames {
  bool bSet = false;
  std::vector<std::string> vecNames;
  uint32_t uiLine = 0;
};

/// Everything a profile says.
struct DeviceProfile {
  std::string strPath;
  ProfileLimit partUnit;  ///< bytes only
  ProfileLimit flashSize;
  ProfileLimit minFree;
  ProfileLimit maxGrowth;
  ProfileNames unchanged;
  ProfileNames required;
};

/// Reads the profile at strPath; false with strWhy, the usage error's text
/// ("device.toml:4: rules.min_free takes ..."), when it does not read.
bool LoadDeviceProfile(const std::string& strPath, DeviceProfile& profile, std::string& strWhy);

/// Judges a loaded image by the profile of its layout (info.layout.profile,
/// which may be null):
/// flash_size, min_free and required, and, with previous (an intact image
/// loaded with its item CRCs), max_growth and unchanged; without a flash
/// size, a layout that cannot be the flash's in its unit (past 2 TiB, or
/// every fixed-size partition under 1 % full). Each broken rule becomes a
/// problem; a unit under which every item would fit becomes a hint. A read
/// that fails in the comparison is a read error of the image (vecDamage).
void JudgeProfile(ImageInfo& info, const ImageInfo* previous);

/// Judges a loaded image against previous (an intact image loaded with its
/// item CRCs) by the release rules of info.layout.profile (none when it is
/// null): max_growth and unchanged, each rule broken appended to vecBroken
/// (their texts name info.layout.strPrevious). The one judgement of
/// --check (JudgeProfile) and of --diff. A read that fails in the
/// comparison is a read error of the image (vecDamage), after which the
/// unchanged items left are not judged.
void JudgeReleaseRules(ImageInfo& info, const ImageInfo& previous, std::vector<InfoFinding>& vecBroken);

/// The text of a finding of JudgeProfile (the kinds from kFlashSize on).
std::string ProfileFindingText(const InfoFinding& finding, const ImageInfo& info);

/// "75497472 bytes (72 MiB)"; below 1 KiB "512 bytes".
std::string BytesText(uint64_t ulBytes);

}  // namespace zarvok::info
