// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Path texts: the one backslash rule, directories named on the command line,
// and the stored file names of an image with the place -unpack gives them.
#pragma once

#include <string>

/// The text with every '\' turned into '/': how directories on the command
/// line and stored file names are read, whatever system wrote them.
std::string ForwardSlashes(std::string strPath);

/// A directory given on the command line: '\' becomes '/', and a '/' is
/// appended when missing (an empty path becomes "/").
std::string NormalizeDirPath(const std::string& strPath);

/// Whether a reader may extract under this stored file text. With '\\' taken
/// as '/', a text that is empty, absolute, has a ".." component or ends in an
/// empty or "." component is refused, by the unpacker and therefore also by
/// the packer (it must not write an image that cannot be unpacked).
bool StoredNameIsSafe(const std::string& strText);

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
