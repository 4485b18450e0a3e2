// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Verification, table loading and extraction of arbitrary image bytes into a
// fresh directory. Nothing may appear outside that directory, and inside it
// only regular files and the "Image" subdirectory. The one-read unpack of
// -unpack leaves the same files as a verified open and zarvok_unpack, and
// nothing at all for an image that fails its verification.
//
// The first input byte picks the form: odd means "the rest is an image body",
// and the harness appends its correct CRC so that the fuzzer reaches the
// table and extraction code at once; even means "the rest is the whole file",
// which keeps the verification itself under test.
#include "fuzz_support.h"
#include <zarvok/zarvok.h>

#include <map>
#include <string>
#include <vector>


namespace {

void CheckOnlyFiles(const std::string& dir, bool allowImageDir, uint64_t maxSize) {
  for (const std::string& name : fz::ListDir(dir)) {
    struct stat st;
    std::string path = dir + "/" + name;
    fz::Check(lstat(path.c_str(), &st) == 0, "listed entry vanished");
    if (S_ISDIR(st.st_mode)) {
      fz::Check(allowImageDir && name == "Image", "unexpected directory in the destination");
      CheckOnlyFiles(path, false, maxSize);
      continue;
    }
    fz::Check(S_ISREG(st.st_mode), "destination holds something other than a file");
    fz::Check(uint64_t(st.st_size) <= maxSize, "extracted file larger than the image");
  }
}

// Every file under dir by its relative path, with its bytes.
void Tree(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& files) {
  for (const std::string& name : fz::ListDir(dir + rel)) {
    struct stat st;
    const std::string path = rel + "/" + name;
    fz::Check(lstat((dir + path).c_str(), &st) == 0, "listed entry vanished");
    if (S_ISDIR(st.st_mode))
      Tree(dir, path, files);
    else
      files[path] = fz::ReadBytes(dir + path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string root = fz::Scratch();
  const std::string image = root + "/in.img";
  const std::string out = root + "/out";
  const std::vector<uint8_t> bytes = fz::WriteImageInput(image, data, size);

  const std::string once = root + "/once";
  zarvok_image* opened = nullptr;
  const bool bVerified = zarvok_open(image.c_str(), 0, &opened, nullptr) == ZARVOK_OK;
  zarvok_status status = ZARVOK_E_INTERNAL;
  if (bVerified) {
    zarvok_error error;
    status = zarvok_unpack(opened, out.c_str(), nullptr, nullptr, &error);
    zarvok_close(opened);
    fz::Check(status == ZARVOK_OK || status == ZARVOK_E_OPEN || status == ZARVOK_E_READ ||
                  status == ZARVOK_E_WRITE || status == ZARVOK_E_UNSAFE_NAME || status == ZARVOK_E_SAME_FILE ||
                  status == ZARVOK_E_UNSAFE_OUTPUT,
              "status out of range");
  }
  zarvok_error error;
  const zarvok_status statusOnce =
      zarvok_unpack_path(image.c_str(), once.c_str(), nullptr, nullptr, nullptr, nullptr, &error);
  if (!bVerified) {
    fz::Check(statusOnce != ZARVOK_OK, "an image that fails its verification was unpacked");
    fz::Check(fz::ListDir(root) == std::vector<std::string>{"in.img"}, "a failed one-read unpack left something");
  } else if (status == ZARVOK_OK && statusOnce == ZARVOK_OK) {
    std::map<std::string, std::string> copied, read;
    Tree(out, "", copied);
    Tree(once, "", read);
    fz::Check(copied == read, "the one-read unpack left other files than the verified copy");
  }

  std::vector<std::string> top = fz::ListDir(root);
  for (const std::string& name : top)
    fz::Check(name == "in.img" || name == "out" || name == "once", "file created outside the destination");
  CheckOnlyFiles(out, true, bytes.size());
  CheckOnlyFiles(once, true, bytes.size());
  fz::RemoveTree(out);
  fz::RemoveTree(once);
  return 0;
}
