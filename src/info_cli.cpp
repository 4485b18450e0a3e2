// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <cstring>
#include <string>

#include "info.h"
#include "zarvok_version.h"

namespace {

// Turns the command line into one Mode and an image name, then loads the image and prints, checks
// or extracts from it, with the exit status as result. InfoMain first reads every argument into an
// Options, next checks the combinations that depend on more than one option, and only then touches
// the image. Listing names takes a shorter path through ListNames and LoadItemNames; the other
// modes share one ImageInfo filled by LoadImageInfo. Errors go to stderr through UsageError or
// Fail, whose return value the caller passes on.
const char kProgram[] = "zarvok-info";

// Written by hand, so a new option or exit status has to be added here as well. The doubled
// backslashes are C++ escapes: four in the source print as two.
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

// ZARVOK_VERSION and ZARVOK_COPYRIGHT must be string literals, since they are joined to their
// neighbours at compile time.
const char kVersion[] =
    "zarvok-info (Zarvok) " ZARVOK_VERSION "\n" ZARVOK_COPYRIGHT "\n"
    "License Apache-2.0: Apache License, Version 2.0 <https://www.apache.org/licenses/LICENSE-2.0>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

enum class Mode { kText, kJson, kVerify, kExtract, kListNames };

int UsageError(const std::string& strWhy) {
  // strWhy is passed as an argument, not as the format, so a percent sign in a file name prints as
  // it is.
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
  // A failed load returns before the first printf, so standard output stays empty.
  if (status != kInfoOk) return Fail(status, strError);
  for (const std::string& strName : vecNames) printf("%s\n", NameLineText(strName).c_str());
  return kInfoOk;
}

struct Options {
  Mode mode = Mode::kText;
  // The option that chose the mode, for the conflict message; null while the default kText stands.
  const char* strModeOption = nullptr;
  std::string strImage, strItem, strOutput;
  // Kept apart from the strings because an empty argument is still a given one.
  bool bImage = false, bOutput = false;
};

// Takes the value of an option given as "--opt VALUE" or "--opt=VALUE".
bool TakeValue(int argc, char** argv, int& i, const char* strLong, const char* strShort, std::string& strValue,
               bool& bMatched) {
  const std::string arg = argv[i];
  const std::string strEq = std::string(strLong) + "=";
  // Set before the tests so that a false return, a missing value, still counts as a match; an
  // argument that is another option returns true with bMatched false.
  bMatched = true;
  if (arg.compare(0, strEq.size(), strEq) == 0) {
    // "--extract=boot" is cut after the 10 characters of "--extract=", leaving "boot"; nothing
    // after the sign gives an empty value.
    strValue = arg.substr(strEq.size());
    return true;
  }
  if (arg == strLong || (strShort && arg == strShort)) {
    if (i + 1 >= argc) return false;
    // Moves the caller's index onto the value, so the loop's own ++i steps past it. The value is
    // taken even when it starts with a dash, which lets "-o -" work.
    strValue = argv[++i];
    return true;
  }
  bMatched = false;
  return true;
}

}  // namespace

int InfoMain(int argc, char** argv) {
  Options opt;
  bool bOptionsDone = false;
  auto setMode = [&](Mode mode, const char* strOption) {
    // Repeating the same mode is accepted; with --extract given twice, the later name wins.
    if (opt.strModeOption && opt.mode != mode)
      return UsageError(std::string(opt.strModeOption) + " and " + strOption + " cannot be combined");
    opt.mode = mode;
    opt.strModeOption = strOption;
    return 0;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // A lone "-" and an empty argument count as image names, as does everything after "--", so an
    // image called "-x.img" can be given.
    if (bOptionsDone || arg.size() < 2 || arg[0] != '-') {
      if (opt.bImage) return UsageError("only one image can be given ('" + DisplayText(arg) + "' is extra)");
      opt.strImage = arg;
      opt.bImage = true;
      continue;
    }
    if (arg == "--") {
      bOptionsDone = true;
    } else if (arg == "-h" || arg == "--help") {
      // Acts at once: later arguments are not looked at, but an error in an earlier one has
      // already ended the run.
      fputs(kHelp, stdout);
      return kInfoOk;
    } else if (arg == "-V" || arg == "--version") {
      fputs(kVersion, stdout);
      return kInfoOk;
    } else if (arg == "--json") {
      if (int status = setMode(Mode::kJson, "--json")) return status;
    } else if (arg == "--verify") {
      if (int status = setMode(Mode::kVerify, "--verify")) return status;
    } else if (arg == "--list-names") {
      if (int status = setMode(Mode::kListNames, "--list-names")) return status;
    } else {
      bool bMatched = false;
      std::string strValue;
      // TakeValue may advance i, while arg keeps the option itself for the messages below.
      if (!TakeValue(argc, argv, i, "--extract", nullptr, strValue, bMatched))
        return UsageError("option '--extract' needs an item name");
      if (bMatched) {
        if (int status = setMode(Mode::kExtract, "--extract")) return status;
        opt.strItem = strValue;
        continue;
      }
      if (!TakeValue(argc, argv, i, "--output", "-o", strValue, bMatched))
        return UsageError("option '" + arg + "' needs a file name");
      if (!bMatched) return UsageError("unknown option '" + DisplayText(arg) + "'");
      opt.strOutput = strValue;
      opt.bOutput = true;
    }
  }
  // These checks wait for the end of the loop so that -o may come before or after --extract.
  if (!opt.bImage) return UsageError("no image given");
  if (opt.mode == Mode::kExtract && !opt.bOutput) return UsageError("--extract needs -o FILE (or -o - for standard output)");
  if (opt.mode != Mode::kExtract && opt.bOutput) return UsageError("-o is only for --extract");
  if (opt.mode == Mode::kExtract && opt.strOutput.empty()) return UsageError("the output file name is empty");

  int status = kInfoOk;
  // Handled before LoadImageInfo, so a failure there cannot keep the names from being listed.
  if (opt.mode == Mode::kListNames) {
    status = ListNames(opt.strImage);
    // Output is buffered, so a full disk may show only at the flush; ferror also catches a write
    // that failed earlier.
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
      // An image can load without error and still have an unpack problem; only this mode turns
      // that into a failing status.
      if (!info.strUnpackProblem.empty())
        return Fail(kInfoDamaged, DisplayText(opt.strImage) + ": zarvok -unpack would refuse it: " +
                                      info.strUnpackProblem);
      printf("%s: OK, %lld items, CRC 0x%08X\n", DisplayText(opt.strImage).c_str(), (long long)info.check.llItemCount,
             info.check.uiStoredCrc);
      break;
    // Already returned above; the label keeps every Mode named in the switch.
    case Mode::kListNames:
      break;
    case Mode::kExtract:
      status = ExtractItem(info, opt.strItem, opt.strOutput, strError);
      if (status != kInfoOk) return Fail(status, strError);
      break;
  }
  // One check for all modes that reach it, so a report cut short by a write error does not exit
  // with success.
  if (fflush(stdout) != 0 || ferror(stdout)) return Fail(kInfoWriteFailed, "standard output: cannot write");
  return kInfoOk;
}
