// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's command line read into one request: the mode, its images and
// outputs, and the options that tune the loading. Which options each mode
// takes, and how many images, comes from one table (InfoModeSpecs); the
// messages about options that do not go together are made from it. Nothing
// is acted on here: info_cli.cpp runs the request.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "image_info.h"
#include "info_signatures.h"

namespace zarvok::info {

/// What a run does. kListing is the default, with no option of its own.
enum class InfoMode { kListing, kVerify, kCheck, kDiff, kExtract, kListNames };

/// The options a mode may take, as bits of InfoModeSpec::takes.
enum InfoTakes : unsigned {
  kTakesJson = 1u << 0,       ///< --json
  kTakesChecksums = 1u << 1,  ///< --checksums
  kTakesNoVerify = 1u << 2,   ///< --no-verify, --force
  kTakesPartUnit = 1u << 3,   ///< --part-unit
  kTakesOutput = 1u << 4,     ///< -o, --output: needed, one per item
  kTakesMap = 1u << 5,        ///< --map
  kTakesProfile = 1u << 6,    ///< --profile
  kTakesPrevious = 1u << 7,   ///< --previous
  kTakesSha256sums = 1u << 8, ///< --sha256sums
  kTakesManifest = 1u << 9,   ///< --manifest
};

/// How many images a mode works on.
enum class InfoImages { kAny, kOne, kTwo };

/// One row of the mode table.
struct InfoModeSpec {
  InfoMode mode;
  const char* strName;  ///< as messages name it: "the listing", "--verify"
  unsigned takes;       ///< InfoTakes bits
  InfoImages images;
};

/// Every mode, in the order messages list them.
const std::vector<InfoModeSpec>& InfoModeSpecs();
/// The row of a mode.
const InfoModeSpec& SpecOf(InfoMode mode);

/// One item to write out: by name, or by index when bByIndex.
struct ExtractRequest {
  bool bByIndex = false;
  std::string strName;
  size_t uiIndex = 0;
};

/// Everything the command line asks for.
struct InfoRequest {
  InfoMode mode = InfoMode::kListing;
  bool bJson = false;  ///< --json: the mode's result as JSON
  std::vector<std::string> vecImages;
  std::vector<std::string> vecOutputs;     ///< the n-th serves the n-th extract
  std::vector<ExtractRequest> vecExtracts;
  LoadOptions load;
  bool bMap = false;   ///< --map: draw the flash too
  std::string strMap;  ///< where the picture goes, "-" for standard output
  /// The device profile (--profile, else ZARVOK_PROFILE for a mode that
  /// takes one); empty: none.
  std::string strProfile;
  /// --previous: the last release, that --check judges growth and
  /// unchanged items against; empty: none.
  std::string strPrevious;
  /// --sha256sums: where the image's SHA-256 manifest goes, "-" for
  /// standard output (in place of the listing); empty: none.
  std::string strSha256sums;
  /// --manifest: the manifest --verify and --extract hold the image against;
  /// empty: none.
  std::string strManifest;
  /// --signature, --signers and --require: the manifest's signatures, checked
  /// before it is used; no files: none asked for.
  SignatureOptions signatures;
};

/// What to do after reading the command line.
enum class InfoAction { kRun, kHelp, kVersion, kUsageError };

/// Reads argv into request, option by option in their order (options may
/// stand before or after the images; "--" ends them), and checks that they
/// go together; then, for a mode that takes --part-unit and unless it gave
/// the unit, takes it from strUnitVariable (ZARVOK_PART_UNIT's value, or
/// nullptr when it is not set; an empty value counts as not set), and for a
/// mode that takes --profile and unless it named one, the profile from
/// strProfileVariable (ZARVOK_PROFILE's, the same way). The profile's own
/// unit, read later, stands between the two. Stops at the first fault with
/// kUsageError and strWhy, the message for people; -h and -V stop the
/// reading where they stand. The request's mode is set as soon as its
/// option is read.
InfoAction ParseInfoArgs(int argc, char** argv, const char* strUnitVariable, const char* strProfileVariable,
                         InfoRequest& request, std::string& strWhy);

}  // namespace zarvok::info
