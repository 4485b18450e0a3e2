// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A release's signed manifest, run as child processes with real OpenSSH
// signatures: zarvok-info --verify --manifest --signature --signers
// --require against ssh-keygen -Y verify on each signature, the lines and
// the status of each verdict, --extract of a signed manifest's item, the
// JSON of both outcomes, and command lines and signers files refused.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "case_label.h"
#include "json_oracle.h"
#include "ssh_keys.h"
#include "test_support.h"

namespace {

using zt::operator<<;  // case rows print as their label

constexpr int kOk = 0, kDamaged = 1, kUsage = 2, kNotSigned = 7;

// The bundled example packed, its manifest written by --sha256sums, and
// signers: alice (Ed25519), carol (ECDSA), dave (RSA); old's key expired,
// new's not valid yet; eve is listed nowhere.
class InfoSignatures : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!zt::SshKeys::Missing().empty()) GTEST_SKIP() << zt::SshKeys::Missing();
    ASSERT_EQ(zt::Zarvok({"-pack", std::string(ZARVOK_EXAMPLES) + "/firmware", dir_ / "update.img"}).status, 0);
    ASSERT_EQ(Info({"--verify", "--sha256sums", "SHA256SUMS", "update.img"}).status, kOk);
    zt::WriteFile(dir_ / "allowed_signers", zt::Keys().Expand("alice@example.com {alice}\n"
                                                              "# the release team\n"
                                                              "carol@example.com,qa@example.com {carol}\n"
                                                              "dave@example.com {dave} laptop\n"
                                                              "old@example.com valid-before=\"20200101\" {old}\n"
                                                              "new@example.com valid-after=\"29991231\" {new}\n"
                                                              "ci@example.com namespaces=\"file\" {ci}\n"));
  }
  zt::RunResult Info(const std::vector<std::string>& args) {
    return zt::ZarvokInfo(args, zt::RunOptions{dir_.path(), nullptr});
  }
  // name's signature (namespace ns) of the manifest, saved as file.
  void Sign(const std::string& name, const std::string& file, const std::string& ns = "zarvok") {
    zt::WriteFile(dir_ / file, zt::Keys().Sign(name, ns, dir_ / "SHA256SUMS"));
  }
  // "{fp:name}" in text stands for name's fingerprint.
  static std::string Fingerprints(std::string text) {
    for (size_t at; (at = text.find("{fp:")) != std::string::npos;) {
      const size_t end = text.find('}', at);
      text.replace(at, end - at + 1, zt::Keys().Fingerprint(text.substr(at + 4, end - at - 4)));
    }
    return text;
  }
  zt::TempDir dir_;
};

struct SignedCase {
  const char* label;
  // The signature files, each "name:file" (name's signature in the
  // namespace zarvok), "name@ns:file", or "!what:file" for a file made
  // by hand: "!truncated" (a good one cut short), "!tampered" (signed
  // before one byte of the manifest changed).
  std::vector<std::string> signatures;
  unsigned require;
  int status;
  std::string out;  // every line before the image's own, "{fp:name}" for fingerprints
};

class SignedManifest : public InfoSignatures, public ::testing::WithParamInterface<SignedCase> {};

// Each signature counts as ssh-keygen -Y verify says it should, the lines
// say who signed or why not, and the status is 0 only when --require holds
// and the image matches; an unsigned manifest is not held against the image.
TEST_P(SignedManifest, CountsAsSshKeygenVerifiesAndGatesTheImage) {
  const SignedCase& row = GetParam();
  std::vector<std::string> args = {"--verify", "--manifest", "SHA256SUMS", "--signers", "allowed_signers"};
  std::vector<std::pair<std::string, std::string>> files;  // each file and its signer's principal
  for (const std::string& sig : row.signatures) {
    const std::string who = sig.substr(0, sig.find(':')), file = sig.substr(sig.find(':') + 1);
    if (who == "!truncated") {
      Sign("alice", file);
      const std::string bytes = zt::ReadFile(dir_ / file);
      zt::WriteFile(dir_ / file, bytes.substr(0, bytes.size() / 2));
    } else if (who == "!tampered") {
      const std::string manifest = zt::ReadFile(dir_ / "SHA256SUMS");
      Sign("alice", file);
      zt::WriteFile(dir_ / "SHA256SUMS", manifest.substr(0, manifest.size() - 2) + "x\n");
    } else {
      const size_t at = who.find('@');
      Sign(who.substr(0, at), file, at == std::string::npos ? "zarvok" : who.substr(at + 1));
    }
    args.insert(args.end(), {"--signature", file});
    files.emplace_back(file, (who[0] == '!' ? "alice" : who.substr(0, who.find('@'))) + "@example.com");
  }
  if (row.require) args.insert(args.end(), {"--require", std::to_string(row.require)});
  args.push_back("update.img");
  const zt::RunResult r = Info(args);
  EXPECT_EQ(r.status, row.status) << r.err;
  const std::string expected = Fingerprints(row.out);
  EXPECT_EQ(r.out.substr(0, expected.size()), expected) << r.out;
  if (row.status == kNotSigned) {
    EXPECT_EQ(r.out, expected) << "an unsigned manifest is not held against the image";
  } else if (row.status == kOk) {
    EXPECT_NE(r.out.find("\nupdate.img: OK, matches SHA256SUMS (the image's line)\n"), std::string::npos) << r.out;
  }
  EXPECT_EQ(r.err, row.status == kDamaged ? r.err : "");
  // ssh-keygen's own verdict on each file, for its signer: good exactly
  // where ours is (a second signature by one key is good, and counted once).
  for (const auto& [file, principal] : files) {
    const bool bGood = r.out.find("signature " + file + ": good") != std::string::npos ||
                       r.out.find("signature " + file + ": not counted again") != std::string::npos;
    EXPECT_EQ(zt::SshKeygenVerifies(dir_ / "allowed_signers", principal, dir_ / file, dir_ / "SHA256SUMS"), bGood)
        << file;
  }
}

const SignedCase kSignedCases[] = {
    {"GoodEd25519", {"alice:a.sig"}, 0, kOk,
     "SHA256SUMS: signature a.sig: good, by alice@example.com with ED25519 key {fp:alice}\n"
     "SHA256SUMS: signed as required: 1 valid signature by distinct keys, 1 required\n"
     "update.img: OK, 6 items, CRC 0xDBF90EFF\n"},
    {"GoodEcdsaOfTwoPrincipals", {"carol:c.sig"}, 1, kOk,
     "SHA256SUMS: signature c.sig: good, by carol@example.com,qa@example.com with ECDSA key {fp:carol}\n"
     "SHA256SUMS: signed as required: 1 valid signature by distinct keys, 1 required\n"},
    {"GoodRsa", {"dave:d.sig"}, 1, kOk,
     "SHA256SUMS: signature d.sig: good, by dave@example.com with RSA key {fp:dave}\n"
     "SHA256SUMS: signed as required: 1 valid signature by distinct keys, 1 required\n"},
    {"TwoDistinctKeysOfTwoRequired", {"alice:a.sig", "dave:d.sig"}, 2, kOk,
     "SHA256SUMS: signature a.sig: good, by alice@example.com with ED25519 key {fp:alice}\n"
     "SHA256SUMS: signature d.sig: good, by dave@example.com with RSA key {fp:dave}\n"
     "SHA256SUMS: signed as required: 2 valid signatures by distinct keys, 2 required\n"},
    {"OneKeyTwiceCountsOnce", {"alice:a.sig", "alice:a2.sig"}, 2, kNotSigned,
     "SHA256SUMS: signature a.sig: good, by alice@example.com with ED25519 key {fp:alice}\n"
     "SHA256SUMS: signature a2.sig: not counted again: by the ED25519 key {fp:alice} of alice@example.com, "
     "already counted\n"
     "SHA256SUMS: NOT signed as required: 1 valid signature by distinct keys, 2 required\n"},
    {"WrongNamespace", {"alice@file:a.sig"}, 0, kNotSigned,
     "SHA256SUMS: signature a.sig: not counted: made for another namespace than \"zarvok\"\n"
     "SHA256SUMS: NOT signed as required: 0 valid signatures by distinct keys, 1 required\n"},
    {"KeyNotListed", {"eve:e.sig"}, 0, kNotSigned,
     "SHA256SUMS: signature e.sig: not counted: its ED25519 key {fp:eve} is not in allowed_signers\n"
     "SHA256SUMS: NOT signed as required: 0 valid signatures by distinct keys, 1 required\n"},
    {"KeyListedForOtherNamespaces", {"ci:ci.sig"}, 0, kNotSigned,
     "SHA256SUMS: signature ci.sig: not counted: its ED25519 key {fp:ci} is listed for other namespaces only "
     "(allowed_signers:7)\n"
     "SHA256SUMS: NOT signed as required: 0 valid signatures by distinct keys, 1 required\n"},
    {"Expired", {"old:o.sig"}, 0, kNotSigned,
     "SHA256SUMS: signature o.sig: not counted: the ED25519 key {fp:old} of old@example.com has expired "
     "(allowed_signers:5)\n"
     "SHA256SUMS: NOT signed as required: 0 valid signatures by distinct keys, 1 required\n"},
    {"NotYetValid", {"new:n.sig"}, 0, kNotSigned,
     "SHA256SUMS: signature n.sig: not counted: the ED25519 key {fp:new} of new@example.com is not valid yet "
     "(allowed_signers:6)\n"
     "SHA256SUMS: NOT signed as required: 0 valid signatures by distinct keys, 1 required\n"},
    {"TamperedManifest", {"!tampered:t.sig"}, 0, kNotSigned,
     "SHA256SUMS: signature t.sig: not counted: does not verify: the manifest or the signature was changed\n"
     "SHA256SUMS: NOT signed as required: 0 valid signatures by distinct keys, 1 required\n"},
    {"TruncatedSignature", {"!truncated:cut.sig"}, 0, kNotSigned,
     "SHA256SUMS: signature cut.sig: not counted: not an OpenSSH signature, or a damaged one\n"
     "SHA256SUMS: NOT signed as required: 0 valid signatures by distinct keys, 1 required\n"},
    {"OneGoodOneBadOfOneRequired", {"eve:e.sig", "alice:a.sig"}, 1, kOk,
     "SHA256SUMS: signature e.sig: not counted: its ED25519 key {fp:eve} is not in allowed_signers\n"
     "SHA256SUMS: signature a.sig: good, by alice@example.com with ED25519 key {fp:alice}\n"
     "SHA256SUMS: signed as required: 1 valid signature by distinct keys, 1 required\n"},
};

INSTANTIATE_TEST_SUITE_P(Verdicts, SignedManifest, ::testing::ValuesIn(kSignedCases), zt::ByLabel());

// A signed manifest still has to match the image: a damaged item is the
// image's fault (1), after the signature lines.
TEST_F(InfoSignatures, SignedManifestOfAnotherImageIsDamage) {
  Sign("alice", "a.sig");
  // One byte of rootfs changed: its line no longer holds.
  std::string bytes = zt::ReadFile(dir_ / "update.img");
  zt::RunResult r = Info({"--verify", "--manifest", "SHA256SUMS", "--signature", "a.sig", "--signers",
                          "allowed_signers", "--no-verify", "update.img"});
  ASSERT_EQ(r.status, kOk) << r.err;
  bytes[0x4800 + 10] ^= 1;  // rootfs's data, as the example packs it
  zt::WriteFile(dir_ / "update.img", bytes);
  r = Info({"--verify", "--manifest", "SHA256SUMS", "--signature", "a.sig", "--signers", "allowed_signers",
            "--no-verify", "update.img"});
  EXPECT_EQ(r.status, kDamaged);
  EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1),
            Fingerprints("SHA256SUMS: signature a.sig: good, by alice@example.com with ED25519 key {fp:alice}\n"));
  EXPECT_NE(r.out.find("Image/rootfs.img: damaged\n"), std::string::npos) << r.out;
}

// --extract of a signed manifest's item: written when signed as required,
// nothing at the output when not.
TEST_F(InfoSignatures, ExtractTakesOnlyASignedManifest) {
  Sign("alice", "a.sig");
  Sign("eve", "e.sig");
  zt::RunResult r = Info({"--extract", "rootfs", "-o", "rootfs.img", "--manifest", "SHA256SUMS", "--signature",
                          "a.sig", "--signers", "allowed_signers", "update.img"});
  EXPECT_EQ(r.status, kOk) << r.err;
  EXPECT_EQ(zt::ReadFile(dir_ / "rootfs.img"),
            zt::ReadFile(std::string(ZARVOK_EXAMPLES) + "/firmware/Image/rootfs.img"));
  r = Info({"--extract", "boot", "-o", "boot.img", "--manifest", "SHA256SUMS", "--signature", "e.sig", "--signers",
            "allowed_signers", "update.img"});
  EXPECT_EQ(r.status, kNotSigned);
  EXPECT_FALSE(zt::Exists(dir_ / "boot.img"));
  EXPECT_EQ(r.err, "");
}

// The signatures in JSON: in the image's manifest section when signed as
// required, as the run's one document when not.
TEST_F(InfoSignatures, JsonGivesEachSignaturesVerdict) {
  Sign("alice", "a.sig");
  Sign("eve", "e.sig");
  const std::string alice = "{\"file\": \"a.sig\", \"file_hex\": null, \"verdict\": \"valid\", \"key_type\": "
                            "\"ssh-ed25519\", \"fingerprint\": \"{fp:alice}\", \"signers_line\": 1, \"principals\": "
                            "\"alice@example.com\", \"principals_hex\": null}";
  const std::string eve = "{\"file\": \"e.sig\", \"file_hex\": null, \"verdict\": \"unknown_key\", \"key_type\": "
                          "\"ssh-ed25519\", \"fingerprint\": \"{fp:eve}\", \"signers_line\": null, \"principals\": "
                          "null, \"principals_hex\": null}";
  zt::RunResult r = Info({"--verify", "--json", "--manifest", "SHA256SUMS", "--signature", "a.sig", "--signature",
                          "e.sig", "--signers", "allowed_signers", "update.img"});
  EXPECT_EQ(r.status, kOk) << r.err;
  std::string error;
  const zt::Json signedDoc = zt::ParseJson(r.out, &error);
  EXPECT_EQ(error, "");
  EXPECT_NE(r.out.find(Fingerprints("\"signatures\": {\"ok\": true, \"required\": 1, \"valid\": 1, \"signers\": "
                                    "\"allowed_signers\", \"signers_hex\": null, \"files\": [" +
                                    alice + ", " + eve + "]}")),
            std::string::npos)
      << r.out;
  r = Info({"--verify", "--json", "--manifest", "SHA256SUMS", "--signature", "e.sig", "--signers", "allowed_signers",
            "--require", "1", "update.img"});
  EXPECT_EQ(r.status, kNotSigned);
  EXPECT_EQ(r.out, Fingerprints("{\n  \"schema_version\": 2,\n  \"manifest\": \"SHA256SUMS\",\n  \"manifest_hex\": "
                                "null,\n  \"ok\": false,\n  \"signatures\": {\"ok\": false, \"required\": 1, "
                                "\"valid\": 0, \"signers\": \"allowed_signers\", \"signers_hex\": null, \"files\": [" +
                                eve + "]}\n}\n"));
  zt::ParseJson(r.out, &error);
  EXPECT_EQ(error, "");
}

struct RefusedCase {
  const char* label;
  std::vector<std::string> args;  // before the image
  const char* signers;            // the signers file's content, "{alice}" for alice's key
  std::string err;                // after "zarvok-info: "
};

class SignaturesRefused : public InfoSignatures, public ::testing::WithParamInterface<RefusedCase> {};

// Command lines that cannot ask for signatures, and files that cannot be
// used, stop before any verdict (2).
TEST_P(SignaturesRefused, BeforeAnyVerdict) {
  Sign("alice", "a.sig");
  if (*GetParam().signers) zt::WriteFile(dir_ / "bad_signers", zt::Keys().Expand(GetParam().signers));
  std::vector<std::string> args = {"--verify"};
  args.insert(args.end(), GetParam().args.begin(), GetParam().args.end());
  args.push_back("update.img");
  const zt::RunResult r = Info(args);
  EXPECT_EQ(r.status, kUsage);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.substr(0, r.err.find('\n')), "zarvok-info: " + GetParam().err);
}

const RefusedCase kRefusedCases[] = {
    {"NoManifest", {"--signature", "a.sig", "--signers", "allowed_signers"}, "",
     "--signature needs --manifest FILE, the file signed"},
    {"NoSigners", {"--manifest", "SHA256SUMS", "--signature", "a.sig"}, "",
     "--signature needs --signers FILE, the allowed signers (OpenSSH's allowed_signers format)"},
    {"SignersAlone", {"--manifest", "SHA256SUMS", "--signers", "allowed_signers"}, "", "--signers needs --signature FILE"},
    {"RequireZero", {"--manifest", "SHA256SUMS", "--signature", "a.sig", "--require", "0"}, "",
     "--require takes a number of signatures from 1 to 1000, not '0'"},
    {"MissingSignature", {"--manifest", "SHA256SUMS", "--signature", "no.sig", "--signers", "allowed_signers"}, "",
     "no.sig: cannot open the signature: No such file or directory"},
    {"SignersIsADirectory", {"--manifest", "SHA256SUMS", "--signature", "a.sig", "--signers", "."}, "",
     ".: the signers file is not a regular file or a pipe"},
    {"CertAuthority", {"--manifest", "SHA256SUMS", "--signature", "a.sig", "--signers", "bad_signers"},
     "alice@example.com {alice}\n*@example.com cert-authority {alice}\n",
     "bad_signers:2: cert-authority is not supported: list each signer's own key"},
    {"MalformedLine", {"--manifest", "SHA256SUMS", "--signature", "a.sig", "--signers", "bad_signers"},
     "alice@example.com ssh-ed25519 not-base64!\n", "bad_signers:1: not an allowed signers line (principals [options] "
                                                    "keytype base64-key)"},
};

INSTANTIATE_TEST_SUITE_P(Refused, SignaturesRefused, ::testing::ValuesIn(kRefusedCases), zt::ByLabel());

}  // namespace
