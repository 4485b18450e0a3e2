// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// OpenSSH signatures of a manifest through the C API, with ssh-keygen as the
// oracle: keys made and manifests signed by it at run time, and each row's
// verdict held against `ssh-keygen -Y verify`'s exit status and its
// fingerprint against `ssh-keygen -l`. Then hostile signature and signers
// files, built from a real signature's pieces: a verdict or a clear
// refusal, never a crash.
#include <fcntl.h>
#include <unistd.h>
#include <zarvok/zarvok.h>

#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lib/allowed_signers.h"
#include "lib/ssh_signature.h"
#include "support/case_label.h"
#include "support/ssh_keys.h"
#include "support/test_support.h"

namespace {

using zt::operator<<;

const std::string kManifest = "0123abcd  update.img\n4567ef01  Image/boot.img\n";

// A public key's type, its first word.
std::string TypeOf(const std::string& key) { return key.substr(0, key.find(' ')); }

struct Verified {
  zarvok_status status = ZARVOK_E_INTERNAL;
  std::vector<zarvok_signature_result> vecResults;
  size_t nValid = 99;
  zarvok_error error{};
};

Verified VerifyManifest(const std::string& manifest, const std::vector<std::string>& sigs, const std::string& signers,
                        unsigned require, const char* ns = nullptr, int64_t now = int64_t(time(nullptr))) {
  std::vector<const void*> vecData;
  std::vector<size_t> vecSizes;
  for (const std::string& s : sigs) {
    vecData.push_back(s.data());
    vecSizes.push_back(s.size());
  }
  zarvok_signature_request request{};
  request.struct_size = sizeof request;
  request.manifest = manifest.data();
  request.manifest_size = manifest.size();
  request.signatures = vecData.data();
  request.signature_sizes = vecSizes.data();
  request.signature_count = sigs.size();
  request.signers = signers.data();
  request.signers_size = signers.size();
  request.sig_namespace = ns;
  request.now = now;
  request.require = require;
  Verified v;
  v.vecResults.resize(sigs.size());
  v.status = zarvok_verify_manifest(&request, v.vecResults.data(), &v.nValid, &v.error);
  return v;
}

// ---- Agreement with ssh-keygen -------------------------------------------

enum class Change { kNone, kTamperManifest, kTruncateSignature };

struct Signing {
  const char* key;
  const char* ns;
  const char* principal;  // what ssh-keygen -Y verify is asked for (-I)
  const char* hashalg = "sha512";  // of the manifest (-O hashalg=)
};

struct OracleCase {
  const char* label;
  std::vector<Signing> signings;
  const char* signers;
  Change change;
  unsigned require;
  std::vector<zarvok_signature_verdict> verdicts;
  size_t signersLine;  // of the first signature
  const char* principals;  // of the first signature
};

class AgreesWithSshKeygen : public ::testing::TestWithParam<OracleCase> {};

TEST_P(AgreesWithSshKeygen, OnEachSignature) {
  const OracleCase& c = GetParam();
  if (!zt::SshKeys::Missing().empty()) GTEST_SKIP() << zt::SshKeys::Missing();
  zt::TempDir dir;
  const std::string manifestPath = dir / "SHA256SUMS";
  zt::WriteFile(manifestPath, kManifest);
  std::vector<std::string> vecSigs;
  for (const Signing& s : c.signings) vecSigs.push_back(zt::Keys().Sign(s.key, s.ns, manifestPath, s.hashalg));
  std::string manifest = kManifest;
  if (c.change == Change::kTamperManifest) manifest[3] ^= 0x01;
  if (c.change == Change::kTruncateSignature) vecSigs[0].resize(vecSigs[0].size() / 2);
  zt::WriteFile(manifestPath, manifest);
  const std::string signers = zt::Keys().Expand(c.signers);
  zt::WriteFile(dir / "allowed_signers", signers);

  const Verified v = VerifyManifest(manifest, vecSigs, signers, c.require);
  size_t nValid = 0;
  for (size_t i = 0; i < vecSigs.size(); ++i) {
    const zarvok_signature_result& r = v.vecResults[i];
    SCOPED_TRACE("signature " + std::to_string(i));
    EXPECT_STREQ(zarvok_signature_verdict_name(r.verdict), zarvok_signature_verdict_name(c.verdicts[i]));
    // ssh-keygen judges each file alone: a duplicate verifies there too.
    const bool bCounts = r.verdict == ZARVOK_SIGNATURE_VALID || r.verdict == ZARVOK_SIGNATURE_DUPLICATE;
    const std::string sigPath = dir / ("sig" + std::to_string(i));
    zt::WriteFile(sigPath, vecSigs[i]);
    EXPECT_EQ(zt::SshKeygenVerifies(dir / "allowed_signers", c.signings[i].principal, sigPath, manifestPath), bCounts);
    if (r.verdict == ZARVOK_SIGNATURE_VALID) ++nValid;
    if (r.verdict != ZARVOK_SIGNATURE_MALFORMED) {
      EXPECT_EQ(r.fingerprint, zt::Keys().Fingerprint(c.signings[i].key));
      EXPECT_EQ(std::string(r.key_type), TypeOf(zt::Keys().Public(c.signings[i].key)));
    } else {
      EXPECT_STREQ(r.fingerprint, "");
    }
  }
  EXPECT_EQ(v.nValid, nValid);
  EXPECT_EQ(v.status, nValid >= c.require ? ZARVOK_OK : ZARVOK_E_NOT_SIGNED) << v.error.message;
  if (v.status == ZARVOK_E_NOT_SIGNED) {
    EXPECT_EQ(v.error.expected, c.require);
    EXPECT_EQ(v.error.found, nValid);
  }
  EXPECT_EQ(v.vecResults[0].signers_line, c.signersLine);
  const zarvok_text& p = v.vecResults[0].principals;
  EXPECT_EQ(std::string(p.data, p.size), c.principals);
  if (p.size) {
    EXPECT_GE(p.data, signers.data());
    EXPECT_LE(p.data + p.size, signers.data() + signers.size());
  }
}

constexpr auto kValid = ZARVOK_SIGNATURE_VALID;

const OracleCase kOracleCases[] = {
        OracleCase{"good_ed25519", {{"alice", "zarvok", "alice"}}, "alice {alice}\n", Change::kNone, 1, {kValid}, 1,
                   "alice"},
        OracleCase{"good_ecdsa_p256", {{"carol", "zarvok", "carol"}}, "carol {carol}\n", Change::kNone, 1, {kValid},
                   1, "carol"},
        OracleCase{"good_rsa_sha512", {{"dave", "zarvok", "dave"}}, "dave {dave}\n", Change::kNone, 1, {kValid}, 1,
                   "dave"},
        OracleCase{"good_rsa_1024", {{"frank", "zarvok", "frank"}}, "frank {frank}\n", Change::kNone, 1, {kValid}, 1,
                   "frank"},
        OracleCase{"tabs_and_crlf_lines", {{"alice", "zarvok", "alice"}}, "# keys\r\n\r\n\talice\t{alice}\r\n",
                   Change::kNone, 1, {kValid}, 3, "alice"},
        OracleCase{"good_each_key_type_over_sha256",
                   {{"alice", "zarvok", "alice", "sha256"}, {"carol", "zarvok", "carol", "sha256"},
                    {"dave", "zarvok", "dave", "sha256"}},
                   "alice {alice}\ncarol {carol}\ndave {dave}\n", Change::kNone, 3, {kValid, kValid, kValid}, 1,
                   "alice"},
        OracleCase{"wrong_namespace", {{"alice", "other", "alice"}}, "alice {alice}\n", Change::kNone, 1,
                   {ZARVOK_SIGNATURE_WRONG_NAMESPACE}, 0, ""},
        OracleCase{"other_key", {{"eve", "zarvok", "alice"}}, "alice {alice}\n", Change::kNone, 1,
                   {ZARVOK_SIGNATURE_UNKNOWN_KEY}, 0, ""},
        OracleCase{"tampered_manifest", {{"alice", "zarvok", "alice"}}, "alice {alice}\n", Change::kTamperManifest, 1,
                   {ZARVOK_SIGNATURE_TAMPERED}, 0, ""},
        OracleCase{"tampered_manifest_ecdsa", {{"carol", "zarvok", "carol"}}, "carol {carol}\n",
                   Change::kTamperManifest, 1, {ZARVOK_SIGNATURE_TAMPERED}, 0, ""},
        OracleCase{"tampered_manifest_rsa", {{"dave", "zarvok", "dave"}}, "dave {dave}\n", Change::kTamperManifest,
                   1, {ZARVOK_SIGNATURE_TAMPERED}, 0, ""},
        OracleCase{"truncated_signature", {{"alice", "zarvok", "alice"}}, "alice {alice}\n",
                   Change::kTruncateSignature, 1, {ZARVOK_SIGNATURE_MALFORMED}, 0, ""},
        OracleCase{"principal_not_listed", {{"alice", "zarvok", "alice"}}, "bob {bob}\n", Change::kNone, 1,
                   {ZARVOK_SIGNATURE_UNKNOWN_KEY}, 0, ""},
        OracleCase{"namespace_not_allowed", {{"alice", "zarvok", "alice"}},
                   "alice namespaces=\"git,release*\" {alice}\n", Change::kNone, 1, {ZARVOK_SIGNATURE_UNKNOWN_KEY}, 1,
                   "alice"},
        OracleCase{"not_yet_valid", {{"alice", "zarvok", "alice"}}, "alice valid-after=\"20990101\" {alice}\n",
                   Change::kNone, 1, {ZARVOK_SIGNATURE_NOT_YET_VALID}, 1, "alice"},
        OracleCase{"expired", {{"alice", "zarvok", "alice"}}, "alice valid-before=\"20200101Z\" {alice}\n",
                   Change::kNone, 1, {ZARVOK_SIGNATURE_EXPIRED}, 1, "alice"},
        OracleCase{"within_validity_and_namespaces",
                   {{"alice", "zarvok", "alice@example.com"}},
                   "# release keys\n\n*@example.com VALID-AFTER=\"20200101\",namespaces=\"git,zar*\","
                   "valid-before=\"209901011200Z\" {alice} alice's laptop\n",
                   Change::kNone, 1, {kValid}, 3, "*@example.com"},
        OracleCase{"second_line_of_a_key_applies", {{"alice", "zarvok", "alice"}},
                   "alice valid-before=\"20200101\" {alice}\nalice namespaces=\"zarvok\" {alice}\n", Change::kNone, 1,
                   {kValid}, 2, "alice"},
        OracleCase{"one_key_twice_under_require_2", {{"alice", "zarvok", "alice"}, {"alice", "zarvok", "alice"}},
                   "alice {alice}\n", Change::kNone, 2, {kValid, ZARVOK_SIGNATURE_DUPLICATE}, 1, "alice"},
        OracleCase{"two_keys_under_require_2", {{"alice", "zarvok", "alice"}, {"bob", "zarvok", "bob"}},
                   "alice {alice}\nbob {bob}\n", Change::kNone, 2, {kValid, kValid}, 1, "alice"},
        OracleCase{"two_of_three_one_tampered_elsewhere",
                   {{"carol", "other", "carol"}, {"alice", "zarvok", "alice"}, {"dave", "zarvok", "dave"}},
                   "\"alice\" {alice}\ncarol,dave {carol}\ncarol,dave {dave}\n", Change::kNone, 2,
                   {ZARVOK_SIGNATURE_WRONG_NAMESPACE, kValid, kValid}, 0, ""},
};

INSTANTIATE_TEST_SUITE_P(Rows, AgreesWithSshKeygen, ::testing::ValuesIn(kOracleCases), zt::ByLabel());

// The one place Zarvok knowingly says less than ssh-keygen: a key type it
// does not verify is named and not counted, though ssh-keygen takes it.
TEST(OtherKeyTypes, AreNamedAndNotCounted) {
  if (!zt::SshKeys::Missing().empty()) GTEST_SKIP() << zt::SshKeys::Missing();
  zt::TempDir dir;
  zt::WriteFile(dir / "m", kManifest);
  const std::string sig = zt::Keys().Sign("grace", "zarvok", dir / "m");
  const std::string signers = zt::Keys().Expand("grace {grace}\n");
  zt::WriteFile(dir / "allowed_signers", signers);
  zt::WriteFile(dir / "sig", sig);
  EXPECT_TRUE(zt::SshKeygenVerifies(dir / "allowed_signers", "grace", dir / "sig", dir / "m"));
  const Verified v = VerifyManifest(kManifest, {sig}, signers, 1);
  EXPECT_EQ(v.status, ZARVOK_E_NOT_SIGNED);
  EXPECT_EQ(v.vecResults[0].verdict, ZARVOK_SIGNATURE_UNSUPPORTED);
  EXPECT_STREQ(v.vecResults[0].key_type, "ecdsa-sha2-nistp384");
  EXPECT_EQ(v.vecResults[0].fingerprint, zt::Keys().Fingerprint("grace"));
}

// ---- Hostile signature files ----------------------------------------------

std::string U32(uint32_t n) { return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)}; }
std::string Str(const std::string& s) { return U32(uint32_t(s.size())) + s; }

std::string Armour(const std::string& blob) {
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string b64;
  for (size_t i = 0; i < blob.size(); i += 3) {
    uint32_t v = uint32_t(uint8_t(blob[i])) << 16;
    if (i + 1 < blob.size()) v |= uint32_t(uint8_t(blob[i + 1])) << 8;
    if (i + 2 < blob.size()) v |= uint8_t(blob[i + 2]);
    b64 += kAlphabet[v >> 18];
    b64 += kAlphabet[(v >> 12) & 63];
    b64 += i + 1 < blob.size() ? kAlphabet[(v >> 6) & 63] : '=';
    b64 += i + 2 < blob.size() ? kAlphabet[v & 63] : '=';
  }
  // Lines of 64 rather than ssh-keygen's 70: any length reads.
  std::string out = "-----BEGIN SSH SIGNATURE-----\n";
  for (size_t i = 0; i < b64.size(); i += 64) out += b64.substr(i, 64) + "\n";
  return out + "-----END SSH SIGNATURE-----\n";
}

// The pieces of a real signature, to be put together otherwise.
struct Pieces {
  std::string key, ns, hash, sig;
  std::string Blob(uint32_t version = 1) const {
    return "SSHSIG" + U32(version) + Str(key) + Str(ns) + Str("") + Str(hash) + Str(sig);
  }
};

Pieces PiecesOf(const std::string& file) {
  const size_t begin = file.find('\n') + 1;
  std::string blob;
  EXPECT_TRUE(zarvok::DecodeBase64(file.substr(begin, file.find("-----END") - begin), blob));
  zarvok::WireReader reader(std::string_view(blob).substr(10));
  std::string_view key, ns, reserved, hash, sig;
  EXPECT_TRUE(reader.String(key) && reader.String(ns) && reader.String(reserved) && reader.String(hash) &&
              reader.String(sig) && reader.Done());
  return {std::string(key), std::string(ns), std::string(hash), std::string(sig)};
}

struct HostileCase {
  const char* label;
  std::function<std::string(const Pieces& ed, const Pieces& rsa)> make;
  zarvok_signature_verdict verdict;
  const char* keyType;
};

class HostileSignature : public ::testing::TestWithParam<HostileCase> {};

TEST_P(HostileSignature, GetsAVerdict) {
  const HostileCase& c = GetParam();
  if (!zt::SshKeys::Missing().empty()) GTEST_SKIP() << zt::SshKeys::Missing();
  zt::TempDir dir;
  zt::WriteFile(dir / "m", kManifest);
  const Pieces ed = PiecesOf(zt::Keys().Sign("alice", "zarvok", dir / "m"));
  const Pieces rsa = PiecesOf(zt::Keys().Sign("dave", "zarvok", dir / "m"));
  const std::string signers = zt::Keys().Expand("alice {alice}\ndave {dave}\n");
  const std::string sig = c.make(ed, rsa);
  const Verified v = VerifyManifest(kManifest, {sig}, signers, 1);
  zt::WriteFile(dir / "allowed_signers", signers);
  zt::WriteFile(dir / "sig", sig);
  const char* principal = TypeOf(zt::Keys().Public("dave")) == c.keyType ? "dave" : "alice";
  EXPECT_EQ(zt::SshKeygenVerifies(dir / "allowed_signers", principal, dir / "sig", dir / "m"), c.verdict == kValid);
  EXPECT_EQ(v.status, c.verdict == kValid ? ZARVOK_OK : ZARVOK_E_NOT_SIGNED);
  EXPECT_STREQ(zarvok_signature_verdict_name(v.vecResults[0].verdict), zarvok_signature_verdict_name(c.verdict));
  EXPECT_STREQ(v.vecResults[0].key_type, c.keyType);
  EXPECT_EQ(v.vecResults[0].signers_line, c.verdict == kValid ? 1u : 0u);
}

std::string EdKeyOfSize(size_t n) { return Str("ssh-ed25519") + Str(std::string(n, 'k')); }

const HostileCase kHostileCases[] = {
        HostileCase{"rebuilt_from_its_pieces", [](const Pieces& ed, const Pieces&) { return Armour(ed.Blob()); },
                    kValid, "ssh-ed25519"},
        HostileCase{"reserved_field_not_signed",
                    [](const Pieces& ed, const Pieces&) {
                      return Armour("SSHSIG" + U32(1) + Str(ed.key) + Str(ed.ns) + Str("reserved") + Str(ed.hash) +
                                    Str(ed.sig));
                    },
                    kValid, "ssh-ed25519"},
        HostileCase{"version_0", [](const Pieces& ed, const Pieces&) { return Armour(ed.Blob(0)); }, kValid,
                    "ssh-ed25519"},
        HostileCase{"empty", [](const Pieces&, const Pieces&) { return std::string(); }, ZARVOK_SIGNATURE_MALFORMED,
                    ""},
        HostileCase{"not_the_armour",
                    [](const Pieces& ed, const Pieces&) { return Armour(ed.Blob()).substr(1); },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"text_after_the_end_not_read",
                    [](const Pieces& ed, const Pieces&) { return Armour(ed.Blob()) + "more\n"; }, kValid,
                    "ssh-ed25519"},
        HostileCase{"text_before_the_begin",
                    [](const Pieces& ed, const Pieces&) { return "\n" + Armour(ed.Blob()); },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"crlf_after_the_begin",
                    [](const Pieces& ed, const Pieces&) {
                      std::string file = Armour(ed.Blob());
                      return file.insert(file.find('\n'), "\r");
                    },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"end_inside_a_base64_line",
                    [](const Pieces& ed, const Pieces&) {
                      std::string file = Armour(ed.Blob());
                      return file.erase(file.rfind("\n-----END"), 1);
                    },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"bad_base64",
                    [](const Pieces&, const Pieces&) {
                      return std::string("-----BEGIN SSH SIGNATURE-----\nU1NIU0lH*AAA\n-----END SSH SIGNATURE-----\n");
                    },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"not_sshsig", [](const Pieces&, const Pieces&) { return Armour("SSHSIX" + U32(1)); },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"version_2", [](const Pieces& ed, const Pieces&) { return Armour(ed.Blob(2)); },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"overlong_key_length",
                    [](const Pieces& ed, const Pieces&) {
                      return Armour("SSHSIG" + U32(1) + U32(0xFFFFFFF0u) + ed.key);
                    },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"overlong_signature_length",
                    [](const Pieces& ed, const Pieces&) {
                      std::string blob = ed.Blob();
                      blob.resize(blob.size() - ed.sig.size() - 4);
                      return Armour(blob + U32(0x7FFFFFFFu) + ed.sig);
                    },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"trailing_bytes", [](const Pieces& ed, const Pieces&) { return Armour(ed.Blob() + "x"); },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
        HostileCase{"ed25519_key_of_31_bytes",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.key = EdKeyOfSize(31);
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, "ssh-ed25519"},
        HostileCase{"ecdsa_p256_key_whose_curve_says_nistp384",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.key = Str("ecdsa-sha2-nistp256") + Str("nistp384") + Str("\x04" + std::string(64, 'q'));
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, "ecdsa-sha2-nistp256"},
        HostileCase{"ecdsa_p256_point_off_the_curve",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.key = Str("ecdsa-sha2-nistp256") + Str("nistp256") + Str("\x04" + std::string(64, 'q'));
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, "ecdsa-sha2-nistp256"},
        HostileCase{"rsa_modulus_of_1023_bits",
                    [](const Pieces&, const Pieces& rsa) {
                      Pieces p = rsa;
                      p.key = Str("ssh-rsa") + Str("\x01\x00\x01") + Str("\x7f" + std::string(127, '\xff'));
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, "ssh-rsa"},
        HostileCase{"rsa_key_with_an_ecdsa_signature",
                    [](const Pieces&, const Pieces& rsa) {
                      Pieces p = rsa;
                      p.sig = Str("ecdsa-sha2-nistp256") + Str(Str("\x01") + Str("\x01"));
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, "ssh-rsa"},
        HostileCase{"ed25519_signature_by_an_rsa_key",
                    [](const Pieces& ed, const Pieces& rsa) {
                      Pieces p = rsa;
                      p.sig = ed.sig;
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, "ssh-rsa"},
        HostileCase{"legacy_ssh_rsa_sha1",
                    [](const Pieces&, const Pieces& rsa) {
                      Pieces p = rsa;
                      zarvok::WireReader reader(p.sig);
                      std::string_view type, body;
                      reader.String(type);
                      reader.String(body);
                      p.sig = Str("ssh-rsa") + Str(std::string(body));
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_UNSUPPORTED, "ssh-rsa"},
        HostileCase{"unknown_hash",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.hash = "sha1";
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, "ssh-ed25519"},
        HostileCase{"sha256_named_but_sha512_signed",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.hash = "sha256";
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_TAMPERED, "ssh-ed25519"},
        HostileCase{"ecdsa_p384_key",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.key = Str("ecdsa-sha2-nistp384") + Str("nistp384") + Str("\x04" + std::string(96, 'q'));
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_UNSUPPORTED, "ecdsa-sha2-nistp384"},
        HostileCase{"security_key",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.key = Str("sk-ssh-ed25519@openssh.com") + Str(std::string(32, 'k')) + Str("ssh:");
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_UNSUPPORTED, "sk-ssh-ed25519@openssh.com"},
        HostileCase{"type_text_with_a_control_byte",
                    [](const Pieces& ed, const Pieces&) {
                      Pieces p = ed;
                      p.key = Str("ssh-\x1b[2J") + Str(std::string(32, 'k'));
                      return Armour(p.Blob());
                    },
                    ZARVOK_SIGNATURE_MALFORMED, ""},
};

INSTANTIATE_TEST_SUITE_P(Inputs, HostileSignature, ::testing::ValuesIn(kHostileCases), zt::ByLabel());

// ---- Signers files refused ------------------------------------------------

struct SignersCase {
  const char* label;
  std::function<std::string()> make;
  zarvok_detail detail;
  uint64_t line;
};

class RefusedSigners : public ::testing::TestWithParam<SignersCase> {};

TEST_P(RefusedSigners, NamesTheLine) {
  const SignersCase& c = GetParam();
  if (!zt::SshKeys::Missing().empty()) GTEST_SKIP() << zt::SshKeys::Missing();
  zt::TempDir dir;
  zt::WriteFile(dir / "m", kManifest);
  const std::string sig = zt::Keys().Sign("alice", "zarvok", dir / "m");
  const Verified v = VerifyManifest(kManifest, {sig}, c.make(), 1);
  EXPECT_EQ(v.status, ZARVOK_E_BAD_INPUT);
  EXPECT_STREQ(zarvok_detail_name(v.error.detail), zarvok_detail_name(c.detail));
  EXPECT_EQ(v.error.found, c.line);
  EXPECT_EQ(v.nValid, 99u) << "untouched";
  EXPECT_NE(std::string(v.error.message).find("allowed signers line " + std::to_string(c.line) + ": "),
            std::string::npos)
      << v.error.message;
}

std::string Many(size_t n, const std::string& line) {
  std::string text;
  text.reserve(n * line.size());
  for (size_t i = 0; i < n; ++i) text += line;
  return text;
}

const SignersCase kSignersCases[] = {
        SignersCase{"cert_authority", [] { return zt::Keys().Expand("alice {alice}\n*@example.com cert-authority {bob}\n"); },
                    ZARVOK_DETAIL_SIGNERS_CERT_AUTHORITY, 2},
        SignersCase{"no_key", [] { return std::string("# keys\nalice\n"); }, ZARVOK_DETAIL_SIGNERS_LINE, 2},
        SignersCase{"unknown_option", [] { return zt::Keys().Expand("alice foo=\"x\" {alice}\n"); }, ZARVOK_DETAIL_SIGNERS_LINE,
                    1},
        SignersCase{"time_not_quoted", [] { return zt::Keys().Expand("alice valid-after=20200101 {alice}\n"); },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1},
        SignersCase{"time_of_ten_digits", [] { return zt::Keys().Expand("alice valid-after=\"2020010100\" {alice}\n"); },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1},
        SignersCase{"before_not_after_after",
                    [] { return zt::Keys().Expand("alice valid-before=\"20200101\",valid-after=\"20990101\" {alice}\n"); },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1},
        SignersCase{"option_twice",
                    [] { return zt::Keys().Expand("alice namespaces=\"a\",namespaces=\"zarvok\" {alice}\n"); },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1},
        SignersCase{"bad_base64", [] { return std::string("alice ssh-ed25519 AAAA!!!!\n"); },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1},
        SignersCase{"key_claiming_another_type",
                    [] {
                      const std::string ed = zt::Keys().Public("alice");
                      return "alice ssh-rsa " + ed.substr(ed.find(' ') + 1) + "\n";
                    },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1},
        SignersCase{"zero_byte", [] { return zt::Keys().Expand("alice {alice}") + std::string(1, '\0') + "\n"; },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1},
        SignersCase{"bad_line_after_a_million_comments",
                    [] { return Many(1000000, "# a comment line\n") + "alice ssh-ed25519\n"; },
                    ZARVOK_DETAIL_SIGNERS_LINE, 1000001}
};

INSTANTIATE_TEST_SUITE_P(Files, RefusedSigners, ::testing::ValuesIn(kSignersCases), zt::ByLabel());

// A file of many good lines reads in one pass and the key on the last
// counts: a look-up per signature, not a walk of the file per line.
TEST(SignersFile, ManyLinesAndManySignatures) {
  if (!zt::SshKeys::Missing().empty()) GTEST_SKIP() << zt::SshKeys::Missing();
  zt::TempDir dir;
  zt::WriteFile(dir / "m", kManifest);
  const std::string sig = zt::Keys().Sign("bob", "zarvok", dir / "m");
  const std::string signers = Many(100000, zt::Keys().Expand("alice {alice}\n")) + zt::Keys().Expand("bob {bob}\n");
  const Verified v = VerifyManifest(kManifest, std::vector<std::string>(200, sig), signers, 1);
  EXPECT_EQ(v.status, ZARVOK_OK);
  EXPECT_EQ(v.nValid, 1u);
  EXPECT_EQ(v.vecResults[0].signers_line, 100001u);
  EXPECT_EQ(v.vecResults[199].verdict, ZARVOK_SIGNATURE_DUPLICATE);
}

TEST(VerifyManifest, RefusesBadArguments) {
  zarvok_error error;
  size_t n = 7;
  EXPECT_EQ(zarvok_verify_manifest(nullptr, nullptr, &n, &error), ZARVOK_E_BAD_ARGUMENT);
  zarvok_signature_request request{};
  request.struct_size = sizeof request - 1;
  EXPECT_EQ(zarvok_verify_manifest(&request, nullptr, &n, &error), ZARVOK_E_BAD_ARGUMENT);
  request.struct_size = sizeof request;
  request.sig_namespace = "";
  EXPECT_EQ(zarvok_verify_manifest(&request, nullptr, &n, &error), ZARVOK_E_BAD_ARGUMENT);
  request.sig_namespace = nullptr;
  request.signature_count = 1;
  EXPECT_EQ(zarvok_verify_manifest(&request, nullptr, &n, &error), ZARVOK_E_BAD_ARGUMENT);
  EXPECT_EQ(n, 7u);
  // No signature at all: nothing valid, as many as required missing.
  request.signature_count = 0;
  EXPECT_EQ(zarvok_verify_manifest(&request, nullptr, &n, &error), ZARVOK_E_NOT_SIGNED);
  EXPECT_EQ(n, 0u);
  EXPECT_STREQ(zarvok_status_name(ZARVOK_E_NOT_SIGNED), "not_signed");
  EXPECT_STREQ(zarvok_signature_verdict_name(zarvok_signature_verdict(9)), "unknown");
}

// Times as ssh-keygen reads them; local time is the process's zone.
TEST(SshTime, ReadsAsSshKeygen) {
  int64_t t = 0;
  EXPECT_TRUE(zarvok::ParseSshTime("20200101Z", t));
  EXPECT_EQ(t, 1577836800);
  EXPECT_TRUE(zarvok::ParseSshTime("202001010102utc", t));
  EXPECT_EQ(t, 1577836800 + 3720);
  EXPECT_TRUE(zarvok::ParseSshTime("20200101010203z", t));
  EXPECT_EQ(t, 1577836800 + 3723);
  EXPECT_TRUE(zarvok::ParseSshTime("20200230Z", t));  // rolls over, as strptime and timegm do
  EXPECT_EQ(t, 1577836800 + 60 * 86400);
  for (const char* bad : {"", "Z", "2020010", "2020010100", "20201301Z", "19700101Z", "2020-1-01", "20200101 "})
    EXPECT_FALSE(zarvok::ParseSshTime(bad, t)) << bad;
}

TEST(PatternList, MatchesAsOpenSsh) {
  EXPECT_EQ(zarvok::MatchPatternList("zarvok", "zarvok"), 1);
  EXPECT_EQ(zarvok::MatchPatternList("zarvok", "git,z?rv*"), 1);
  EXPECT_EQ(zarvok::MatchPatternList("zarvok", "*,!zarvok"), -1);
  EXPECT_EQ(zarvok::MatchPatternList("zarvok", ""), 0);
  EXPECT_EQ(zarvok::MatchPatternList("zarvok", "zarvo"), 0);
  EXPECT_EQ(zarvok::MatchPatternList("zarvok", "*k*k"), 0);
  // Many stars against a long text stay a short computation.
  EXPECT_EQ(zarvok::MatchPatternList(std::string(5000, 'a'), std::string(500, '*') + "b"), 0);
}

}  // namespace
