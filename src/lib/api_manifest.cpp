// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A release's SHA-256 manifest in sha256sum's own format: written from the
// sums of the one pass over the image, read back as "sha256sum -c" reads it,
// and an item written out only when its bytes are those of its line.
#include <nettle/sha2.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "lib/api_error.h"
#include "lib/api_image.h"
#include "lib/unpack_rules.h"

namespace zarvok {

namespace {

// The files -unpack leaves: each path once, with the last item written there.
struct ManifestPath {
  size_t item;
  std::string strPath;
};

// The refusals of every manifest call, then the paths in the order of their items.
zarvok_status ManifestPaths(const zarvok_image* image, const char* strImageName, bool bContentMustBeIn,
                            std::vector<ManifestPath>& vecPaths, zarvok_error* error) {
  if (const zarvok_status status = zarvok_check_unpack(image, nullptr, nullptr, error)) return status;
  std::unordered_map<std::string, size_t> mapLast;
  std::vector<std::string> vecOutput(image->vecItems.size());
  for (size_t i = 0; i < image->vecItems.size(); ++i) {
    if (GetItemSize(image->vecItems[i]) == 0) continue;  // -unpack writes no file
    vecOutput[i] = UnpackOutputPath(image->vecItems[i]);
    mapLast[vecOutput[i]] = i;
  }
  for (size_t i = 0; i < image->vecItems.size(); ++i) {
    if (GetItemSize(image->vecItems[i]) == 0 || mapLast[vecOutput[i]] != i) continue;
    if (bContentMustBeIn && !image->vecInImage[i])
      return Fail(error, Problem(ZARVOK_E_DAMAGED_TABLE, ZARVOK_STEP_MANIFEST, ZARVOK_DETAIL_CONTENT_OUTSIDE, 0,
                                 int64_t(i), 0, uint64_t(image->file.Size()),
                                 ApiItemLabel(image, i) + ": its content runs past the end of the image"));
    if (strImageName && vecOutput[i] == strImageName)
      return Fail(error, Problem(ZARVOK_E_CONFLICT, ZARVOK_STEP_MANIFEST, ZARVOK_DETAIL_MANIFEST_IMAGE_NAME, 0,
                                 int64_t(i), 0, 0,
                                 "the image's name is that of the file " + ApiItemLabel(image, i) + " unpacks to"));
    vecPaths.push_back({i, std::move(vecOutput[i])});
  }
  return ZARVOK_OK;
}

// The SHA-256 of each path's item: the open's, else summed now, each distinct
// range once. A read that fails fails the call.
zarvok_status PathSums(const zarvok_image* image, const std::vector<ManifestPath>& vecPaths,
                       std::vector<ItemChecksum>& vecSums, zarvok_error* error) {
  vecSums.assign(image->vecItems.size(), ItemChecksum());
  std::vector<size_t> vecToSum;
  for (const ManifestPath& path : vecPaths) {
    if (!image->vecInImage[path.item]) continue;
    const ItemChecksum* opened = path.item < image->vecSums.size() ? &image->vecSums[path.item] : nullptr;
    if (opened && opened->bReadFailed) return ItemReadFailed(image, path.item, opened->err, error);
    if (opened && opened->bDone && opened->bSha256) {
      vecSums[path.item] = *opened;
    } else {
      vecToSum.push_back(path.item);
    }
  }
  if (vecToSum.empty()) return ZARVOK_OK;
  const std::vector<ItemChecksum> vecNew = SumItems(image->file, image->vecItems, image->vecInImage, true, vecToSum);
  for (size_t i : vecToSum) {
    if (!vecNew[i].bDone) return ItemReadFailed(image, i, vecNew[i].err, error);
    vecSums[i] = vecNew[i];
  }
  return ZARVOK_OK;
}

const char kHexDigits[] = "0123456789abcdef";

void AppendHex(std::string& out, const uint8_t* p, size_t n) {
  for (size_t k = 0; k < n; ++k) {
    out += kHexDigits[p[k] >> 4];
    out += kHexDigits[p[k] & 15];
  }
}

// One line as sha256sum writes it: a name with a backslash, a newline or a
// carriage return marks the line with a leading backslash and is escaped.
void AppendLine(std::string& out, const uint8_t* digest, const std::string& strName) {
  const bool bEscaped = strName.find_first_of("\\\n\r") != std::string::npos;
  if (bEscaped) out += '\\';
  AppendHex(out, digest, ZARVOK_SHA256_SIZE);
  out += "  ";
  for (char c : strName) {
    if (!bEscaped) {
      out += c;
    } else if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  out += '\n';
}

// ---- Reading a manifest ----

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// 64 hexadecimal digits at p, as bytes.
bool ReadDigest(const char* p, size_t n, uint8_t* digest) {
  if (n != 2 * ZARVOK_SHA256_SIZE) return false;
  for (size_t k = 0; k < ZARVOK_SHA256_SIZE; ++k) {
    const int hi = HexValue(p[2 * k]), lo = HexValue(p[2 * k + 1]);
    if (hi < 0 || lo < 0) return false;
    digest[k] = uint8_t(hi << 4 | lo);
  }
  return true;
}

struct ManifestLine {
  std::string strName;
  uint8_t digest[ZARVOK_SHA256_SIZE];
};

// One line's name and digest, by sha256sum -c's rules; the detail of what
// is wrong, else ZARVOK_DETAIL_NONE.
zarvok_detail ParseLine(const char* p, size_t n, ManifestLine& line) {
  if (memchr(p, '\0', n)) return ZARVOK_DETAIL_MANIFEST_LINE;
  const bool bEscaped = n > 0 && p[0] == '\\';
  if (bEscaped) ++p, --n;
  const char* pName = nullptr;
  size_t uiName = 0;
  static const char kTag[] = "SHA256 (";
  const size_t uiTag = sizeof kTag - 1;
  if (n >= uiTag && memcmp(p, kTag, uiTag) == 0) {
    // "SHA256 (NAME) = HASH": the name ends at the last ") = ", as the
    // digest's digits hold none.
    static const char kSep[] = ") = ";
    const size_t uiSep = sizeof kSep - 1;
    size_t uiAt = n;
    for (size_t k = n; k-- > uiTag;)
      if (k + uiSep <= n && memcmp(p + k, kSep, uiSep) == 0) {
        uiAt = k;
        break;
      }
    if (uiAt == n) return ZARVOK_DETAIL_MANIFEST_LINE;
    if (!ReadDigest(p + uiAt + uiSep, n - uiAt - uiSep, line.digest)) return ZARVOK_DETAIL_MANIFEST_DIGEST;
    pName = p + uiTag;
    uiName = uiAt - uiTag;
  } else {
    // "HASH  NAME" or "HASH *NAME": the digest ends at the first blank.
    size_t uiDigest = 0;
    while (uiDigest < n && p[uiDigest] != ' ' && p[uiDigest] != '\t') ++uiDigest;
    if (uiDigest == n) return ZARVOK_DETAIL_MANIFEST_LINE;
    if (!ReadDigest(p, uiDigest, line.digest)) return ZARVOK_DETAIL_MANIFEST_DIGEST;
    if (uiDigest + 2 >= n || (p[uiDigest + 1] != ' ' && p[uiDigest + 1] != '*'))
      return ZARVOK_DETAIL_MANIFEST_LINE;
    pName = p + uiDigest + 2;
    uiName = n - uiDigest - 2;
  }
  if (uiName == 0) return ZARVOK_DETAIL_MANIFEST_LINE;
  line.strName.clear();
  if (!bEscaped) {
    line.strName.assign(pName, uiName);
    return ZARVOK_DETAIL_NONE;
  }
  for (size_t k = 0; k < uiName; ++k) {
    if (pName[k] != '\\') {
      line.strName += pName[k];
      continue;
    }
    const char c = k + 1 < uiName ? pName[++k] : '\0';
    if (c == '\\') {
      line.strName += '\\';
    } else if (c == 'n') {
      line.strName += '\n';
    } else if (c == 'r') {
      line.strName += '\r';
    } else {
      return ZARVOK_DETAIL_MANIFEST_ESCAPE;
    }
  }
  return ZARVOK_DETAIL_NONE;
}

const char* LineFaultText(zarvok_detail detail) {
  switch (detail) {
    case ZARVOK_DETAIL_MANIFEST_DIGEST:
      return "the digest is not 64 hexadecimal digits";
    case ZARVOK_DETAIL_MANIFEST_ESCAPE:
      return "a backslash in the name is not followed by a backslash, 'n' or 'r'";
    default:
      return "not a SHA-256 checksum line";
  }
}

// What the manifest says of each name that is wanted: its line (0 for
// none) and digest.
struct Wanted {
  uint64_t ulLine = 0;
  uint8_t digest[ZARVOK_SHA256_SIZE] = {};
};

zarvok_status ReadManifest(const char* pText, size_t uiSize, std::unordered_map<std::string, Wanted>& mapWanted,
                           zarvok_error* error) {
  ManifestLine line;
  uint64_t ulLine = 0;
  for (size_t uiAt = 0; uiAt < uiSize;) {
    const char* pEnd = static_cast<const char*>(memchr(pText + uiAt, '\n', uiSize - uiAt));
    const size_t uiEnd = pEnd ? size_t(pEnd - pText) : uiSize;
    const char* p = pText + uiAt;
    size_t n = uiEnd - uiAt;
    uiAt = uiEnd + 1;
    ++ulLine;
    if (n > 0 && p[n - 1] == '\r') --n;
    if (n == 0 || p[0] == '#') continue;
    const zarvok_detail detail = ParseLine(p, n, line);
    if (detail != ZARVOK_DETAIL_NONE)
      return Fail(error, Problem(ZARVOK_E_BAD_INPUT, ZARVOK_STEP_MANIFEST, detail, 0, -1, 0, ulLine,
                                 "line " + std::to_string(ulLine) + ": " + LineFaultText(detail)));
    const auto found = mapWanted.find(line.strName);
    if (found == mapWanted.end()) continue;
    if (found->second.ulLine != 0)
      return Fail(error, Problem(ZARVOK_E_BAD_INPUT, ZARVOK_STEP_MANIFEST, ZARVOK_DETAIL_MANIFEST_DUPLICATE, 0, -1,
                                 found->second.ulLine, ulLine,
                                 "line " + std::to_string(ulLine) + ": " + ApiShown(line.strName) +
                                     " is on line " + std::to_string(found->second.ulLine) + " too"));
    found->second.ulLine = ulLine;
    memcpy(found->second.digest, line.digest, ZARVOK_SHA256_SIZE);
  }
  return ZARVOK_OK;
}

zarvok_status WriteManifest(const zarvok_image* image, const char* strImageName, zarvok_sink_fn sink, void* user,
                            zarvok_error* error) {
  std::vector<ManifestPath> vecPaths;
  if (const zarvok_status status = ManifestPaths(image, strImageName, true, vecPaths, error)) return status;
  std::vector<ItemChecksum> vecSums;
  if (const zarvok_status status = PathSums(image, vecPaths, vecSums, error)) return status;
  std::string strText;
  if (strImageName) {
    uint8_t digest[ZARVOK_SHA256_SIZE];
    if (const zarvok_status status = zarvok_image_sha256(image, digest, error)) return status;
    AppendLine(strText, digest, strImageName);
  }
  for (const ManifestPath& path : vecPaths) AppendLine(strText, vecSums[path.item].sha256.data(), path.strPath);
  if (!strText.empty() && sink(user, strText.data(), strText.size()) != 0)
    return Fail(error, Problem(ZARVOK_E_CANCELLED, ZARVOK_STEP_MANIFEST, ZARVOK_DETAIL_NONE, 0, -1, 0, 0,
                               "stopped by the sink"));
  return ZARVOK_OK;
}

zarvok_status CheckManifest(const zarvok_image* image, const char* pText, size_t uiSize, const char* strImageName,
                            zarvok_verdict_fn verdicts, void* user, zarvok_error* error) {
  std::vector<ManifestPath> vecPaths;
  if (const zarvok_status status = ManifestPaths(image, strImageName, false, vecPaths, error)) return status;
  std::unordered_map<std::string, Wanted> mapWanted;
  if (strImageName) mapWanted[strImageName];
  for (const ManifestPath& path : vecPaths) mapWanted[path.strPath];
  // Every line read before the image is: a manifest that does not read
  // gives no verdict.
  if (const zarvok_status status = ReadManifest(pText, uiSize, mapWanted, error)) return status;
  auto give = [&](int64_t llItem, const std::string& strPath, bool bSummed, const uint8_t* found) {
    const Wanted& wanted = mapWanted[strPath];
    zarvok_manifest_verdict verdict;
    memset(&verdict, 0, sizeof verdict);
    verdict.item = llItem;
    verdict.path = EventText(strPath);
    verdict.line = wanted.ulLine;
    verdict.summed = bSummed ? 1 : 0;
    if (bSummed) memcpy(verdict.found, found, ZARVOK_SHA256_SIZE);
    if (wanted.ulLine) memcpy(verdict.expected, wanted.digest, ZARVOK_SHA256_SIZE);
    verdict.verdict = wanted.ulLine == 0 ? ZARVOK_MANIFEST_MISSING
                      : bSummed && memcmp(found, wanted.digest, ZARVOK_SHA256_SIZE) == 0 ? ZARVOK_MANIFEST_INTACT
                                                                                         : ZARVOK_MANIFEST_DAMAGED;
    if (verdicts && verdicts(user, &verdict) != 0)
      return Fail(error, Problem(ZARVOK_E_CANCELLED, ZARVOK_STEP_MANIFEST, ZARVOK_DETAIL_NONE, 0, llItem, 0, 0,
                                 "stopped by the callback"));
    return ZARVOK_OK;
  };
  if (strImageName) {
    uint8_t digest[ZARVOK_SHA256_SIZE];
    if (const zarvok_status status = zarvok_image_sha256(image, digest, error)) return status;
    if (const zarvok_status status = give(-1, strImageName, true, digest)) return status;
  }
  std::vector<ItemChecksum> vecSums;
  if (const zarvok_status status = PathSums(image, vecPaths, vecSums, error)) return status;
  for (const ManifestPath& path : vecPaths) {
    const ItemChecksum& sum = vecSums[path.item];
    if (const zarvok_status status = give(int64_t(path.item), path.strPath, sum.bDone, sum.sha256.data()))
      return status;
  }
  return ZARVOK_OK;
}

}  // namespace

}  // namespace zarvok

using namespace zarvok;

extern "C" {

zarvok_status zarvok_manifest(const zarvok_image* image, const char* image_name, zarvok_sink_fn sink, void* user,
                              zarvok_error* error) {
  if (!image || !sink)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0,
                               !image ? "no image" : "no sink"));
  try {
    return WriteManifest(image, image_name, sink, user, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_check_manifest(const zarvok_image* image, const char* manifest, size_t size,
                                    const char* image_name, zarvok_verdict_fn verdicts, void* user,
                                    zarvok_error* error) {
  if (!image || (!manifest && size > 0))
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, -1, 0, 0,
                               !image ? "no image" : "no manifest"));
  try {
    return CheckManifest(image, manifest ? manifest : "", size, image_name, verdicts, user, error);
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

zarvok_status zarvok_manifest_item_digest(const zarvok_image* image, size_t i, const char* manifest, size_t size,
                                          uint8_t sha256[ZARVOK_SHA256_SIZE], uint64_t* line, zarvok_error* error) {
  if (const zarvok_status status = CheckItemArgument(image, i, error)) return status;
  if ((!manifest && size > 0) || !sha256 || !line)
    return Fail(error, Problem(ZARVOK_E_BAD_ARGUMENT, ZARVOK_STEP_NONE, ZARVOK_DETAIL_NONE, 0, int64_t(i), 0, 0,
                               "no manifest, digest or line"));
  try {
    const QVIMAGE_ITEM& item = image->vecItems[i];
    if (!StoredNameIsSafe(ItemFileText(item)))
      return Fail(error, Problem(ZARVOK_E_UNSAFE_NAME, ZARVOK_STEP_MANIFEST, ZARVOK_DETAIL_NONE, 0, int64_t(i), 0, 0,
                                 ApiItemLabel(image, i) + ": its file name is not one -unpack writes"));
    std::unordered_map<std::string, Wanted> mapWanted;
    const std::string strPath = UnpackOutputPath(item);
    mapWanted[strPath];
    if (const zarvok_status status = ReadManifest(manifest ? manifest : "", size, mapWanted, error)) return status;
    const Wanted& wanted = mapWanted[strPath];
    *line = GetItemSize(item) == 0 ? 0 : wanted.ulLine;
    if (*line) memcpy(sha256, wanted.digest, ZARVOK_SHA256_SIZE);
    return ZARVOK_OK;
  } catch (const std::bad_alloc&) {
    return Fail(error, Problem(ZARVOK_E_NO_MEMORY));
  }
}

}  // extern "C"
