// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Path texts: the one backslash rule, directories named on the command line,
// and the stored file names of an image with the place -unpack gives them.
#pragma once

#include <string>

namespace zarvok {

/// The text with every '\' turned into '/': how directories on the command
/// line and stored file names are read, whatever system wrote them.
std::string ForwardSlashes(std::string strPath);

/// A directory given on the command line: '\' becomes '/', and a '/' is
/// appended when missing (an empty path becomes "/").
std::string NormalizeDirPath(const std::string& strPath);

/// Which rule a stored file text breaks, if any: the one rule by which
/// -unpack refuses a name, and therefore -pack too (it must not write an
/// image that cannot be unpacked) and zarvok-info (it predicts -unpack).
enum class StoredNameFault {
  kNone,       ///< a reader may extract under it
  kEmpty,      ///< nothing at all
  kAbsolute,   ///< starts with '/'
  kDotDot,     ///< a ".." component anywhere
  kEndsEmpty,  ///< ends in '/'
  kEndsInDot,  ///< its last component is "."
};

/// The rule a stored file text breaks, with '\\' taken as '/'; the first
/// of those listed above.
StoredNameFault StoredNameFaultOf(const std::string& strText);

/// StoredNameFaultOf(strText) == StoredNameFault::kNone.
bool StoredNameIsSafe(const std::string& strText);

/// The broken rule as the end of a sentence about the name ("is absolute",
/// "has a \"..\" component"); empty for kNone.
const char* StoredNameFaultText(StoredNameFault fault);

/// The directory, inside the destination, that takes every item whose stored
/// name has a directory part.
constexpr const char kUnpackSubdir[] = "Image";

/// Where -unpack writes an item, relative to its destination: the last
/// component of the stored name, inside kUnpackSubdir when the name has a
/// directory part ('\\' taken as '/').
struct UnpackTarget {
  bool bInSubdir = false;
  std::string strBase;
};
UnpackTarget UnpackTargetOf(const std::string& strStored);

}  // namespace zarvok
