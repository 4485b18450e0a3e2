// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "paths.h"

// Brings path texts to one slash form and judges stored names by their text alone, without asking
// the file system. Raw texts are converted first, so the later searches look for '/' only.
// Splitting a name into its target does not run the name check: a name ending in '/' would give an
// empty base there, which the check reports as a fault.
std::string ForwardSlashes(std::string strPath) {
  for (char& c : strPath)
    if (c == '\\') c = '/';
  return strPath;
}

std::string NormalizeDirPath(const std::string& strPath) {
  std::string strDir = ForwardSlashes(strPath);
  // The empty test comes first because back() is undefined on an empty string.
  if (strDir.empty() || strDir.back() != '/') strDir += '/';
  return strDir;
}

bool StoredNameIsSafe(const std::string& strText) {
  const std::string strName = ForwardSlashes(strText);
  // Only the last component names the output, so only it could lead outside
  // the destination; the rest are refused outright as signs of a crafted image.
  if (strName.empty() || strName[0] == '/') return false;
  size_t start = 0;
  for (;;) {
    size_t slash = strName.find('/', start);
    std::string strPart = strName.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (strPart == "..") return false;
    if (slash == std::string::npos) return !strPart.empty() && strPart != ".";
    start = slash + 1;
  }
}

UnpackTarget UnpackTargetOf(const std::string& strStored) {
  const std::string strName = ForwardSlashes(strStored);
  const size_t slash = strName.rfind('/');
  UnpackTarget target;
  target.bInSubdir = slash != std::string::npos;
  // For "a\b\c.img" the base is "c.img" and the directories before it are dropped.
  target.strBase = target.bInSubdir ? strName.substr(slash + 1) : strName;
  return target;
}
