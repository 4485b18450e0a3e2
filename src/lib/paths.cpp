// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/paths.h"

namespace zarvok {

std::string ForwardSlashes(std::string strPath) {
  for (char& c : strPath)
    if (c == '\\') c = '/';
  return strPath;
}

std::string NormalizeDirPath(const std::string& strPath) {
  std::string strDir = ForwardSlashes(strPath);
  if (strDir.empty() || strDir.back() != '/') strDir += '/';
  return strDir;
}

StoredNameFault StoredNameFaultOf(const std::string& strText) {
  const std::string strName = ForwardSlashes(strText);
  // Only the last component names the output, so only it could lead outside
  // the destination; the rest are refused outright as signs of a crafted image.
  if (strName.empty()) return StoredNameFault::kEmpty;
  if (strName[0] == '/') return StoredNameFault::kAbsolute;
  size_t start = 0;
  for (;;) {
    size_t slash = strName.find('/', start);
    std::string strPart = strName.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (strPart == "..") return StoredNameFault::kDotDot;
    if (slash == std::string::npos) {
      if (strPart.empty()) return StoredNameFault::kEndsEmpty;
      return strPart == "." ? StoredNameFault::kEndsInDot : StoredNameFault::kNone;
    }
    start = slash + 1;
  }
}

bool StoredNameIsSafe(const std::string& strText) { return StoredNameFaultOf(strText) == StoredNameFault::kNone; }

const char* StoredNameFaultText(StoredNameFault fault) {
  switch (fault) {
    case StoredNameFault::kNone:
      return "";
    case StoredNameFault::kEmpty:
      return "is empty";
    case StoredNameFault::kAbsolute:
      return "is absolute";
    case StoredNameFault::kDotDot:
      return "has a \"..\" component";
    case StoredNameFault::kEndsEmpty:
      return "ends in an empty component";
    case StoredNameFault::kEndsInDot:
      return "ends in a \".\" component";
  }
  return "";
}

UnpackTarget UnpackTargetOf(const std::string& strStored) {
  const std::string strName = ForwardSlashes(strStored);
  const size_t slash = strName.rfind('/');
  UnpackTarget target;
  target.bInSubdir = slash != std::string::npos;
  target.strBase = target.bInSubdir ? strName.substr(slash + 1) : strName;
  return target;
}

}  // namespace zarvok
