// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The signatures of a manifest, as zarvok-info judges them: the signature
// files and the allowed signers file read once, bounded, and the library's
// verdict on the manifest's bytes (the very bytes then applied to the
// image), with what each signature counted for.
#pragma once

#include <zarvok/zarvok.h>

#include <string>
#include <vector>

namespace zarvok::info {

/// The most bytes a signature file may hold: an RSA signature of 16384
/// bits with its key is under 6 KiB in its armour.
constexpr size_t kSignatureFileLimit = 64 * 1024;
/// The most bytes an allowed signers file may hold.
constexpr size_t kSignersFileLimit = 16 * 1024 * 1024;

/// What the command line asks of the signatures.
struct SignatureOptions {
  std::vector<std::string> vecFiles;  ///< --signature, in their order
  std::string strSigners;             ///< --signers
  unsigned uiRequire = 1;             ///< --require
};

/// How the signatures of one manifest counted.
struct SignatureCheck {
  std::string strManifest;  ///< the manifest's path, as given
  std::string strSigners;   ///< the signers file's path, as given
  std::vector<std::string> vecFiles;
  /// The signers file's bytes: the results' principals point into them.
  std::string strSignersBytes;
  std::vector<zarvok_signature_result> vecResults;  ///< one per file, in their order
  size_t uiValid = 0;
  unsigned uiRequire = 1;
  bool bSigned = false;  ///< at least uiRequire valid signatures by distinct listed keys
};

/// Reads every signature file and the signers file and judges the
/// signatures of the manifest's bytes, by now's clock. False, with strWhy
/// (a message for people that names the file), when a file cannot be read,
/// is larger than its limit, or the signers file is refused: no verdict is
/// then given at all.
bool CheckSignatures(const SignatureOptions& options, const std::string& strManifest, const std::string& strBytes,
                     SignatureCheck& check, std::string& strWhy);

/// A file of at most uiLimit bytes, read whole (ReadInputFile: a regular
/// file or a pipe); strWhat names it in the message ("the signature").
/// False with strWhy when it cannot be opened or read, is neither, or is
/// larger.
bool ReadSmallFile(const std::string& strPath, size_t uiLimit, const char* strWhat, std::string& bytes,
                   std::string& strWhy);

/// Each signature's line, then the count against the requirement.
void PrintSignatureLines(const SignatureCheck& check, FILE* out);

/// The key a result names, as ssh-keygen -l shows its type ("ED25519 key
/// SHA256:..."); its own type text, escaped, for a type that is not
/// verified; "" when none was read.
std::string KeyText(const zarvok_signature_result& result);

}  // namespace zarvok::info
