// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// m of n: each signature judged on its own, then counted once per key. The
// signers file is read whole first, so a file that cannot be read is
// refused before any verdict is given.
#include <zarvok/zarvok.h>

#include <cstring>
#include <new>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lib/allowed_signers.h"
#include "lib/api_error.h"
#include "lib/ssh_signature.h"

namespace zarvok {
namespace {

constexpr std::string_view kDefaultNamespace = "zarvok";

void CopyCut(char* out, size_t cap, std::string_view str) {
  const size_t n = str.size() < cap - 1 ? str.size() : cap - 1;
  memcpy(out, str.data(), n);
  out[n] = '\0';
}

zarvok_signature_verdict VerdictOf(SshCheck check) {
  switch (check) {
    case SshCheck::kValid:
      return ZARVOK_SIGNATURE_VALID;
    case SshCheck::kMalformed:
      return ZARVOK_SIGNATURE_MALFORMED;
    case SshCheck::kWrongNamespace:
      return ZARVOK_SIGNATURE_WRONG_NAMESPACE;
    case SshCheck::kTampered:
      return ZARVOK_SIGNATURE_TAMPERED;
    case SshCheck::kUnsupported:
      return ZARVOK_SIGNATURE_UNSUPPORTED;
  }
  return ZARVOK_SIGNATURE_MALFORMED;
}

// The verdict of the signers' lines on a key that signed validly: the first
// line that takes it for the namespace at that time; failing that, the
// first whose time it fails, then the first that lists it for other
// namespaces only.
const AllowedSigner* Judge(const std::vector<const AllowedSigner*>& lines, std::string_view sigNamespace,
                           int64_t now, zarvok_signature_verdict& verdict) {
  const AllowedSigner* pTimeFault = nullptr;
  zarvok_signature_verdict timeVerdict = ZARVOK_SIGNATURE_UNKNOWN_KEY;
  const AllowedSigner* pOtherNamespace = nullptr;
  for (const AllowedSigner* p : lines) {
    if (p->bNamespaces && MatchPatternList(sigNamespace, p->strNamespaces) != 1) {
      if (!pOtherNamespace) pOtherNamespace = p;
      continue;
    }
    // As ssh-keygen: valid at valid-after and at valid-before themselves.
    const bool bEarly = p->validAfter != 0 && now < p->validAfter;
    const bool bLate = p->validBefore != 0 && now > p->validBefore;
    if (!bEarly && !bLate) {
      verdict = ZARVOK_SIGNATURE_VALID;
      return p;
    }
    if (!pTimeFault) {
      pTimeFault = p;
      timeVerdict = bEarly ? ZARVOK_SIGNATURE_NOT_YET_VALID : ZARVOK_SIGNATURE_EXPIRED;
    }
  }
  if (pTimeFault) {
    verdict = timeVerdict;
    return pTimeFault;
  }
  verdict = ZARVOK_SIGNATURE_UNKNOWN_KEY;
  return pOtherNamespace;
}

zarvok_status Refuse(zarvok_error* error, zarvok_status status, zarvok_detail detail, uint64_t expected,
                     uint64_t found, std::string_view message) {
  Failure failure;
  failure.status = status;
  failure.detail = detail;
  failure.expected = expected;
  failure.found = found;
  failure.message = message;
  return Fail(error, failure);
}

bool NullWithSize(const void* p, size_t size) { return p == nullptr && size != 0; }

zarvok_status Verify(const zarvok_signature_request* request, zarvok_signature_result* results,
                     size_t* valid_count, zarvok_error* error) {
  if (request == nullptr || request->struct_size != sizeof(zarvok_signature_request))
    return Refuse(error, ZARVOK_E_BAD_ARGUMENT, ZARVOK_DETAIL_NONE, 0, 0,
                  "no request, or one of a size this library does not know");
  const size_t nSignatures = request->signature_count;
  bool bBad = NullWithSize(request->manifest, request->manifest_size) ||
              NullWithSize(request->signers, request->signers_size) ||
              (nSignatures != 0 && (request->signatures == nullptr || request->signature_sizes == nullptr ||
                                    results == nullptr)) ||
              (request->sig_namespace != nullptr && request->sig_namespace[0] == '\0');
  for (size_t i = 0; !bBad && i < nSignatures; ++i)
    bBad = NullWithSize(request->signatures[i], request->signature_sizes[i]);
  if (bBad)
    return Refuse(error, ZARVOK_E_BAD_ARGUMENT, ZARVOK_DETAIL_NONE, 0, 0,
                  "a NULL where bytes are needed, or an empty namespace");
  const auto view = [](const void* p, size_t size) {
    return size ? std::string_view(static_cast<const char*>(p), size) : std::string_view();
  };
  const std::string_view signers = view(request->signers, request->signers_size);
  const std::string_view manifest = view(request->manifest, request->manifest_size);
  const std::string_view sigNamespace =
      request->sig_namespace ? std::string_view(request->sig_namespace) : kDefaultNamespace;
  const unsigned uiRequire = request->require ? request->require : 1;

  std::vector<AllowedSigner> vecSigners;
  SignersFault fault;
  if (!ParseAllowedSigners(signers, vecSigners, fault)) {
    const std::string strMessage = "allowed signers line " + std::to_string(fault.line) + ": " + fault.strReason;
    return Refuse(error, ZARVOK_E_BAD_INPUT,
                  fault.bCertAuthority ? ZARVOK_DETAIL_SIGNERS_CERT_AUTHORITY : ZARVOK_DETAIL_SIGNERS_LINE, 0,
                  uint64_t(fault.line), strMessage);
  }
  // Each key's lines, in the file's order: one look-up per signature.
  std::unordered_map<std::string_view, std::vector<const AllowedSigner*>> mapLines;
  for (const AllowedSigner& signer : vecSigners) mapLines[signer.strKeyBlob].push_back(&signer);

  std::unordered_set<std::string> setCounted;
  size_t nValid = 0;
  for (size_t i = 0; i < nSignatures; ++i) {
    const SshSignatureCheck check =
        CheckSshSignature(view(request->signatures[i], request->signature_sizes[i]), manifest, sigNamespace);
    zarvok_signature_result& result = results[i];
    result = zarvok_signature_result();
    result.principals = {"", 0};
    result.verdict = VerdictOf(check.check);
    CopyCut(result.key_type, sizeof result.key_type, check.key.strType);
    CopyCut(result.fingerprint, sizeof result.fingerprint, check.strFingerprint);
    if (check.check != SshCheck::kValid) continue;
    const auto found = mapLines.find(check.key.strBlob);
    const AllowedSigner* pLine = nullptr;
    if (found == mapLines.end())
      result.verdict = ZARVOK_SIGNATURE_UNKNOWN_KEY;
    else
      pLine = Judge(found->second, sigNamespace, request->now, result.verdict);
    if (pLine) {
      result.signers_line = pLine->line;
      result.principals = {pLine->principals.data(), pLine->principals.size()};
    }
    if (result.verdict != ZARVOK_SIGNATURE_VALID) continue;
    if (!setCounted.insert(check.key.strBlob).second) {
      result.verdict = ZARVOK_SIGNATURE_DUPLICATE;
      continue;
    }
    ++nValid;
  }
  if (valid_count) *valid_count = nValid;
  if (nValid < uiRequire)
    return Refuse(error, ZARVOK_E_NOT_SIGNED, ZARVOK_DETAIL_NONE, uiRequire, nValid,
                  std::to_string(nValid) + " valid signature" + (nValid == 1 ? "" : "s") +
                      " by distinct listed keys, " + std::to_string(uiRequire) + " required");
  return ZARVOK_OK;
}

}  // namespace
}  // namespace zarvok

extern "C" {

const char* zarvok_signature_verdict_name(zarvok_signature_verdict verdict) {
  switch (verdict) {
    case ZARVOK_SIGNATURE_VALID:
      return "valid";
    case ZARVOK_SIGNATURE_MALFORMED:
      return "malformed";
    case ZARVOK_SIGNATURE_WRONG_NAMESPACE:
      return "wrong_namespace";
    case ZARVOK_SIGNATURE_UNKNOWN_KEY:
      return "unknown_key";
    case ZARVOK_SIGNATURE_NOT_YET_VALID:
      return "not_yet_valid";
    case ZARVOK_SIGNATURE_EXPIRED:
      return "expired";
    case ZARVOK_SIGNATURE_TAMPERED:
      return "tampered";
    case ZARVOK_SIGNATURE_UNSUPPORTED:
      return "unsupported";
    case ZARVOK_SIGNATURE_DUPLICATE:
      return "duplicate";
  }
  return "unknown";
}

zarvok_status zarvok_verify_manifest(const zarvok_signature_request* request, zarvok_signature_result* results,
                                     size_t* valid_count, zarvok_error* error) {
  try {
    return zarvok::Verify(request, results, valid_count, error);
  } catch (const std::bad_alloc&) {
    return zarvok::Refuse(error, ZARVOK_E_NO_MEMORY, ZARVOK_DETAIL_NONE, 0, 0, "");
  }
}

}  // extern "C"
