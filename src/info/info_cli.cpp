// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <getopt.h>
#include <signal.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <exception>
#include <new>
#include <string>
#include <vector>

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
    "Usage: zarvok-info [--json] [--checksums] [--no-verify] [--part-unit N] IMAGE...\n"
    "       zarvok-info --verify IMAGE...\n"
    "       zarvok-info --check [--json] [--part-unit N] IMAGE...\n"
    "       zarvok-info --diff [--json] [--no-verify] IMAGE_A IMAGE_B\n"
    "       zarvok-info (--extract NAME | --extract-index N) -o FILE ... IMAGE\n"
    "       zarvok-info --list-names IMAGE\n"
    "       zarvok-info --help | --version\n"
    "\n"
    "Shows what a Zarvok firmware update image holds, checks it, compares two,\n"
    "or writes out some of its items, without unpacking it.\n"
    "\n"
    "With no option, prints the header, the item table, the partition layout\n"
    "of the embedded parameter file and the check of every item against its\n"
    "partition.\n"
    "\n"
    "      --json            print the same as one JSON document per image\n"
    "                        (schema 1; with --check and --diff, their result)\n"
    "      --checksums       also give each item's CRC-32 and SHA-256, of the\n"
    "                        data --extract writes\n"
    "      --no-verify, --force\n"
    "                        show a damaged image as far as it reads safely,\n"
    "                        marked as damaged; the exit status stays 1;\n"
    "                        with --diff, compare damaged images as far as\n"
    "                        they read safely\n"
    "      --part-unit N     bytes per unit of the records' partition numbers:\n"
    "                        1 (or 'bytes', the default), 512 for sectors, ...\n"
    "      --verify          check the image and print one line; exit status 0\n"
    "                        when it is intact and zarvok -unpack would take it\n"
    "      --check           as --verify, and every item must fit its partition\n"
    "                        and no two items' flash ranges may overlap; each\n"
    "                        problem on a line of its own\n"
    "      --diff            compare two images: header fields, and items added,\n"
    "                        removed or changed (matched by name and position)\n"
    "      --list-names      print the item names, one a line, reading only the\n"
    "                        header and the item table (no CRC check); in a\n"
    "                        name, a backslash is shown as \\\\ and a byte that is\n"
    "                        not printable text as \\xNN\n"
    "      --extract NAME    write the data of the first item named NAME (letter\n"
    "                        case ignored; the parameter item without its\n"
    "                        container) to the file given with -o\n"
    "      --extract-index N the same for the item at index N (0 is the first)\n"
    "  -o, --output FILE     where --extract writes; - is standard output; the\n"
    "                        n-th -o serves the n-th --extract or --extract-index\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status (with several images, the worst: 5, 3, 1, 6, 0 in that order):\n"
    "  0  success; with --verify, the image is intact and would unpack; with\n"
    "     --check, also every item fits; with --diff, the images are the same\n"
    "  1  the image is damaged, inconsistent or not an image; with --verify and\n"
    "     --check, also when zarvok -unpack would refuse it; with --diff, the\n"
    "     images differ\n"
    "  2  usage error; with --diff, also when an image cannot be compared\n"
    "  3  the image cannot be opened or read\n"
    "  4  --extract: no item of that name or index\n"
    "  5  the output cannot be written, or is the image itself\n"
    "  6  --check: an item does not fit its partition, or flash ranges overlap\n";

const char kVersion[] =
    "zarvok-info (Zarvok) " ZARVOK_VERSION "\n" ZARVOK_COPYRIGHT "\n"
    "License Apache-2.0: Apache License, Version 2.0 <https://www.apache.org/licenses/LICENSE-2.0>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

enum class Mode { kText, kJson, kVerify, kCheck, kDiff, kExtract, kListNames };

int UsageError(const std::string& strWhy) {
  fprintf(stderr, "%s: %s\nTry '%s --help' for more information.\n", kProgram, strWhy.c_str(), kProgram);
  return kInfoUsage;
}

int Fail(int status, const std::string& strWhy) {
  fprintf(stderr, "%s: %s\n", kProgram, strWhy.c_str());
  return status;
}

// Of several images' statuses, the one that matters most: a write failure
// or an image that cannot be read before a damaged one, that before a layout
// problem.
int Worse(int a, int b) {
  auto rank = [](int status) {
    switch (status) {
      case kInfoOk: return 0;
      case kInfoMisfit: return 1;
      case kInfoDamaged: return 2;
      case kInfoNotFound: return 3;
      case kInfoUnreadable: return 4;
      default: return 5;
    }
  };
  return rank(b) > rank(a) ? b : a;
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

// One item to write out: by name, or by index when bByIndex.
struct ExtractRequest {
  bool bByIndex = false;
  std::string strName;
  size_t uiIndex = 0;
};

struct Options {
  Mode mode = Mode::kText;
  const char* strModeOption = nullptr;
  bool bJson = false;
  const char* strJsonOption = nullptr;
  std::vector<std::string> vecImages, vecOutputs;
  std::vector<ExtractRequest> vecExtracts;
  LoadOptions load;
  const char* strUnitOption = nullptr;
  const char* strNoVerifyOption = nullptr;
  const char* strChecksumsOption = nullptr;
};

// Long options without a letter of their own.
enum LongOnly {
  kOptJson = 256,
  kOptVerify,
  kOptCheck,
  kOptDiff,
  kOptListNames,
  kOptExtract,  // --extract and --extract-index: see kLongOptions
  kOptPartUnit,
  kOptNoVerify,
  kOptChecksums,
};

// --extract and --extract-index share their value, so that getopt_long takes
// a beginning of both ("--ext=boot", as before --extract-index came) for the
// first listed, --extract; the index of the option found tells them apart.
const option kLongOptions[] = {
    {"json", no_argument, nullptr, kOptJson},
    {"verify", no_argument, nullptr, kOptVerify},
    {"check", no_argument, nullptr, kOptCheck},
    {"diff", no_argument, nullptr, kOptDiff},
    {"list-names", no_argument, nullptr, kOptListNames},
    {"extract", required_argument, nullptr, kOptExtract},
    {"extract-index", required_argument, nullptr, kOptExtract},
    {"output", required_argument, nullptr, 'o'},
    {"part-unit", required_argument, nullptr, kOptPartUnit},
    {"no-verify", no_argument, nullptr, kOptNoVerify},
    {"force", no_argument, nullptr, kOptNoVerify},
    {"checksums", no_argument, nullptr, kOptChecksums},
    {"help", no_argument, nullptr, 'h'},
    {"version", no_argument, nullptr, 'V'},
    {nullptr, 0, nullptr, 0},
};

// getopt_long accepts any unambiguous beginning of a long option. One that
// stops where a word of a two-word option ends ("--list" for "--list-names")
// reads as an option of its own and is refused as unknown, unless it is an
// option's whole name ("--extract" beside "--extract-index").
bool StopsAtAWord(const char* strTyped) {
  if (strncmp(strTyped, "--", 2) != 0) return false;
  const char* strName = strTyped + 2;
  const size_t uiLen = strcspn(strName, "=");
  bool bStops = false;
  for (const option& opt : kLongOptions) {
    if (!opt.name || strncmp(opt.name, strName, uiLen) != 0) continue;
    if (opt.name[uiLen] == '\0') return false;
    if (opt.name[uiLen] == '-') bStops = true;
  }
  return bStops;
}

// A whole decimal number from 0 to ulMax, nothing else.
bool ParseCount(const char* str, uint64_t ulMax, uint64_t& ulValue) {
  if (!*str) return false;
  ulValue = 0;
  for (const char* p = str; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
    const uint64_t ulDigit = uint64_t(*p - '0');
    if (ulValue > (ulMax - ulDigit) / 10) return false;
    ulValue = ulValue * 10 + ulDigit;
  }
  return true;
}

bool StdoutFailed() { return fflush(stdout) != 0 || ferror(stdout); }

// The listing, the JSON document, --verify or --check, of one image.
int ShowImage(const Options& opt, const std::string& strImage, bool bFirst) {
  ImageInfo info;
  std::string strError;
  int status = LoadImageInfo(strImage, info, strError, opt.load);
  switch (opt.mode) {
    case Mode::kText:
      if (info.bLoaded) {
        if (!bFirst) printf("\n");
        PrintImageText(info, stdout);
      }
      break;
    case Mode::kJson:
      PrintImageJson(info, stdout);
      break;
    case Mode::kVerify:
    case Mode::kCheck:
      if (status != kInfoOk) {
        if (opt.bJson) PrintImageJson(info, stdout);  // a refused image still gets its verdict
        break;
      }
      if (!info.strUnpackProblem.empty()) {
        status = kInfoDamaged;
        strError = DisplayText(strImage) + ": zarvok -unpack would refuse it: " + info.strUnpackProblem;
        if (opt.bJson) PrintImageJson(info, stdout);
        break;
      }
      if (opt.bJson) {
        PrintImageJson(info, stdout);
      } else if (opt.mode == Mode::kVerify) {
        printf("%s: OK, %lld items, CRC 0x%08X\n", DisplayText(strImage).c_str(), (long long)info.check.llItemCount,
               info.check.uiStoredCrc);
      } else {
        const std::string strPrefix = DisplayText(strImage) + ": ";
        PrintLayoutFindings(info, strPrefix, stdout);
        if (info.layout.Ok()) {
          printf("%sOK, %lld items, CRC 0x%08X, every item fits its partition (partition unit: %s)\n",
                 strPrefix.c_str(), (long long)info.check.llItemCount, info.check.uiStoredCrc,
                 UnitText(info.layout.ulUnit).c_str());
        } else {
          printf("%sLAYOUT PROBLEMS, %lld items, CRC 0x%08X, %zu misfit%s, %zu overlap%s (partition unit: %s)\n",
                 strPrefix.c_str(), (long long)info.check.llItemCount, info.check.uiStoredCrc, info.layout.uiMisfits,
                 info.layout.uiMisfits == 1 ? "" : "s", info.layout.uiOverlaps, info.layout.uiOverlaps == 1 ? "" : "s",
                 UnitText(info.layout.ulUnit).c_str());
        }
      }
      if (opt.mode == Mode::kCheck && !info.layout.Ok()) status = kInfoMisfit;
      return status;
    default:
      break;
  }
  if (status != kInfoOk) Fail(status, strError);
  return status;
}

// --diff: 0 the same, 1 different, 2 when either image cannot be compared.
int RunDiff(const Options& opt) {
  LoadOptions load = opt.load;
  load.bItemCrcs = true;  // contents are compared by CRC-32 first
  ImageInfo a, b;
  std::string strError;
  int status = kInfoOk;
  // With --no-verify a damaged image whose table reads is compared all the
  // same, said once; one that cannot be read never is.
  auto comparable = [&](const std::string& strPath, ImageInfo& info) {
    if (LoadImageInfo(strPath, info, strError, load) == kInfoOk) return true;
    const bool bReadError = std::any_of(info.vecDamage.begin(), info.vecDamage.end(),
                                        [](const InfoFault& f) { return f.status != kInfoDamaged; });
    if (!load.bNoVerify || !info.bLoaded || bReadError) return false;
    fprintf(stderr, "%s: %s (compared all the same)\n", kProgram, strError.c_str());
    return true;
  };
  // The model of an image that cannot be compared is let go at once: two
  // damaged images' findings are never held together.
  if (!comparable(opt.vecImages[0], a)) {
    status = Fail(kInfoUsage, strError);
    a = ImageInfo();
  }
  if (!comparable(opt.vecImages[1], b)) status = Fail(kInfoUsage, strError);
  if (status != kInfoOk) return status;
  const ImageDiff diff = DiffImages(a, b);
  if (!diff.strReadError.empty()) return Fail(kInfoUsage, diff.strReadError);
  if (opt.bJson) {
    PrintDiffJson(a, b, diff, stdout);
  } else {
    PrintDiffText(a, b, diff, stdout);
  }
  return diff.Same() ? kInfoOk : kInfoDamaged;
}

int Extract(const Options& opt) {
  ImageInfo info;
  std::string strError;
  int status = LoadImageInfo(opt.vecImages[0], info, strError);
  if (status != kInfoOk) return Fail(status, strError);
  for (size_t i = 0; i < opt.vecExtracts.size(); ++i) {
    const ExtractRequest& req = opt.vecExtracts[i];
    status = req.bByIndex ? ExtractItemAt(info, req.uiIndex, opt.vecOutputs[i], strError)
                          : ExtractItem(info, req.strName, opt.vecOutputs[i], strError);
    if (status != kInfoOk) return Fail(status, strError);
  }
  return kInfoOk;
}

int RunInfo(int argc, char** argv, Mode& mode) {
  // Past a file-size limit a write must fail (EFBIG) and be reported, as in
  // zarvok, not kill the process with its new file left beside the output.
  signal(SIGXFSZ, SIG_IGN);
  Options opt;
  // --json goes with the listing, --check and --diff; every other pair of
  // modes is refused.
  auto setMode = [&](Mode mode, const char* strOption) {
    if (mode == Mode::kJson) {
      opt.bJson = true;
      opt.strJsonOption = strOption;
      if (!opt.strModeOption) {
        opt.mode = Mode::kJson;
        opt.strModeOption = strOption;
        return 0;
      }
      if (opt.mode != Mode::kCheck && opt.mode != Mode::kDiff && opt.mode != Mode::kJson)
        return UsageError(std::string(opt.strModeOption) + " and " + strOption + " cannot be combined");
      return 0;
    }
    const bool bWithJson = mode == Mode::kCheck || mode == Mode::kDiff || mode == Mode::kJson;
    if (opt.strModeOption && opt.mode != mode && !(opt.mode == Mode::kJson && bWithJson))
      return UsageError(std::string(opt.strModeOption) + " and " + strOption + " cannot be combined");
    if (opt.bJson && !bWithJson)
      return UsageError(std::string(opt.strJsonOption) + " and " + strOption + " cannot be combined");
    opt.mode = mode;
    opt.strModeOption = strOption;
    return 0;
  };
  // getopt prints nothing ("opterr = 0"): every message is worded here.
  // Arguments are taken in their order ("-"), so that the first of two modes
  // is the one named in the message; a missing value is told apart (":").
  // optind 0 starts a fresh scan.
  opterr = 0;
  optind = 0;
  for (;;) {
    const int nWord = optind > 0 ? optind : 1;  // the word getopt_long looks at next
    int nLong = -1;
    const int c = getopt_long(argc, argv, "-:ho:V", kLongOptions, &nLong);
    if (c == -1) break;
    const char* strTyped = nWord < argc ? argv[nWord] : "";
    if (c != 1 && c != ':' && StopsAtAWord(strTyped)) return UsageError("unknown option '" + DisplayText(strTyped) + "'");
    int status = 0;
    uint64_t ulValue = 0;
    switch (c) {
      case 1:  // an operand
        opt.vecImages.push_back(optarg);
        break;
      case 'h':
      case 'V':
        // As GNU tools do: text that could not be written is a failure.
        fputs(c == 'h' ? kHelp : kVersion, stdout);
        return StdoutFailed() ? Fail(kInfoWriteFailed, "standard output: cannot write") : kInfoOk;
      case kOptJson:
        status = setMode(Mode::kJson, "--json");
        break;
      case kOptVerify:
        status = setMode(Mode::kVerify, "--verify");
        break;
      case kOptCheck:
        status = setMode(Mode::kCheck, "--check");
        break;
      case kOptDiff:
        status = setMode(Mode::kDiff, "--diff");
        break;
      case kOptListNames:
        status = setMode(Mode::kListNames, "--list-names");
        break;
      case kOptExtract:
        if (nLong >= 0 && kLongOptions[nLong].name == std::string("extract-index")) {
          status = setMode(Mode::kExtract, "--extract-index");
          if (status == 0 && !ParseCount(optarg, SIZE_MAX, ulValue))
            return UsageError("--extract-index takes an item index (0 is the first), not '" + DisplayText(optarg) + "'");
          opt.vecExtracts.push_back({true, "", size_t(ulValue)});
        } else {
          status = setMode(Mode::kExtract, "--extract");
          opt.vecExtracts.push_back({false, optarg, 0});
        }
        break;
      case 'o':
        opt.vecOutputs.push_back(optarg);
        break;
      case kOptPartUnit:
        opt.strUnitOption = "--part-unit";
        if (strcmp(optarg, "bytes") == 0) {
          ulValue = 1;
        } else if (!ParseCount(optarg, kMaxPartUnit, ulValue) || ulValue == 0) {
          return UsageError("--part-unit takes the bytes per partition unit, from 1 to " + std::to_string(kMaxPartUnit) +
                            " (or 'bytes'), not '" + DisplayText(optarg) + "'");
        }
        opt.load.ulPartUnit = ulValue;
        break;
      case kOptNoVerify:
        opt.strNoVerifyOption = kLongOptions[nLong].name == std::string("force") ? "--force" : "--no-verify";
        opt.load.bNoVerify = true;
        break;
      case kOptChecksums:
        opt.strChecksumsOption = "--checksums";
        opt.load.bChecksums = true;
        break;
      case ':':
        if (optopt == kOptExtract)
          // getopt_long leaves the option's index unset when its value is
          // missing: the typed word tells the two apart.
          return UsageError(strncmp(strTyped, "--extract-", 10) == 0 ? "option '--extract-index' needs an item index"
                                                                     : "option '--extract' needs an item name");
        if (optopt == kOptPartUnit) return UsageError("option '--part-unit' needs a number of bytes");
        return UsageError("option '" + DisplayText(strTyped) + "' needs a file name");
      default:  // '?': unknown, ambiguous, or a value given to an option that takes none
        return UsageError("unknown option '" + DisplayText(strTyped) + "'");
    }
    if (status != 0) return status;
  }
  for (int i = optind; i < argc; ++i) opt.vecImages.push_back(argv[i]);  // after "--"

  const bool bListing = opt.mode == Mode::kText || opt.mode == Mode::kJson;
  if (opt.vecImages.empty()) return UsageError("no image given");
  if ((opt.mode == Mode::kExtract || opt.mode == Mode::kListNames) && opt.vecImages.size() > 1)
    return UsageError("only one image can be given ('" + DisplayText(opt.vecImages[1]) + "' is extra)");
  if (opt.mode == Mode::kDiff && opt.vecImages.size() != 2) return UsageError("--diff compares two images");
  if (opt.mode == Mode::kExtract && opt.vecOutputs.empty())
    return UsageError("--extract needs -o FILE (or -o - for standard output)");
  if (opt.mode != Mode::kExtract && !opt.vecOutputs.empty()) return UsageError("-o is only for --extract");
  if (opt.mode == Mode::kExtract && opt.vecOutputs.size() != opt.vecExtracts.size())
    return UsageError(Format("each --extract or --extract-index needs its own -o FILE (%zu items, %zu outputs)",
                             opt.vecExtracts.size(), opt.vecOutputs.size()));
  for (size_t i = 0; i < opt.vecOutputs.size(); ++i) {
    if (opt.vecOutputs[i].empty()) return UsageError("the output file name is empty");
    for (size_t j = 0; j < i; ++j)
      if (opt.vecOutputs[i] != "-" && opt.vecOutputs[i] == opt.vecOutputs[j])
        return UsageError("-o " + DisplayText(opt.vecOutputs[i]) + " is given twice");
  }
  if (opt.strUnitOption && !bListing && opt.mode != Mode::kCheck)
    return UsageError("--part-unit is only for the listing, --json and --check");
  if (opt.strNoVerifyOption && !bListing && opt.mode != Mode::kDiff)
    return UsageError(std::string(opt.strNoVerifyOption) + " is only for the listing, --json and --diff");
  if (opt.strChecksumsOption && !bListing) return UsageError("--checksums is only for the listing and --json");
  // --check checks the items against the parameter file's partitions: an
  // image that gives none leaves that unchecked, a problem of its own.
  opt.load.bRequireLayout = opt.mode == Mode::kCheck;
  mode = opt.mode;

  int status = kInfoOk;
  switch (opt.mode) {
    case Mode::kListNames:
      status = ListNames(opt.vecImages[0]);
      break;
    case Mode::kExtract:
      status = Extract(opt);
      break;
    case Mode::kDiff:
      status = RunDiff(opt);
      break;
    default:
      for (size_t i = 0; i < opt.vecImages.size(); ++i) status = Worse(status, ShowImage(opt, opt.vecImages[i], i == 0));
      break;
  }
  if (StdoutFailed()) return Fail(kInfoWriteFailed, "standard output: cannot write");
  return status;
}

}  // namespace

int InfoMain(int argc, char** argv) {
  // An allocation that fails (an address-space limit, a crafted image) ends
  // the run with a message, never with an abort; unwinding removes the file
  // an --extract was writing aside. The image could not be read into memory:
  // status 3, and for --diff, which cannot compare then, 2.
  Mode mode = Mode::kText;
  const char* strWhy = "out of memory";
  try {
    return RunInfo(argc, argv, mode);
  } catch (const std::bad_alloc&) {
  } catch (const std::exception&) {
    strWhy = "internal error";
  }
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", kProgram, strWhy);  // no allocation: memory may be short still
  return mode == Mode::kDiff ? kInfoUsage : kInfoUnreadable;
}
