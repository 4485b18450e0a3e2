// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/ssh_signature.h"

#include <gmp.h>
#include <nettle/base64.h>
#include <nettle/ecc-curve.h>
#include <nettle/ecc.h>
#include <nettle/ecdsa.h>
#include <nettle/eddsa.h>
#include <nettle/rsa.h>
#include <nettle/sha2.h>

#include <cstring>
#include <memory>

namespace zarvok {

bool WireReader::U32(uint32_t& value) {
  if (rest_.size() < 4) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(rest_.data());
  value = uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
  rest_.remove_prefix(4);
  return true;
}

bool WireReader::String(std::string_view& value) {
  std::string_view saved = rest_;
  uint32_t uiLength = 0;
  if (!U32(uiLength) || uiLength > rest_.size()) {
    rest_ = saved;
    return false;
  }
  value = rest_.substr(0, uiLength);
  rest_.remove_prefix(uiLength);
  return true;
}

bool WireReader::PositiveMpint(std::string_view& magnitude) {
  std::string_view saved = rest_, str;
  if (!String(str)) return false;
  const auto first = [&](size_t i) { return static_cast<unsigned char>(str[i]); };
  bool bGood = str.empty() || (first(0) & 0x80) == 0;  // not negative
  if (bGood && !str.empty() && first(0) == 0) {
    // A leading zero only in front of a set top bit.
    bGood = str.size() > 1 && (first(1) & 0x80) != 0;
    str.remove_prefix(1);
  }
  if (!bGood) {
    rest_ = saved;
    return false;
  }
  magnitude = str;
  return true;
}

bool WireReader::Bytes(size_t n, std::string_view& value) {
  if (n > rest_.size()) return false;
  value = rest_.substr(0, n);
  rest_.remove_prefix(n);
  return true;
}

bool DecodeBase64(std::string_view text, std::string& out) {
  out.assign(BASE64_DECODE_LENGTH(text.size()), '\0');
  base64_decode_ctx ctx;
  base64_decode_init(&ctx);
  size_t nOut = out.size();
  if (!base64_decode_update(&ctx, &nOut, reinterpret_cast<uint8_t*>(&out[0]), text.size(), text.data()) ||
      !base64_decode_final(&ctx))
    return false;
  out.resize(nOut);
  return true;
}

std::string SshFingerprint(std::string_view blob) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_ctx ctx;
  sha256_init(&ctx);
  sha256_update(&ctx, blob.size(), reinterpret_cast<const uint8_t*>(blob.data()));
  sha256_digest(&ctx, sizeof digest, digest);
  char encoded[BASE64_ENCODE_RAW_LENGTH(SHA256_DIGEST_SIZE)];
  base64_encode_raw(encoded, sizeof digest, digest);
  std::string_view str(encoded, sizeof encoded);
  while (!str.empty() && str.back() == '=') str.remove_suffix(1);
  return "SHA256:" + std::string(str);
}

namespace {

constexpr std::string_view kEd25519 = "ssh-ed25519";
constexpr std::string_view kEcdsaP256 = "ecdsa-sha2-nistp256";
constexpr std::string_view kRsa = "ssh-rsa";
constexpr std::string_view kMagic = "SSHSIG";
constexpr std::string_view kBegin = "-----BEGIN SSH SIGNATURE-----";
constexpr std::string_view kEnd = "-----END SSH SIGNATURE-----";
// A larger RSA exponent is refused by OpenSSL for large moduli; keeping it
// small keeps each verification a short computation.
constexpr size_t kRsaMaxExponentBytes = 8;

// A type text: printable ASCII without spaces, as OpenSSH names its types.
bool IsTypeText(std::string_view str) {
  if (str.empty() || str.size() > 63) return false;
  for (char c : str)
    if (c <= ' ' || c > '~') return false;
  return true;
}

unsigned BitsOf(std::string_view magnitude) {
  if (magnitude.empty()) return 0;
  unsigned uiTop = static_cast<unsigned char>(magnitude[0]), uiBits = 0;
  while (uiTop) {
    ++uiBits;
    uiTop >>= 1;
  }
  return unsigned(magnitude.size() - 1) * 8 + uiBits;
}

struct Mpz {
  mpz_t value;
  Mpz() { mpz_init(value); }
  explicit Mpz(std::string_view magnitude) {
    mpz_init(value);
    mpz_import(value, magnitude.size(), 1, 1, 0, 0, magnitude.data());
  }
  ~Mpz() { mpz_clear(value); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
};

struct EccPoint {
  ecc_point point;
  explicit EccPoint(const ecc_curve* curve) { ecc_point_init(&point, curve); }
  ~EccPoint() { ecc_point_clear(&point); }
  EccPoint(const EccPoint&) = delete;
  EccPoint& operator=(const EccPoint&) = delete;
};

struct RsaKey {
  rsa_public_key key;
  RsaKey() { rsa_public_key_init(&key); }
  ~RsaKey() { rsa_public_key_clear(&key); }
  RsaKey(const RsaKey&) = delete;
  RsaKey& operator=(const RsaKey&) = delete;
};

// Whether Q is a point of P-256; Nettle refuses coordinates off the curve.
bool OnP256(std::string_view q, EccPoint& point) {
  if (q.size() != 65 || q[0] != 0x04) return false;
  Mpz x(q.substr(1, 32)), y(q.substr(33, 32));
  return ecc_point_set(&point.point, x.value, y.value) == 1;
}

bool PrepareRsa(const SshPublicKey& key, RsaKey& rsa) {
  mpz_import(rsa.key.n, key.strN.size(), 1, 1, 0, 0, key.strN.data());
  mpz_import(rsa.key.e, key.strE.size(), 1, 1, 0, 0, key.strE.data());
  return rsa_public_key_prepare(&rsa.key) == 1;
}

template <typename Ctx, void (*Init)(Ctx*), void (*Update)(Ctx*, size_t, const uint8_t*),
          void (*Digest)(Ctx*, size_t, uint8_t*), size_t N>
std::string Hash(std::string_view data) {
  Ctx ctx;
  Init(&ctx);
  Update(&ctx, data.size(), reinterpret_cast<const uint8_t*>(data.data()));
  std::string str(N, '\0');
  Digest(&ctx, N, reinterpret_cast<uint8_t*>(&str[0]));
  return str;
}

std::string Sha256(std::string_view data) {
  return Hash<sha256_ctx, sha256_init, sha256_update, sha256_digest, SHA256_DIGEST_SIZE>(data);
}
std::string Sha512(std::string_view data) {
  return Hash<sha512_ctx, sha512_init, sha512_update, sha512_digest, SHA512_DIGEST_SIZE>(data);
}

void PutString(std::string& out, std::string_view str) {
  const uint32_t n = uint32_t(str.size());
  const char len[4] = {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
  out.append(len, 4);
  out.append(str);
}

// The armour's one blob, read as ssh-keygen reads it: the BEGIN line first
// (ended by a line feed alone), Base64 over any lines, and the END line at
// the start of one; what follows it is not looked at.
bool Dearmor(std::string_view file, std::string& blob) {
  if (file.substr(0, kBegin.size()) != kBegin) return false;
  file.remove_prefix(kBegin.size());
  if (file.empty() || file[0] != '\n') return false;
  const size_t end = file.find(kEnd);
  if (end == std::string_view::npos || file[end - 1] != '\n') return false;
  return DecodeBase64(file.substr(0, end), blob) && !blob.empty();
}

struct SignatureBlob {
  uint32_t uiVersion = 0;
  std::string_view publicKey, sigNamespace, reserved, hashAlgorithm, signature;
};

bool ParseBlob(std::string_view blob, SignatureBlob& sig) {
  WireReader reader(blob);
  std::string_view magic;
  return reader.Bytes(kMagic.size(), magic) && magic == kMagic && reader.U32(sig.uiVersion) &&
         sig.uiVersion <= 1 && reader.String(sig.publicKey) && reader.String(sig.sigNamespace) &&
         reader.String(sig.reserved) && reader.String(sig.hashAlgorithm) && reader.String(sig.signature) &&
         reader.Done();
}

// The signature's encoding for its key, read; kUnsupported for legacy RSA.
enum class SigParse { kOk, kUnsupported, kMalformed };

struct ParsedSignature {
  std::string_view type, body, r, s;
};

SigParse ParseSignature(const SshPublicKey& key, std::string_view signature, ParsedSignature& sig) {
  WireReader reader(signature);
  if (!reader.String(sig.type) || !reader.String(sig.body) || !reader.Done()) return SigParse::kMalformed;
  switch (key.kind) {
    case SshKeyKind::kEd25519:
      return sig.type == kEd25519 && sig.body.size() == ED25519_SIGNATURE_SIZE ? SigParse::kOk : SigParse::kMalformed;
    case SshKeyKind::kEcdsaP256: {
      if (sig.type != kEcdsaP256) return SigParse::kMalformed;
      WireReader inner(sig.body);
      if (!inner.PositiveMpint(sig.r) || !inner.PositiveMpint(sig.s) || !inner.Done() || sig.r.size() > 32 ||
          sig.s.size() > 32)
        return SigParse::kMalformed;
      return SigParse::kOk;
    }
    case SshKeyKind::kRsa:
      if (sig.type == kRsa) return SigParse::kUnsupported;
      if (sig.type != "rsa-sha2-256" && sig.type != "rsa-sha2-512") return SigParse::kMalformed;
      return !sig.body.empty() && sig.body.size() <= key.strN.size() ? SigParse::kOk : SigParse::kMalformed;
    case SshKeyKind::kOther:
      break;
  }
  return SigParse::kUnsupported;
}

bool Verifies(const SshPublicKey& key, const ParsedSignature& sig, std::string_view signedData) {
  const auto* data = reinterpret_cast<const uint8_t*>(signedData.data());
  switch (key.kind) {
    case SshKeyKind::kEd25519:
      return ed25519_sha512_verify(reinterpret_cast<const uint8_t*>(key.strPoint.data()), signedData.size(), data,
                                   reinterpret_cast<const uint8_t*>(sig.body.data())) == 1;
    case SshKeyKind::kEcdsaP256: {
      EccPoint point(nettle_get_secp_256r1());
      if (!OnP256(key.strPoint, point)) return false;
      dsa_signature rs;
      dsa_signature_init(&rs);
      mpz_import(rs.r, sig.r.size(), 1, 1, 0, 0, sig.r.data());
      mpz_import(rs.s, sig.s.size(), 1, 1, 0, 0, sig.s.data());
      const std::string digest = Sha256(signedData);
      const bool bGood =
          ecdsa_verify(&point.point, digest.size(), reinterpret_cast<const uint8_t*>(digest.data()), &rs) == 1;
      dsa_signature_clear(&rs);
      return bGood;
    }
    case SshKeyKind::kRsa: {
      RsaKey rsa;
      if (!PrepareRsa(key, rsa)) return false;
      Mpz s(sig.body);
      if (sig.type == "rsa-sha2-512")
        return rsa_sha512_verify_digest(&rsa.key, reinterpret_cast<const uint8_t*>(Sha512(signedData).data()),
                                        s.value) == 1;
      return rsa_sha256_verify_digest(&rsa.key, reinterpret_cast<const uint8_t*>(Sha256(signedData).data()),
                                      s.value) == 1;
    }
    case SshKeyKind::kOther:
      break;
  }
  return false;
}

}  // namespace

KeyParse ParseSshPublicKey(std::string_view blob, SshPublicKey& key) {
  key = SshPublicKey();
  WireReader reader(blob);
  std::string_view type;
  if (!reader.String(type) || !IsTypeText(type)) return KeyParse::kMalformed;
  key.strType.assign(type);
  if (type == kEd25519) {
    std::string_view point;
    if (!reader.String(point) || point.size() != ED25519_KEY_SIZE || !reader.Done()) return KeyParse::kMalformed;
    key.kind = SshKeyKind::kEd25519;
    key.strPoint.assign(point);
  } else if (type == kEcdsaP256) {
    std::string_view curve, q;
    if (!reader.String(curve) || curve != "nistp256" || !reader.String(q) || !reader.Done())
      return KeyParse::kMalformed;
    EccPoint point(nettle_get_secp_256r1());
    if (!OnP256(q, point)) return KeyParse::kMalformed;
    key.kind = SshKeyKind::kEcdsaP256;
    key.strPoint.assign(q);
  } else if (type == kRsa) {
    std::string_view e, n;
    if (!reader.PositiveMpint(e) || !reader.PositiveMpint(n) || !reader.Done()) return KeyParse::kMalformed;
    const unsigned uiBits = BitsOf(n);
    if (uiBits < kRsaMinBits || uiBits > kRsaMaxBits || e.empty() || (e.back() & 1) == 0 || BitsOf(e) < 2)
      return KeyParse::kMalformed;
    key.strBlob.assign(blob);
    if (e.size() > kRsaMaxExponentBytes) return KeyParse::kUnsupported;
    key.kind = SshKeyKind::kRsa;
    key.strE.assign(e);
    key.strN.assign(n);
    RsaKey rsa;
    if (!PrepareRsa(key, rsa)) return KeyParse::kMalformed;
  } else {
    key.strBlob.assign(blob);
    return KeyParse::kUnsupported;
  }
  key.strBlob.assign(blob);
  return KeyParse::kOk;
}

SshSignatureCheck CheckSshSignature(std::string_view file, std::string_view message,
                                    std::string_view sigNamespace) {
  SshSignatureCheck result;
  std::string strBlob;
  SignatureBlob blob;
  if (!Dearmor(file, strBlob) || !ParseBlob(strBlob, blob)) return result;
  const KeyParse keyParse = ParseSshPublicKey(blob.publicKey, result.key);
  if (keyParse == KeyParse::kMalformed) return result;
  result.strFingerprint = SshFingerprint(blob.publicKey);
  if (keyParse == KeyParse::kUnsupported) {
    result.check = SshCheck::kUnsupported;
    return result;
  }
  const bool bSha512 = blob.hashAlgorithm == "sha512";
  if (!bSha512 && blob.hashAlgorithm != "sha256") return result;
  ParsedSignature sig;
  switch (ParseSignature(result.key, blob.signature, sig)) {
    case SigParse::kOk:
      break;
    case SigParse::kUnsupported:
      result.check = SshCheck::kUnsupported;
      return result;
    case SigParse::kMalformed:
      return result;
  }
  if (blob.sigNamespace != sigNamespace) {
    result.check = SshCheck::kWrongNamespace;
    return result;
  }
  // What was signed: the reserved field is signed empty, whatever the blob
  // holds, as OpenSSH verifies it.
  std::string strSigned(kMagic);
  PutString(strSigned, blob.sigNamespace);
  PutString(strSigned, "");
  PutString(strSigned, blob.hashAlgorithm);
  PutString(strSigned, bSha512 ? Sha512(message) : Sha256(message));
  result.check = Verifies(result.key, sig, strSigned) ? SshCheck::kValid : SshCheck::kTampered;
  return result;
}

}  // namespace zarvok
