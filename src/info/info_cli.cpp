// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <getopt.h>

#include <cstring>
#include <string>

#include "display_text.h"
#include "image_info.h"
#include "info_cli.h"
#include "info_extract.h"
#include "info_json.h"
#include "info_text.h"
#include "zarvok_version.h"

namespace {

const char kProgram[] = "zarvok-info";

const char kHelp[] =
    "Usage: zarvok-info [--json | --verify | --extract NAME -o FILE] IMAGE\n"
    "       zarvok-info --list-names IMAGE\n"
    "       zarvok-info --help | --version\n"
    "\n"
    "Shows what a Zarvok firmware update image holds, checks it, or writes out\n"
    "one of its items, without unpacking it.\n"
    "\n"
    "With no option, prints the header, the item table and the partition layout\n"
    "of the embedded parameter file.\n"
    "\n"
    "      --json            print the same as one JSON document\n"
    "      --verify          check the image and print one line; exit status 0\n"
    "                        when it is intact and zarvok -unpack would take it\n"
    "      --list-names      print the item names, one a line, reading only the\n"
    "                        header and the item table (no CRC check); in a\n"
    "                        name, a backslash is shown as \\\\ and a byte that is\n"
    "                        not printable text as \\xNN\n"
    "      --extract NAME    write the data of the first item named NAME (letter\n"
    "                        case ignored; the parameter item without its\n"
    "                        container) to the file given with -o\n"
    "  -o, --output FILE     where --extract writes; - is standard output\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status:\n"
    "  0  success; with --verify, the image is intact and would unpack\n"
    "  1  the image is damaged, inconsistent or not an image; with --verify,\n"
    "     also when zarvok -unpack would refuse it\n"
    "  2  usage error\n"
    "  3  the image cannot be opened or read\n"
    "  4  --extract: no item of that name\n"
    "  5  the output cannot be written, or is the image itself\n";

const char kVersion[] =
    "zarvok-info (Zarvok) " ZARVOK_VERSION "\n" ZARVOK_COPYRIGHT "\n"
    "License Apache-2.0: Apache License, Version 2.0 <https://www.apache.org/licenses/LICENSE-2.0>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

enum class Mode { kText, kJson, kVerify, kExtract, kListNames };

int UsageError(const std::string& strWhy) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, strWhy.c_str(), kProgram);
  return kInfoUsage;
}

int Fail(int status, const std::string& strWhy) {
  fprintf(stderr, "%s: %s\n", kProgram, strWhy.c_str());
  return status;
}

// --list-names: one line per item, in table order.
int ListNames(const std::string& strImage) {
  std::vector<std::string> vecNames;
  std::string strError;
  int status = LoadItemNames(strImage, vecNames, strError);
  if (status != kInfoOk) return Fail(status, strError);
  for (const std::string& strName : vecNames) printf("%s\n", NameLineText(strName).c_str());
  return kInfoOk;
}

struct Options {
  Mode mode = Mode::kText;
  const char* strModeOption = nullptr;
  std::string strImage, strItem, strOutput;
  bool bImage = false, bOutput = false;
};

// Long options without a letter of their own.
enum LongOnly { kOptJson = 256, kOptVerify, kOptListNames, kOptExtract };

const option kLongOptions[] = {
    {"json", no_argument, nullptr, kOptJson},
    {"verify", no_argument, nullptr, kOptVerify},
    {"list-names", no_argument, nullptr, kOptListNames},
    {"extract", required_argument, nullptr, kOptExtract},
    {"output", required_argument, nullptr, 'o'},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// getopt_long accepts any unambiguous beginning of a long option. One that
// stops where a word of a two-word option ends ("--list" for "--list-names")
// reads as an option of its own and is refused as unknown.
bool StopsAtAWord(const char* strTyped) {
  if (strncmp(strTyped, "--", 2) != 0) return false;
  const char* strName = strTyped + 2;
  const size_t uiLen = strcspn(strName, "=");
  for (const option& opt : kLongOptions)
    if (opt.name && strncmp(opt.name, strName, uiLen) == 0 && opt.name[uiLen] == '-') return true;
  return false;
}

}  // namespace

int InfoMain(int argc, char** argv) {
  Options opt;
  auto setMode = [&](Mode mode, const char* strOption) {
    if (opt.strModeOption && opt.mode != mode)
      return UsageError(std::string(opt.strModeOption) + " and " + strOption + " cannot be combined");
    opt.mode = mode;
    opt.strModeOption = strOption;
    return 0;
  };
  auto takeImage = [&](const char* strArg) {
    if (opt.bImage) return UsageError("only one image can be given ('" + DisplayText(strArg) + "' is extra)");
    opt.strImage = strArg;
    opt.bImage = true;
    return 0;
  };
  // getopt prints nothing ("opterr = 0"): every message is worded here.
  // Arguments are taken in their order ("-"), so that the first of two modes
  // or images is the one named in the message; a missing value is told apart
  // (":"). optind 0 starts a fresh scan.
  opterr = 0;
  optind = 0;
  for (;;) {
    const int nWord = optind > 0 ? optind : 1;  // the word getopt_long looks at next
    const int c = getopt_long(argc, argv, "-:ho:V", kLongOptions, nullptr);
    if (c == -1) break;
    const char* strTyped = nWord < argc ? argv[nWord] : "";
    if (c != 1 && c != ':' && StopsAtAWord(strTyped)) return UsageError("unknown option '" + DisplayText(strTyped) + "'");
    int status = 0;
    switch (c) {
      case 1:  // an operand
        status = takeImage(optarg);
        break;
      case 'h':
        fputs(kHelp, stdout);
        return kInfoOk;
      case 'V':
        fputs(kVersion, stdout);
        return kInfoOk;
      case kOptJson:
        status = setMode(Mode::kJson, "--json");
        break;
      case kOptVerify:
        status = setMode(Mode::kVerify, "--verify");
        break;
      case kOptListNames:
        status = setMode(Mode::kListNames, "--list-names");
        break;
      case kOptExtract:
        status = setMode(Mode::kExtract, "--extract");
        opt.strItem = optarg;
        break;
      case 'o':
        opt.strOutput = optarg;
        opt.bOutput = true;
        break;
      case ':':
        if (optopt == kOptExtract) return UsageError("option '--extract' needs an item name");
        return UsageError("option '" + DisplayText(strTyped) + "' needs a file name");
      default:  // '?': unknown, ambiguous, or a value given to an option that takes none
        return UsageError("unknown option '" + DisplayText(strTyped) + "'");
    }
    if (status != 0) return status;
  }
  for (int i = optind; i < argc; ++i)  // after "--"
    if (int status = takeImage(argv[i])) return status;
  if (!opt.bImage) return UsageError("no image given");
  if (opt.mode == Mode::kExtract && !opt.bOutput) return UsageError("--extract needs -o FILE (or -o - for standard output)");
  if (opt.mode != Mode::kExtract && opt.bOutput) return UsageError("-o is only for --extract");
  if (opt.mode == Mode::kExtract && opt.strOutput.empty()) return UsageError("the output file name is empty");

  int status = kInfoOk;
  if (opt.mode == Mode::kListNames) {
    status = ListNames(opt.strImage);
    if (status == kInfoOk && (fflush(stdout) != 0 || ferror(stdout)))
      return Fail(kInfoWriteFailed, "standard output: cannot write");
    return status;
  }
  ImageInfo info;
  std::string strError;
  status = LoadImageInfo(opt.strImage, info, strError);
  if (status != kInfoOk) return Fail(status, strError);
  switch (opt.mode) {
    case Mode::kText:
      PrintImageText(info, stdout);
      break;
    case Mode::kJson:
      PrintImageJson(info, stdout);
      break;
    case Mode::kVerify:
      if (!info.strUnpackProblem.empty())
        return Fail(kInfoDamaged, DisplayText(opt.strImage) + ": zarvok -unpack would refuse it: " +
                                      info.strUnpackProblem);
      printf("%s: OK, %lld items, CRC 0x%08X\n", DisplayText(opt.strImage).c_str(), (long long)info.check.llItemCount,
             info.check.uiStoredCrc);
      break;
    case Mode::kListNames:
      break;
    case Mode::kExtract:
      status = ExtractItem(info, opt.strItem, opt.strOutput, strError);
      if (status != kInfoOk) return Fail(status, strError);
      break;
  }
  if (fflush(stdout) != 0 || ferror(stdout)) return Fail(kInfoWriteFailed, "standard output: cannot write");
  return kInfoOk;
}
