// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Round trip: a source directory (package list, parameter file, item files)
// made from the input is packed and unpacked again. Either pack refuses with
// a non-zero status, or unpack succeeds and the destination holds exactly the
// files the format promises, byte for byte:
//  - an item whose file text matches an earlier one (ASCII case ignored)
//    shares that item's content and its stored text when both are one file
//    (the same text) or its own file is missing; texts that differ in case
//    and both exist are two files, stored apart;
//  - the item named "parameter" (any case) is stored in its container and
//    extracted without the 8 bytes in front and the 4 behind;
//  - only the last component of a stored text names the output, under
//    "Image/" when the text has a directory part; a later item wins.
// Whatever the outcome, the directory's own list is as it was (a named list
// is read where it is) and nothing but the image is left beside it.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/stat.h>

#include <map>

#include "fuzz_support.h"
#include <zarvok/zarvok.h>

#include "lib/crc/crc.h"
#include "lib/image_format.h"
#include "lib/param_container.h"

using namespace zarvok;

namespace {

std::string Container(const std::string& param) {
  std::string c(8, '\0');
  PutLE32(reinterpret_cast<uint8_t*>(&c[0]), kParamContainerTag);
  PutLE32(reinterpret_cast<uint8_t*>(&c[4]), uint_32(param.size()));
  c += param;
  uint8_t crc[4];
  PutLE32(crc, CRC_32(reinterpret_cast<const uint8_t*>(param.data()), uint_32(param.size())));
  c.append(reinterpret_cast<char*>(crc), 4);
  return c;
}

// A short text over the given characters.
std::string Word(FuzzedDataProvider& in, const char* alphabet, size_t maxLen) {
  size_t n = in.ConsumeIntegralInRange<size_t>(1, maxLen);
  size_t k = strlen(alphabet);
  std::string s;
  for (size_t i = 0; i < n; ++i) s += alphabet[in.ConsumeIntegralInRange<size_t>(0, k - 1)];
  return s;
}

std::string FileText(FuzzedDataProvider& in) {
  std::string base = Word(in, "abAB.x_-H", 6);
  switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0: return "d/" + base;
    case 1: return "D\\" + base;  // one file whose name holds a backslash
    default: return base;
  }
}

std::string ItemName(FuzzedDataProvider& in) {
  static const char* const kNames[] = {"parameter", "PARAMETER", "boot", "Boot", "kernel", "rootfs"};
  if (in.ConsumeBool()) return kNames[in.ConsumeIntegralInRange<size_t>(0, 5)];
  return Word(in, "abcpAZ09_.-", 31);
}

std::string ParamText(FuzzedDataProvider& in) {
  std::string t = "FIRMWARE_VER:" + std::to_string(in.ConsumeIntegralInRange(0, 9)) + "." +
                  std::to_string(in.ConsumeIntegralInRange(0, 9)) + ".1\nMACHINE_MODEL:" + Word(in, "MXZ -", 40) +
                  "\nmtdparts=flash:";
  int parts = in.ConsumeIntegralInRange(0, 4);
  uint_32 at = 0x2000;
  for (int p = 0; p < parts; ++p) {
    uint_32 len = in.ConsumeIntegralInRange<uint_32>(1, 0x4000);
    char entry[80];
    snprintf(entry, sizeof entry, "0x%x@0x%x(%s),", len, at, in.ConsumeBool() ? "boot" : "kernel");
    t += entry;
    at += len;
  }
  t += "\n";
  if (in.ConsumeBool()) t += in.ConsumeRandomLengthString(64);  // may break it: then pack refuses
  return t;
}

void MakeDir(const std::string& path) { fz::Check(mkdir(path.c_str(), 0755) == 0 || errno == EEXIST, "mkdir"); }

// Files under dir (recursing into subdirectories), relative path -> content.
void Collect(const std::string& dir, const std::string& rel, std::map<std::string, std::string>& files) {
  for (const std::string& name : fz::ListDir(dir)) {
    std::string path = dir + "/" + name;
    struct stat st;
    fz::Check(lstat(path.c_str(), &st) == 0, "entry vanished");
    if (S_ISDIR(st.st_mode))
      Collect(path, rel + name + "/", files);
    else
      files[rel + name] = fz::ReadBytes(path);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const std::string root = fz::Scratch();
  const std::string src = root + "/src", image = root + "/out.img", dest = root + "/dest",
                    userList = root + "/list";
  fz::RemoveTree(src);
  fz::RemoveTree(dest);
  unlink(image.c_str());
  MakeDir(src);
  MakeDir(src + "/d");

  const bool bNamedList = in.ConsumeBool();
  // The files: the first is the parameter file; the others get fuzzed bytes.
  std::vector<std::string> pool;
  size_t nFiles = in.ConsumeIntegralInRange<size_t>(1, 6);
  for (size_t f = 0; f < nFiles; ++f) {
    std::string text = FileText(in);
    std::string onDisk = src + "/" + text;
    if (f == 0) {
      std::string param = ParamText(in);
      fz::TryWriteBytes(onDisk, reinterpret_cast<const uint8_t*>(param.data()), param.size());
    } else if (in.ConsumeIntegralInRange(0, 15) != 0) {  // now and then a missing file
      std::string content = in.ConsumeRandomLengthString(5000);
      fz::TryWriteBytes(onDisk, reinterpret_cast<const uint8_t*>(content.data()), content.size());
    }
    pool.push_back(text);
  }
  size_t nItems = in.ConsumeIntegralInRange<size_t>(1, 20);
  std::string list;
  std::vector<std::pair<std::string, std::string>> items;  // name, file text
  for (size_t i = 0; i < nItems; ++i) {
    std::string name = i == 0 && in.ConsumeIntegralInRange(0, 7) != 0 ? "parameter" : ItemName(in);
    std::string file = pool[in.ConsumeIntegralInRange<size_t>(0, pool.size() - 1)];
    if (i == 0) file = pool[0];
    items.emplace_back(name, file);
    list += name + (in.ConsumeBool() ? "\t" : "  ") + file + "\n";
  }
  const std::string dirList = "# the directory's own list\n";
  if (bNamedList) {
    fz::WriteBytes(userList, reinterpret_cast<const uint8_t*>(list.data()), list.size());
    fz::WriteBytes(src + "/package-file", reinterpret_cast<const uint8_t*>(dirList.data()), dirList.size());
  } else {
    fz::WriteBytes(src + "/package-file", reinterpret_cast<const uint8_t*>(list.data()), list.size());
  }

  // What each file holds before packing.
  std::map<std::string, std::string> disk;
  std::map<std::string, bool> readable;
  for (const std::string& text : pool) {
    bool ok = false;
    disk[text] = fz::ReadBytes(src + "/" + text, &ok);
    readable[text] = ok;
  }

  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = src.c_str();
  request.image_path = image.c_str();
  request.list_path = bNamedList ? userList.c_str() : nullptr;
  const zarvok_status packed = zarvok_pack(&request, nullptr, nullptr, nullptr);

  if (bNamedList) {
    bool ok = false;
    fz::Check(fz::ReadBytes(src + "/package-file", &ok) == dirList && ok, "directory's package-file changed");
  }
  for (const std::string& name : fz::ListDir(root))
    fz::Check(name.rfind(".out.img.", 0) != 0, "a new image file left behind");
  if (packed != ZARVOK_OK) return 0;

  // The outputs the format promises.
  std::map<std::string, std::string> expected;
  std::vector<std::string> stored(items.size()), content(items.size());
  for (size_t i = 0; i < items.size(); ++i) {
    const std::string& file = items[i].second;
    // The first item of the same file: the same text, or, for a missing
    // file, the same text ignoring case.
    size_t j = 0;
    while (!(items[j].second == file ||
             (!readable[file] && EqualsNoCase(items[j].second.c_str(), file.c_str()))))
      ++j;
    // A shared item's own file is never opened: it may even be missing.
    if (j == i) fz::Check(readable[file], "packed an item whose file could not be read");
    stored[i] = items[j].second;
    if (j < i)
      content[i] = content[j];
    else
      content[i] = EqualsNoCase(items[i].first.c_str(), "parameter") ? Container(disk[file]) : disk[file];
    if (content[i].empty()) continue;
    std::string out = content[i];
    if (EqualsNoCase(items[i].first.c_str(), "parameter")) out = out.size() > 12 ? out.substr(8, out.size() - 12) : "";
    std::string name = stored[i];
    for (char& c : name)
      if (c == '\\') c = '/';
    size_t slash = name.rfind('/');
    expected[slash == std::string::npos ? name : "Image/" + name.substr(slash + 1)] = out;
  }

  zarvok_image* opened = nullptr;
  fz::Check(zarvok_open(image.c_str(), 0, &opened, nullptr) == ZARVOK_OK, "an image that pack made does not open");
  const zarvok_status unpacked = zarvok_unpack(opened, dest.c_str(), nullptr, nullptr, nullptr);
  zarvok_close(opened);
  fz::Check(unpacked == ZARVOK_OK, "an image that pack made does not unpack");
  std::map<std::string, std::string> got;
  Collect(dest, "", got);
  fz::Check(got == expected, "unpacked files differ from the packed ones");
  return 0;
}
