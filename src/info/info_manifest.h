// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A release's SHA-256 manifest: written from an image (--sha256sums), read
// once into memory and held against an image (--verify --manifest) or an
// item as it is written out (--extract --manifest). The format is the
// library's; the wording and the statuses are zarvok-info's.
#pragma once

#include <string>

#include "image_info.h"

namespace zarvok::info {

/// The most bytes a manifest may have: a release directory's SHA256SUMS of
/// a million files fits.
constexpr size_t kManifestMaxBytes = size_t(128) << 20;

/// A manifest as read from its file, once: every later step (a signature
/// check, the image held against it) works on these bytes, never on the
/// file again.
struct ManifestFile {
  std::string strPath;   ///< as given
  std::string strBytes;
  /// Its signatures, judged on strBytes before anything else; nullptr when
  /// none were asked for.
  const SignatureCheck* signatures = nullptr;
};

/// Reads strPath whole (at most kManifestMaxBytes) into manifest. kInfoOk,
/// or kInfoUsage with strError saying why.
int ReadManifestFile(const std::string& strPath, ManifestFile& manifest, std::string& strError);

/// The name an image has in its manifest: the last component of its path
/// as given.
std::string ManifestImageName(const std::string& strImagePath);

/// Holds a loaded image (as far as it reads safely) against manifest, into
/// info.manifest. kInfoOk when it could be held (whatever the verdicts say);
/// kInfoUsage for a manifest that does not read, kInfoUnreadable for a read
/// of the image that failed, with strError.
int CheckImageManifest(ImageInfo& info, const ManifestFile& manifest, std::string& strError);

/// Writes info's manifest to strOutput ("-": standard output), a file
/// replaced in one step, never the image. kInfoOk, kInfoWriteFailed,
/// kInfoUnreadable or kInfoDamaged (an image -unpack would refuse), with
/// strError.
int WriteImageManifest(const ImageInfo& info, const std::string& strOutput, std::string& strError);

/// --extract --manifest: item index written to strOutput only when its data
/// have the SHA-256 of the manifest's line for the path -unpack writes it
/// to. kInfoDamaged when they do not or no line names it (nothing written,
/// an old file left as it was), else as WriteItemOutput.
int ExtractProvenItem(const ImageInfo& info, size_t index, const ManifestFile& manifest, const std::string& strOutput,
                      std::string& strError);

/// "intact", "damaged" or "missing".
const char* VerdictName(int verdict);

}  // namespace zarvok::info
