// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "ssh_keys.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace zt {

const char* const kSshKeygen = "/usr/bin/ssh-keygen";

namespace {

// The first n words of line, as one string.
std::string FirstWords(const std::string& line, int n) {
  size_t at = 0;
  for (int i = 0; i < n && at != std::string::npos; ++i) at = line.find(' ', at + (i ? 1 : 0));
  return line.substr(0, at);
}

}  // namespace

std::string SshKeys::Missing() {
  return access(kSshKeygen, X_OK) == 0 ? "" : "ssh-keygen (package openssh-client) is missing";
}

const std::string& SshKeys::Public(const std::string& name) {
  auto found = public_.find(name);
  if (found != public_.end()) return found->second;
  const char* type = name == "carol" || name == "grace" ? "ecdsa"
                     : name == "dave" || name == "frank" ? "rsa"
                                                         : "ed25519";
  const char* bits = name == "dave" ? "2048" : name == "frank" ? "1024" : name == "grace" ? "384" : "256";
  const std::string key = dir_ / name;
  const RunResult made = Run(kSshKeygen, {"-q", "-t", type, "-b", bits, "-N", "", "-C", name, "-f", key});
  EXPECT_EQ(made.status, 0) << made.err;
  const RunResult listed = Run(kSshKeygen, {"-l", "-f", key + ".pub"});
  fingerprint_[name] = FirstWords(listed.out, 2).substr(FirstWords(listed.out, 1).size() + 1);
  return public_[name] = FirstWords(ReadFile(key + ".pub"), 2);
}

const std::string& SshKeys::Fingerprint(const std::string& name) {
  Public(name);
  return fingerprint_[name];
}

std::string SshKeys::Sign(const std::string& name, const std::string& ns, const std::string& file,
                          const std::string& hashalg) {
  Public(name);
  const RunResult signed_ =
      Run(kSshKeygen, {"-Y", "sign", "-n", ns, "-O", "hashalg=" + hashalg, "-f", dir_ / name, file});
  EXPECT_EQ(signed_.status, 0) << signed_.err;
  const std::string sig = ReadFile(file + ".sig");
  unlink((file + ".sig").c_str());
  return sig;
}

std::string SshKeys::Expand(std::string text) {
  for (size_t open; (open = text.find('{')) != std::string::npos;) {
    const size_t close = text.find('}', open);
    if (close == std::string::npos) break;
    text.replace(open, close - open + 1, Public(text.substr(open + 1, close - open - 1)));
  }
  return text;
}

SshKeys& Keys() {
  static SshKeys keys;
  return keys;
}

bool SshKeygenVerifies(const std::string& signers, const std::string& principal, const std::string& sig,
                       const std::string& manifest, const std::string& ns) {
  RunOptions options;
  options.in_child = [&manifest] {
    const int fd = open(manifest.c_str(), O_RDONLY);
    if (fd < 0 || dup2(fd, 0) < 0) _exit(99);
  };
  const RunResult verified =
      Run(kSshKeygen, {"-Y", "verify", "-f", signers, "-I", principal, "-n", ns, "-s", sig}, options);
  EXPECT_TRUE(verified.status == 0 || verified.status == 255) << verified.err;
  return verified.status == 0;
}

}  // namespace zt
