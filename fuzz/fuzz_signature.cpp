// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The signature and allowed_signers readers on arbitrary bytes, through
// zarvok_verify_manifest. The input is a mode byte, the signers file, then
// signature files, the parts parted by "\xff\xffSIG" (blobs hold zero bytes
// and small numbers everywhere, that marker rarely); with the mode's low bit
// set the signatures are raw blobs, put in the armour here (Nettle's
// Base64), so that the fuzzer reaches the blob, key and signature readers
// without having to find Base64 itself. Every call must give a status the
// contract names and results that keep its promises.
#include <nettle/base64.h>
#include <zarvok/zarvok.h>

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"

namespace {

std::string Armour(const std::string& blob) {
  std::string b64(BASE64_ENCODE_LENGTH(blob.size()) + BASE64_ENCODE_FINAL_LENGTH, '\0');
  base64_encode_ctx ctx;
  base64_encode_init(&ctx);
  size_t n = base64_encode_update(&ctx, &b64[0], blob.size(), reinterpret_cast<const uint8_t*>(blob.data()));
  n += base64_encode_final(&ctx, &b64[n]);
  b64.resize(n);
  std::string out = "-----BEGIN SSH SIGNATURE-----\n";
  for (size_t i = 0; i < b64.size(); i += 70) out += b64.substr(i, 70) + "\n";
  return out + "-----END SSH SIGNATURE-----\n";
}

bool Terminated(const char* text, size_t cap) { return memchr(text, 0, cap) != nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool bArmour = data[0] & 1;
  const unsigned uiRequire = (data[0] >> 1) & 3;
  static const std::string kMarker = "\xff\xffSIG";
  std::vector<std::string> vecParts;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  for (size_t at; (at = rest.find(kMarker)) != std::string_view::npos; rest.remove_prefix(at + kMarker.size()))
    vecParts.emplace_back(rest.substr(0, at));
  vecParts.emplace_back(rest);
  const std::string signers = vecParts[0];
  std::vector<std::string> vecSigs;
  for (size_t i = 1; i < vecParts.size() && i <= 8; ++i) vecSigs.push_back(bArmour ? Armour(vecParts[i]) : vecParts[i]);
  std::vector<const void*> vecData;
  std::vector<size_t> vecSizes;
  for (const std::string& s : vecSigs) {
    vecData.push_back(s.data());
    vecSizes.push_back(s.size());
  }
  static const char kManifest[] = "0123abcd  update.img\n";
  zarvok_signature_request request{};
  request.struct_size = sizeof request;
  request.manifest = kManifest;
  request.manifest_size = sizeof kManifest - 1;
  request.signatures = vecData.data();
  request.signature_sizes = vecSizes.data();
  request.signature_count = vecSigs.size();
  request.signers = signers.data();
  request.signers_size = signers.size();
  request.now = 1800000000;
  request.require = uiRequire;
  std::vector<zarvok_signature_result> vecResults(vecSigs.size());
  size_t nValid = 12345;
  zarvok_error error;
  const zarvok_status status = zarvok_verify_manifest(&request, vecResults.data(), &nValid, &error);
  fz::Check(status == ZARVOK_OK || status == ZARVOK_E_NOT_SIGNED || status == ZARVOK_E_BAD_INPUT,
            "a status the call does not promise");
  if (status == ZARVOK_E_BAD_INPUT) {
    fz::Check(nValid == 12345, "valid count set for a refused signers file");
    fz::Check(error.detail == ZARVOK_DETAIL_SIGNERS_LINE || error.detail == ZARVOK_DETAIL_SIGNERS_CERT_AUTHORITY,
              "refusal without its detail");
    fz::Check(error.found >= 1, "refusal without its line");
    return 0;
  }
  size_t nCounted = 0;
  for (const zarvok_signature_result& r : vecResults) {
    fz::Check(strcmp(zarvok_signature_verdict_name(r.verdict), "unknown") != 0, "a verdict without a name");
    fz::Check(Terminated(r.key_type, sizeof r.key_type) && Terminated(r.fingerprint, sizeof r.fingerprint),
              "texts without their zero");
    for (const char* c = r.key_type; *c; ++c) fz::Check(*c > ' ' && *c <= '~', "key type not printable");
    fz::Check(r.fingerprint[0] == 0 || strncmp(r.fingerprint, "SHA256:", 7) == 0, "fingerprint form");
    fz::Check((r.signers_line == 0) == (r.principals.size == 0), "a line without principals or principals without");
    if (r.principals.size)
      fz::Check(r.principals.data >= signers.data() &&
                    r.principals.data + r.principals.size <= signers.data() + signers.size(),
                "principals outside the signers file");
    if (r.verdict == ZARVOK_SIGNATURE_VALID) ++nCounted;
  }
  fz::Check(nValid == nCounted, "valid count is not the valid verdicts");
  fz::Check((status == ZARVOK_OK) == (nValid >= (uiRequire ? uiRequire : 1)), "status against the count");
  return 0;
}
