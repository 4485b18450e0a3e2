// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_signatures.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <memory>

#include "display_text.h"
#include "image_info.h"
#include "info_input.h"

namespace zarvok::info {

namespace {

std::string Principals(const zarvok_signature_result& result) {
  return std::string(result.principals.data, result.principals.size);
}

std::string SignersPlace(const SignatureCheck& check, const zarvok_signature_result& result) {
  return DisplayText(check.strSigners) + ":" + std::to_string(result.signers_line);
}

// Why a signature did not count, in words.
std::string NotCounted(const SignatureCheck& check, const zarvok_signature_result& result) {
  const std::string strKey = KeyText(result);
  switch (result.verdict) {
    case ZARVOK_SIGNATURE_MALFORMED:
      return "not counted: not an OpenSSH signature, or a damaged one";
    case ZARVOK_SIGNATURE_WRONG_NAMESPACE:
      return "not counted: made for another namespace than \"zarvok\"";
    case ZARVOK_SIGNATURE_UNKNOWN_KEY:
      if (result.signers_line == 0) return "not counted: its " + strKey + " is not in " + DisplayText(check.strSigners);
      return "not counted: its " + strKey + " is listed for other namespaces only (" + SignersPlace(check, result) +
             ")";
    case ZARVOK_SIGNATURE_NOT_YET_VALID:
      return "not counted: the " + strKey + " of " + RefText(Principals(result)) + " is not valid yet (" +
             SignersPlace(check, result) + ")";
    case ZARVOK_SIGNATURE_EXPIRED:
      return "not counted: the " + strKey + " of " + RefText(Principals(result)) + " has expired (" +
             SignersPlace(check, result) + ")";
    case ZARVOK_SIGNATURE_TAMPERED:
      return "not counted: does not verify: the manifest or the signature was changed";
    case ZARVOK_SIGNATURE_UNSUPPORTED:
      if (strcmp(result.key_type, "ssh-rsa") == 0)
        return "not counted: an RSA signature with SHA-1 (ssh-rsa), which is not verified";
      return "not counted: " + DisplayText(result.key_type) + " keys are not verified";
    case ZARVOK_SIGNATURE_DUPLICATE:
      return "not counted again: by the " + strKey + " of " + RefText(Principals(result)) + ", already counted";
    case ZARVOK_SIGNATURE_VALID:
      break;
  }
  return "not counted";
}

}  // namespace

bool ReadSmallFile(const std::string& strPath, size_t uiLimit, const char* strWhat, std::string& bytes,
                   std::string& strWhy) {
  const std::string strShown = DisplayText(strPath);
  int err = 0;
  switch (ReadInputFile(strPath, uiLimit, bytes, err)) {
    case InputFault::kNone:
      return true;
    case InputFault::kOpen:
      strWhy = strShown + ": cannot open " + strWhat + ": " + strerror(err);
      break;
    case InputFault::kRead:
      strWhy = strShown + ": cannot read " + strWhat + ": " + ReadErrorText(err);
      break;
    case InputFault::kNotFile:
      strWhy = strShown + ": " + strWhat + " is not a regular file or a pipe";
      break;
    case InputFault::kTooLarge:
      strWhy = strShown + ": " + strWhat + " is larger than " + HumanSize(uiLimit);
      break;
  }
  return false;
}

bool CheckSignatures(const SignatureOptions& options, const std::string& strManifest, const std::string& strBytes,
                     SignatureCheck& check, std::string& strWhy) {
  check = SignatureCheck();
  check.strManifest = strManifest;
  check.strSigners = options.strSigners;
  check.vecFiles = options.vecFiles;
  check.uiRequire = options.uiRequire;
  std::vector<std::string> vecBytes(options.vecFiles.size());
  for (size_t i = 0; i < options.vecFiles.size(); ++i)
    if (!ReadSmallFile(options.vecFiles[i], kSignatureFileLimit, "the signature", vecBytes[i], strWhy)) return false;
  if (!ReadSmallFile(options.strSigners, kSignersFileLimit, "the signers file", check.strSignersBytes, strWhy))
    return false;
  std::vector<const void*> vecData;
  std::vector<size_t> vecSizes;
  for (const std::string& bytes : vecBytes) {
    vecData.push_back(bytes.data());
    vecSizes.push_back(bytes.size());
  }
  zarvok_signature_request request{};
  request.struct_size = sizeof request;
  request.manifest = strBytes.data();
  request.manifest_size = strBytes.size();
  request.signatures = vecData.data();
  request.signature_sizes = vecSizes.data();
  request.signature_count = vecData.size();
  request.signers = check.strSignersBytes.data();
  request.signers_size = check.strSignersBytes.size();
  request.sig_namespace = "zarvok";
  request.now = int64_t(time(nullptr));
  request.require = options.uiRequire;
  check.vecResults.assign(vecData.size(), zarvok_signature_result());
  zarvok_error error;
  const zarvok_status status = zarvok_verify_manifest(&request, check.vecResults.data(), &check.uiValid, &error);
  if (status == ZARVOK_E_NO_MEMORY) throw std::bad_alloc();
  if (status == ZARVOK_OK || status == ZARVOK_E_NOT_SIGNED) {
    check.bSigned = status == ZARVOK_OK;
    return true;
  }
  const std::string strAt = DisplayText(options.strSigners) + ":" + std::to_string(error.found);
  if (error.detail == ZARVOK_DETAIL_SIGNERS_CERT_AUTHORITY)
    strWhy = strAt + ": cert-authority is not supported: list each signer's own key";
  else if (error.detail == ZARVOK_DETAIL_SIGNERS_LINE)
    strWhy = strAt + ": not an allowed signers line (principals [options] keytype base64-key)";
  else
    strWhy = DisplayText(options.strSigners) + ": cannot verify the signatures: " + DisplayText(error.message);
  return false;
}

std::string KeyText(const zarvok_signature_result& result) {
  const std::string strType = result.key_type;
  std::string strName;
  if (strType == "ssh-ed25519")
    strName = "ED25519";
  else if (strType == "ecdsa-sha2-nistp256")
    strName = "ECDSA";
  else if (strType == "ssh-rsa")
    strName = "RSA";
  else if (!strType.empty())
    strName = DisplayText(strType);
  if (strName.empty()) return "";
  return strName + " key" + (result.fingerprint[0] ? std::string(" ") + result.fingerprint : "");
}

void PrintSignatureLines(const SignatureCheck& check, FILE* out) {
  const std::string strManifest = DisplayText(check.strManifest);
  for (size_t i = 0; i < check.vecResults.size(); ++i) {
    const zarvok_signature_result& result = check.vecResults[i];
    const std::string strVerdict = result.verdict == ZARVOK_SIGNATURE_VALID
                                       ? "good, by " + RefText(Principals(result)) + " with " + KeyText(result)
                                       : NotCounted(check, result);
    fprintf(out, "%s: signature %s: %s\n", strManifest.c_str(), DisplayText(check.vecFiles[i]).c_str(),
            strVerdict.c_str());
  }
  fprintf(out, "%s: %s: %zu valid signature%s by distinct keys, %u required\n", strManifest.c_str(),
          check.bSigned ? "signed as required" : "NOT signed as required", check.uiValid,
          check.uiValid == 1 ? "" : "s", check.uiRequire);
}

}  // namespace zarvok::info
