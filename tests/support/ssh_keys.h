// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// OpenSSH's ssh-keygen as the signatures' oracle: keys made by it when a
// test first needs them, files signed by it, and its own verdict on them.
#pragma once

#include <map>
#include <string>

#include "test_support.h"

namespace zt {

/// Where ssh-keygen is (package openssh-client).
extern const char* const kSshKeygen;

/// The keys of one test program, made on first use in a directory removed
/// when it ends: "carol" is ECDSA P-256, "grace" ECDSA P-384, "dave" RSA
/// 2048, "frank" RSA 1024 (the least ssh-keygen makes), any other name
/// Ed25519.
class SshKeys {
 public:
  /// Why there can be no keys ("" when ssh-keygen is there).
  static std::string Missing();
  /// name's public key as a signers line takes it: "type base64".
  const std::string& Public(const std::string& name);
  /// name's key's fingerprint, as ssh-keygen -l prints it ("SHA256:...").
  const std::string& Fingerprint(const std::string& name);
  /// `ssh-keygen -Y sign -n ns -f name's key` of file: the signature's bytes.
  std::string Sign(const std::string& name, const std::string& ns, const std::string& file,
                   const std::string& hashalg = "sha512");
  /// text with each "{name}" replaced by name's public key.
  std::string Expand(std::string text);

 private:
  TempDir dir_;
  std::map<std::string, std::string> public_, fingerprint_;
};

/// The program's keys.
SshKeys& Keys();

/// Whether `ssh-keygen -Y verify -f signers -I principal -n ns -s sig` takes
/// the signature of the file at manifest.
bool SshKeygenVerifies(const std::string& signers, const std::string& principal, const std::string& sig,
                       const std::string& manifest, const std::string& ns = "zarvok");

}  // namespace zt
