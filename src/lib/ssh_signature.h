// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// OpenSSH's detached signatures (what `ssh-keygen -Y sign` writes): the
// armour, the SSHSIG blob, the public keys and signatures inside it, and
// their verification by Nettle. Every length read is held against the bytes
// that are left, so a hostile file is malformed, never a read past its end.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zarvok {

/// Reads the SSH wire types (uint32, string, mpint) from a span of bytes.
/// A length past what is left fails the read and leaves the reader as it was.
class WireReader {
 public:
  explicit WireReader(std::string_view data) : rest_(data) {}
  bool U32(uint32_t& value);
  /// A string: its length, then that many bytes (a view into the data).
  bool String(std::string_view& value);
  /// A positive mpint as its big-endian magnitude, without the leading zero
  /// a set top bit asks for. A negative number, or one with more leading
  /// zeros than its encoding needs, fails: keys compare byte for byte.
  bool PositiveMpint(std::string_view& magnitude);
  /// The bytes of a fixed-size field.
  bool Bytes(size_t n, std::string_view& value);
  bool Done() const { return rest_.empty(); }

 private:
  std::string_view rest_;
};

/// Base64 (any line breaks and white space between the characters) decoded
/// by Nettle; false for any other character or a broken end.
bool DecodeBase64(std::string_view text, std::string& out);

/// The kinds of key this verifier knows the encoding of and verifies.
enum class SshKeyKind { kEd25519, kEcdsaP256, kRsa, kOther };

/// Smallest and largest RSA modulus taken, in bits: OpenSSH refuses keys
/// below 1024 bits and numbers beyond 16384.
constexpr unsigned kRsaMinBits = 1024;
constexpr unsigned kRsaMaxBits = 16384;

/// A public key as its blob encodes it.
struct SshPublicKey {
  SshKeyKind kind = SshKeyKind::kOther;
  std::string strType;  ///< the type text the blob starts with
  std::string strBlob;  ///< the whole blob: the key's identity and what its fingerprint is of
  std::string strPoint;  ///< Ed25519: the 32-byte key; ECDSA: Q (0x04, X, Y)
  std::string strE, strN;  ///< RSA: exponent and modulus, big-endian magnitudes
};

enum class KeyParse { kOk, kUnsupported, kMalformed };

/// Reads a public key blob. kUnsupported: a well-formed type text (printable
/// ASCII) of a type this verifier does not verify (ECDSA P-384 and P-521,
/// security keys, certificates, DSA, anything else), with strType and
/// strBlob set; kMalformed: a blob that breaks its own lengths, a type text
/// that is not one, or a known type encoded otherwise (a 31-byte Ed25519 key,
/// a nistp256 key whose curve field names another, an RSA modulus out of
/// range, trailing bytes); strType is then set when the type text read.
KeyParse ParseSshPublicKey(std::string_view blob, SshPublicKey& key);

/// "SHA256:" and the unpadded Base64 of SHA-256 over a key blob, as
/// `ssh-keygen -l` prints it.
std::string SshFingerprint(std::string_view blob);

/// What a signature file's check found, before the signers are asked.
enum class SshCheck { kValid, kMalformed, kWrongNamespace, kTampered, kUnsupported };

struct SshSignatureCheck {
  SshCheck check = SshCheck::kMalformed;
  SshPublicKey key;  ///< strType once its type text read, strBlob when the key did
  std::string strFingerprint;  ///< of the key, once it read; else empty
};

/// Checks the bytes of a signature file (the armour of `ssh-keygen -Y sign`)
/// over message in sigNamespace: the armour and blob read (version at most
/// 1), the key and signature encodings agree with each other, the blob
/// names sigNamespace, and the signature verifies over the signed data
/// (SSHSIG, the namespace, an empty reserved string, the hash's name, the
/// named hash of message), in that order: the first that fails is the
/// verdict. Legacy RSA signatures ("ssh-rsa", SHA-1) are unsupported.
SshSignatureCheck CheckSshSignature(std::string_view file, std::string_view message,
                                    std::string_view sigNamespace);

}  // namespace zarvok
