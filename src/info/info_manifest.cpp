// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_manifest.h"

#include <cerrno>
#include <cstring>
#include <new>

#include "display_text.h"
#include "info_input.h"
#include "info_output.h"

namespace zarvok::info {

namespace {

// A manifest that the library does not take, or that names the image as
// one of the files -unpack writes.
int ManifestFailed(const ImageInfo& info, const ManifestFile* manifest, const zarvok_error& error,
                   std::string& strError) {
  switch (error.status) {
    case ZARVOK_E_NO_MEMORY:
      throw std::bad_alloc();
    case ZARVOK_E_BAD_INPUT:
      strError = DisplayText(manifest ? manifest->strPath : "") + ": " + error.message;
      return kInfoUsage;
    case ZARVOK_E_READ:
      strError = DisplayText(info.strPath) + ": cannot read: " + ReadErrorText(error.sys_errno);
      return kInfoUnreadable;
    case ZARVOK_E_CONFLICT:
      if (error.detail == ZARVOK_DETAIL_MANIFEST_IMAGE_NAME && error.item >= 0 &&
          size_t(error.item) < info.vecItems.size()) {
        strError = DisplayText(info.strPath) + ": its name is that of the file " +
                   ItemLabel(info.vecItems, size_t(error.item)) +
                   " unpacks to: a manifest cannot tell the two apart";
        return kInfoUsage;
      }
      break;
    default:
      break;
  }
  strError = DisplayText(info.strPath) + ": " + error.message;
  return kInfoDamaged;
}

struct VerdictCollector {
  ManifestCheck* check;
  static int Take(void* user, const zarvok_manifest_verdict* v) {
    ManifestVerdict verdict;
    verdict.llItem = v->item;
    verdict.strPath.assign(v->path.data, v->path.size);
    verdict.verdict = v->verdict;
    verdict.ulLine = v->line;
    verdict.bSummed = v->summed != 0;
    memcpy(verdict.expected.data(), v->expected, ZARVOK_SHA256_SIZE);
    memcpy(verdict.found.data(), v->found, ZARVOK_SHA256_SIZE);
    static_cast<VerdictCollector*>(user)->check->vecVerdicts.push_back(std::move(verdict));
    return 0;
  }
};

int ReadFailed(const std::string& strPath, const char* strWhat, int err, std::string& strError) {
  strError = DisplayText(strPath) + ": cannot " + strWhat + ": " + strerror(err);
  return kInfoUsage;
}

}  // namespace

int ReadManifestFile(const std::string& strPath, ManifestFile& manifest, std::string& strError) {
  manifest.strPath = strPath;
  int err = 0;
  switch (ReadInputFile(strPath, kManifestMaxBytes, manifest.strBytes, err)) {
    case InputFault::kNone:
      return kInfoOk;
    case InputFault::kOpen:
      return ReadFailed(strPath, "open", err, strError);
    case InputFault::kRead:
      return ReadFailed(strPath, "read", err, strError);
    case InputFault::kNotFile:
      strError = DisplayText(strPath) + ": not a regular file or a pipe";
      return kInfoUsage;
    case InputFault::kTooLarge:
      break;
  }
  strError = DisplayText(strPath) + ": larger than " + std::to_string(kManifestMaxBytes >> 20) + " MiB; not read";
  return kInfoUsage;
}

std::string ManifestImageName(const std::string& strImagePath) {
  const size_t uiSlash = strImagePath.rfind('/');
  return uiSlash == std::string::npos ? strImagePath : strImagePath.substr(uiSlash + 1);
}

int CheckImageManifest(ImageInfo& info, const ManifestFile& manifest, std::string& strError) {
  info.manifest = ManifestCheck();
  info.manifest.strFile = manifest.strPath;
  VerdictCollector collector{&info.manifest};
  const std::string strName = ManifestImageName(info.strPath);
  zarvok_error error;
  if (zarvok_check_manifest(info.image.get(), manifest.strBytes.data(), manifest.strBytes.size(), strName.c_str(),
                            VerdictCollector::Take, &collector, &error) != ZARVOK_OK) {
    info.manifest.vecVerdicts.clear();
    return ManifestFailed(info, &manifest, error, strError);
  }
  info.manifest.bChecked = true;
  return kInfoOk;
}

int WriteImageManifest(const ImageInfo& info, const std::string& strOutput, std::string& strError) {
  std::string strText;
  auto append = [](void* user, const void* data, uint64_t size) {
    static_cast<std::string*>(user)->append(static_cast<const char*>(data), size_t(size));
    return 0;
  };
  const std::string strName = ManifestImageName(info.strPath);
  zarvok_error error;
  if (zarvok_manifest(info.image.get(), strName.c_str(), append, &strText, &error) != ZARVOK_OK)
    return ManifestFailed(info, nullptr, error, strError);
  return WriteOutputFile(info, strOutput, strText, strError);
}

int ExtractProvenItem(const ImageInfo& info, size_t index, const ManifestFile& manifest, const std::string& strOutput,
                      std::string& strError) {
  const std::string strLabel = DisplayText(info.strPath) + ": " + ItemLabel(info.vecItems, index);
  Sha256 sha256{};
  uint64_t ulLine = 0;
  zarvok_error error;
  if (zarvok_manifest_item_digest(info.image.get(), index, manifest.strBytes.data(), manifest.strBytes.size(),
                                  sha256.data(), &ulLine, &error) != ZARVOK_OK) {
    if (error.status == ZARVOK_E_UNSAFE_NAME) {
      strError = strLabel + ": zarvok -unpack writes no file for it; not written";
      return kInfoDamaged;
    }
    return ManifestFailed(info, &manifest, error, strError);
  }
  if (ulLine == 0) {
    strError = strLabel + ": no line of " + DisplayText(manifest.strPath) + " names it; not written";
    return kInfoDamaged;
  }
  if (!info.vecContentInImage[index]) {
    strError = strLabel + ": its content lies outside the image; not written";
    return kInfoDamaged;
  }
  bool bMismatch = false;
  const int status = WriteItemOutputChecked(info, index, strOutput, sha256, bMismatch, strError);
  if (bMismatch)
    strError = strLabel + Format(": its data do not have the SHA-256 of line %llu of ", (unsigned long long)ulLine) +
               DisplayText(manifest.strPath) + "; not written";
  return status;
}

const char* VerdictName(int verdict) {
  switch (verdict) {
    case ZARVOK_MANIFEST_INTACT:
      return "intact";
    case ZARVOK_MANIFEST_DAMAGED:
      return "damaged";
    default:
      return "missing";
  }
}

}  // namespace zarvok::info
