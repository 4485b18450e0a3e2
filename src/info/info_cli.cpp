// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <signal.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "device_profile.h"
#include "display_text.h"
#include "flash_map.h"
#include "image_info.h"
#include "info_cli.h"
#include "info_extract.h"
#include "info_json.h"
#include "info_manifest.h"
#include "info_options.h"
#include "info_output.h"
#include "info_signatures.h"
#include "info_text.h"
#include "zarvok_version.h"

namespace zarvok::info {

namespace {

const char kProgram[] = "zarvok-info";

const char kHelp[] =
    "Usage: zarvok-info [--json] [--checksums] [--no-verify] [--part-unit N] IMAGE...\n"
    "       zarvok-info [--verify | --check] [--json] --map FILE.svg IMAGE\n"
    "       zarvok-info --verify [--json] [--part-unit N] IMAGE...\n"
    "       zarvok-info --verify --manifest FILE [--no-verify] [--json] IMAGE...\n"
    "       zarvok-info --verify --manifest FILE --signature FILE... --signers FILE\n"
    "                   [--require N] IMAGE...\n"
    "       zarvok-info [--verify | --check] [--checksums] [--json] --sha256sums FILE IMAGE\n"
    "       zarvok-info --check [--json] [--checksums] [--part-unit N] IMAGE...\n"
    "       zarvok-info --check --profile FILE [--previous IMAGE] IMAGE...\n"
    "       zarvok-info --diff [--json] [--no-verify] [--part-unit N] IMAGE_A IMAGE_B\n"
    "       zarvok-info (--extract NAME | --extract-index N) -o FILE ... [--manifest FILE]\n"
    "                   [--no-verify] IMAGE\n"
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
    "                        (schema 2; with --verify, --check and --diff, their\n"
    "                        result); its \"ok\" is the exit status's verdict\n"
    "      --checksums       also give each item's CRC-32 and SHA-256, of the\n"
    "                        data --extract writes, and the image's SHA-256\n"
    "      --sha256sums FILE also write the image's SHA-256 manifest to FILE (-:\n"
    "                        standard output, in place of the listing), in\n"
    "                        sha256sum's format: the image's line, then one per\n"
    "                        file zarvok -unpack writes, by its path; checked by\n"
    "                        sha256sum -c --ignore-missing FILE beside the image\n"
    "                        and in an unpacked tree; from the one pass\n"
    "      --manifest FILE   --verify: the image must match its line in FILE,\n"
    "                        or, when FILE has none, every item must match its\n"
    "                        line; each is named intact, damaged or missing (with\n"
    "                        --no-verify also in a damaged image); --extract:\n"
    "                        write an item only when it matches its line\n"
    "      --no-verify, --force\n"
    "                        show a damaged image as far as it reads safely,\n"
    "                        marked as damaged, or take items out of it with\n"
    "                        --extract; the exit status stays 1; with --diff,\n"
    "                        compare damaged images as far as they read safely;\n"
    "                        with --verify --manifest, hold one against FILE\n"
    "      --part-unit N     bytes per unit of the records' partition numbers:\n"
    "                        1 (or 'bytes', the default), 512 (or 'sectors'),\n"
    "                        ...; ZARVOK_PART_UNIT sets it for every run; the\n"
    "                        option comes first, then the profile's part_unit\n"
    "      --profile FILE    the device's profile (TOML): its unit, flash size\n"
    "                        and release rules, that --check judges (all but\n"
    "                        --extract and --list-names take it);\n"
    "                        ZARVOK_PROFILE names it for every run\n"
    "      --previous IMAGE  with --check: the last release, that the\n"
    "                        profile's max_growth and unchanged rules compare\n"
    "                        against\n"
    "      --verify          check the image and print one line; exit status 0\n"
    "                        when it is intact and zarvok -unpack would take it\n"
    "      --check           as --verify, and every item must have a partition\n"
    "                        that it fits, no two items' flash ranges may\n"
    "                        overlap, and no two items may unpack to one file;\n"
    "                        the verdict, then each problem on a line of its own\n"
    "      --map FILE.svg    also draw the image's flash: partitions, items,\n"
    "                        overflows and overlaps, as an SVG picture; - is\n"
    "                        standard output (in place of the listing); the\n"
    "                        exit status is the mode's\n"
    "      --diff            compare two images: header fields, and items added,\n"
    "                        removed or changed (matched by name and position),\n"
    "                        with their sizes and partition fill, the changed\n"
    "                        lines of the parameter file, the unchanged items;\n"
    "                        with --profile, last, each max_growth and unchanged\n"
    "                        rule IMAGE_B breaks against IMAGE_A (rule: ...)\n"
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
    "      --signature FILE  with --manifest: an OpenSSH signature of it\n"
    "                        (ssh-keygen -Y sign -n zarvok), verified before the\n"
    "                        manifest is used; one file each, as many as needed\n"
    "      --signers FILE    who may sign: OpenSSH's allowed_signers format\n"
    "      --require N       valid signatures by distinct listed keys needed\n"
    "                        (1 by default)\n"
    "  -h, --help            show this help and exit\n"
    "  -V, --version         show the version and exit\n"
    "\n"
    "Exit status (with several images, the worst: 5, 3, 1, 6, 0 in that order):\n"
    "  0  success: every check the run made passed; with --diff, the images are\n"
    "     the same\n"
    "  1  the image is damaged, inconsistent or not an image, or zarvok -unpack\n"
    "     would refuse it; with --diff, the images differ; with --manifest, the\n"
    "     image or an item does not match its manifest\n"
    "  2  usage error (a profile or a manifest that does not read too); with\n"
    "     --diff, also when an image or an item cannot be compared, with --check\n"
    "     when the --previous image cannot\n"
    "  3  the image cannot be opened or read\n"
    "  4  --extract: no item of that name or index\n"
    "  5  the output cannot be written, or is the image itself\n"
    "  6  --check: an item does not fit its partition or has none, flash\n"
    "     ranges overlap, a profile rule is broken, the layout cannot be the\n"
    "     flash's in its unit, no partition layout, or two items that unpack\n"
    "     to one file with different contents (elsewhere these are notes)\n"
    "  7  --signature: the manifest is not signed as --require asks (nothing\n"
    "     else is checked)\n";

const char kVersion[] =
    "zarvok-info (Zarvok) " ZARVOK_VERSION "\n" ZARVOK_COPYRIGHT "\n"
    "License Apache-2.0: Apache License, Version 2.0 <https://www.apache.org/licenses/LICENSE-2.0>.\n"
    "This is free software: you are free to change and redistribute it.\n"
    "There is NO WARRANTY, to the extent permitted by law.\n";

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

bool StdoutFailed() { return fflush(stdout) != 0 || ferror(stdout); }

// Whether the run writes to standard output: every mode does, but --extract
// only with an output "-".
bool WritesStandardOutput(const InfoRequest& req) {
  return req.mode != InfoMode::kExtract || std::count(req.vecOutputs.begin(), req.vecOutputs.end(), "-") > 0;
}

// Standard output is an image ("1<>image", ">>image"): what the run prints
// would go over it or onto its end. Refused before anything is written, in
// the words of an output file that is the image; said on standard error
// unless that is the image too ("1<>image 2>&1"), which the message would
// write over.
int RefuseStandardOutput() {
  if (SameFile(fileno(stderr), fileno(stdout))) return kInfoWriteFailed;
  return Fail(kInfoWriteFailed, OutputIsImageText("standard output"));
}

// --list-names: one line per item, in table order.
int ListNames(const InfoRequest& req) {
  std::vector<std::string> vecNames;
  std::string strError;
  int status = LoadItemNames(req.vecImages[0], vecNames, strError, req.load.fdOutput);
  if (status == kInfoWriteFailed) return RefuseStandardOutput();
  if (status != kInfoOk) return Fail(status, strError);
  for (const std::string& strName : vecNames) printf("%s\n", NameLineText(strName).c_str());
  return kInfoOk;
}

// The listing, the JSON document, --verify or --check, of one image; its
// status says what the output says (ImageStatus).
int ShowImage(const InfoRequest& req, const ManifestFile* manifest, const std::string& strImage, bool bFirst) {
  ImageInfo info;
  std::string strError;
  LoadOptions load = req.load;
  // The manifest's sums come from the pass that checks the CRC.
  load.bItemSha256 = manifest || !req.strSha256sums.empty();
  if (LoadImageInfo(strImage, info, strError, load) == kInfoWriteFailed) return RefuseStandardOutput();
  // Held against the manifest as far as the image reads safely: with
  // --no-verify, a damaged one too.
  int manifestStatus = kInfoOk;
  std::string strManifestError;
  if (manifest && info.bLoaded && info.strUnpackProblem.empty()) {
    manifestStatus = CheckImageManifest(info, *manifest, strManifestError);
    info.manifest.signatures = manifest->signatures;
  }
  const int status = ImageStatus(info);
  // --map: the picture beside whatever the mode prints; a picture that cannot
  // be written makes the status worse, never the mode's verdict better.
  std::string strMapError;
  const int mapStatus = req.bMap && info.bLoaded ? WriteFlashMap(info, req.strMap, strMapError) : kInfoOk;
  if (mapStatus != kInfoOk) Fail(mapStatus, strMapError);
  // Judged beyond its bytes only when they hold together.
  const bool bJudged = !info.Damaged() && info.strUnpackProblem.empty();
  if (req.bJson) {
    PrintImageJson(info, stdout);  // a refused image still gets its verdict
  } else if (req.mode == InfoMode::kListing && info.bLoaded && !(req.bMap && req.strMap == "-") &&
             req.strSha256sums != "-") {
    if (!bFirst) printf("\n");
    PrintImageText(info, stdout);
  } else if (req.mode == InfoMode::kVerify) {
    if (bJudged) PrintVerifyLines(info, stdout);
    if (info.manifest.bChecked) PrintManifestLines(info, stdout);
  } else if (req.mode == InfoMode::kCheck && bJudged) {
    PrintCheckLines(info, stdout);
  }
  if (manifestStatus != kInfoOk) Fail(manifestStatus, strManifestError);
  // The manifest of an image that holds together only: one of a damaged
  // image would vouch for its damage.
  int sumsStatus = kInfoOk;
  if (!req.strSha256sums.empty() && bJudged) {
    std::string strSumsError;
    sumsStatus = WriteImageManifest(info, req.strSha256sums, strSumsError);
    if (sumsStatus != kInfoOk) Fail(sumsStatus, strSumsError);
  }
  const int extraStatus = Worse(Worse(mapStatus, manifestStatus), sumsStatus);
  if (info.Damaged()) return Worse(Fail(status, strError), extraStatus);
  if (!info.strUnpackProblem.empty())
    return Worse(Fail(status, DisplayText(strImage) + ": zarvok -unpack would refuse it: " + info.strUnpackProblem),
                 extraStatus);
  return Worse(status, extraStatus);
}

int ShowImages(InfoRequest& req, const ManifestFile* manifest) {
  // The last release, read once for every image judged against it: one that
  // cannot be compared stops the check (2), as --diff does.
  ImageInfo previous;
  if (!req.strPrevious.empty()) {
    LoadOptions load;
    load.bItemCrcs = true;
    load.bLayoutCheck = false;
    load.fdOutput = req.load.fdOutput;
    std::string strError;
    const int loaded = LoadImageInfo(req.strPrevious, previous, strError, load);
    if (loaded == kInfoWriteFailed) return RefuseStandardOutput();
    if (loaded != kInfoOk) return Fail(kInfoUsage, strError + " (--previous: cannot compare)");
    req.load.previous = &previous;
  }
  int status = kInfoOk;
  for (size_t i = 0; i < req.vecImages.size(); ++i) status = Worse(status, ShowImage(req, manifest, req.vecImages[i], i == 0));
  return status;
}

// --diff: 0 the same, 1 different, 2 when either image cannot be compared,
// or some of their items cannot.
int RunDiff(const InfoRequest& req) {
  LoadOptions load = req.load;
  load.bItemCrcs = true;  // contents are compared by CRC-32 first
  load.bLayoutCheck = false;
  ImageInfo a, b;
  std::string strError;
  int status = kInfoOk;
  bool bOverImage = false;  // standard output is one of the two
  // With --no-verify a damaged image whose table reads is compared all the
  // same, said once; one that cannot be read never is.
  auto comparable = [&](const std::string& strPath, ImageInfo& info) {
    const int loaded = LoadImageInfo(strPath, info, strError, load);
    if (loaded == kInfoOk) return true;
    bOverImage = loaded == kInfoWriteFailed;
    if (bOverImage) return false;
    const bool bReadError = std::any_of(info.vecDamage.begin(), info.vecDamage.end(),
                                        [](const InfoFault& f) { return f.status != kInfoDamaged; });
    if (!load.bNoVerify || !info.bLoaded || bReadError) return false;
    fprintf(stderr, "%s: %s (compared all the same)\n", kProgram, strError.c_str());
    return true;
  };
  // The model of an image that cannot be compared is let go at once: two
  // damaged images' findings are never held together.
  if (!comparable(req.vecImages[0], a)) {
    if (bOverImage) return RefuseStandardOutput();
    status = Fail(kInfoUsage, strError);
    a = ImageInfo();
  }
  if (!comparable(req.vecImages[1], b)) {
    if (bOverImage) return RefuseStandardOutput();
    status = Fail(kInfoUsage, strError);
  }
  if (status != kInfoOk) return status;
  // How full each partition is, where an image has partitions: the check's
  // findings are not shown, so a table without any costs none.
  for (ImageInfo* info : {&a, &b})
    if (info->strLayoutProblem.empty() && !info->vecParts.empty())
      info->layout = CheckImageLayout(info->image.get(), load.ulPartUnit);
  ImageDiff diff = DiffImages(a, b);
  if (!diff.strReadError.empty()) Fail(kInfoUsage, diff.strReadError);
  // The profile's release rules, judged as --check --previous judges them;
  // they are named, and the status stays the comparison's, but for a read
  // that fails in them: the comparison is then incomplete.
  bool bRuleReadFailed = false;
  if (load.profile) {
    b.layout.profile = load.profile;
    b.layout.strPrevious = a.strPath;
    const size_t uiFaults = b.vecDamage.size();
    JudgeReleaseRules(b, a, diff.vecRules);
    diff.bRulesJudged = true;
    bRuleReadFailed = b.vecDamage.size() > uiFaults;
    // Said once: the comparison's own read error is most often the same.
    if (bRuleReadFailed && diff.strReadError.empty()) {
      const InfoFault& fault = b.vecDamage.back();
      Fail(kInfoUsage, (fault.about == InfoFault::About::kItemRead ? DisplayText(b.strPath) + ": " : "") +
                           FaultText(fault, b));
    }
  }
  if (req.bJson) {
    PrintDiffJson(a, b, diff, stdout);
  } else {
    PrintDiffText(a, b, diff, stdout);
  }
  if (!diff.Complete() || bRuleReadFailed) return kInfoUsage;
  return diff.Same() ? kInfoOk : kInfoDamaged;
}

// The item an --extract names, when the image has it: kInfoOk, else
// kInfoNotFound with ExtractItem's words.
int ItemIndexOk(const ImageInfo& info, const ExtractRequest& item, int64_t found, std::string& strError) {
  if (found >= 0 && size_t(found) < info.vecItems.size()) return kInfoOk;
  strError = item.bByIndex ? DisplayText(info.strPath) + Format(": no item #%zu (the image has %zu items)",
                                                                item.uiIndex, info.vecItems.size())
                           : DisplayText(info.strPath) + ": no item named \"" + DisplayText(item.strName) + "\"";
  return kInfoNotFound;
}

// --extract: with --no-verify also from an image that failed its check, as
// far as its table reads, said loudly and still with its status.
int Extract(const InfoRequest& req, const ManifestFile* manifest) {
  ImageInfo info;
  std::string strError;
  LoadOptions load;
  load.bNoVerify = req.load.bNoVerify;
  load.fdOutput = req.load.fdOutput;
  int status = LoadImageInfo(req.vecImages[0], info, strError, load);
  if (status == kInfoWriteFailed) return RefuseStandardOutput();
  if (status != kInfoOk) Fail(status, strError);
  if (!info.bLoaded) return status;
  if (status != kInfoOk)
    Fail(status, DisplayText(info.strPath) +
                     ": WARNING: the image failed its check; extracting all the same (--no-verify): the data "
                     "written may be damaged");
  for (size_t i = 0; i < req.vecExtracts.size(); ++i) {
    const ExtractRequest& item = req.vecExtracts[i];
    int extracted = kInfoOk;
    if (manifest) {
      const int64_t found = item.bByIndex ? int64_t(item.uiIndex) : zarvok_find(info.image.get(), item.strName.c_str());
      extracted = ItemIndexOk(info, item, found, strError);
      if (extracted == kInfoOk)
        extracted = ExtractProvenItem(info, size_t(found), *manifest, req.vecOutputs[i], strError);
    } else {
      extracted = item.bByIndex ? ExtractItemAt(info, item.uiIndex, req.vecOutputs[i], strError)
                                : ExtractItem(info, item.strName, req.vecOutputs[i], strError);
    }
    if (extracted != kInfoOk) return Worse(status, Fail(extracted, strError));
  }
  return status;
}

int Run(InfoRequest& req) {
  // Standard output must be none of the images: told by their paths before
  // any is opened, and by each image's descriptor once it is (what stands at
  // a path may change meanwhile).
  if (WritesStandardOutput(req)) {
    for (const std::string& strImage : req.vecImages)
      if (SameFile(strImage, fileno(stdout))) return RefuseStandardOutput();
    if (!req.strPrevious.empty() && SameFile(req.strPrevious, fileno(stdout))) return RefuseStandardOutput();
    req.load.fdOutput = fileno(stdout);
  }
  // The profile before any image: one that does not read is a slip in the
  // command line's setup, told as a usage error. Its unit stands below
  // --part-unit and above ZARVOK_PART_UNIT.
  if (!req.strProfile.empty()) {
    auto profile = std::make_shared<DeviceProfile>();
    std::string strWhy;
    if (!LoadDeviceProfile(req.strProfile, *profile, strWhy)) return UsageError(strWhy);
    if (profile->partUnit.bSet && req.load.unitSource != PartUnitSource::kOption) {
      req.load.ulPartUnit = profile->partUnit.ulBytes;
      req.load.unitSource = PartUnitSource::kProfile;
    }
    req.load.profile = std::move(profile);
  }
  // The manifest, read once before any image: every step after works on
  // these bytes. One that does not read is a slip in the command line's
  // setup, as a profile's is.
  ManifestFile manifest;
  if (!req.strManifest.empty()) {
    std::string strWhy;
    if (ReadManifestFile(req.strManifest, manifest, strWhy) != kInfoOk) return Fail(kInfoUsage, strWhy);
  }
  // Its signatures before any use of it: a manifest not signed as asked is
  // not held against anything.
  SignatureCheck signatures;
  if (!req.signatures.vecFiles.empty()) {
    std::string strWhy;
    if (!CheckSignatures(req.signatures, req.strManifest, manifest.strBytes, signatures, strWhy))
      return Fail(kInfoUsage, strWhy);
    if (!req.bJson) PrintSignatureLines(signatures, stdout);
    if (!signatures.bSigned) {
      if (req.bJson) PrintSignaturesJson(signatures, stdout);
      return kInfoNotSigned;
    }
    manifest.signatures = &signatures;
  }
  const ManifestFile* pManifest = req.strManifest.empty() ? nullptr : &manifest;
  switch (req.mode) {
    case InfoMode::kListNames:
      return ListNames(req);
    case InfoMode::kExtract:
      return Extract(req, pManifest);
    case InfoMode::kDiff:
      return RunDiff(req);
    case InfoMode::kListing:
    case InfoMode::kVerify:
    case InfoMode::kCheck:
      break;
  }
  return ShowImages(req, pManifest);
}

}  // namespace

int InfoMain(int argc, char** argv) {
  // Past a file-size limit a write must fail (EFBIG) and be reported, as in
  // zarvok, not kill the process with its new file left beside the output.
  signal(SIGXFSZ, SIG_IGN);
  // An allocation that fails (an address-space limit, a crafted image) ends
  // the run with a message, never with an abort; unwinding removes the file
  // an --extract was writing aside. The image could not be read into memory:
  // status 3, and for --diff, which cannot compare then, 2.
  InfoRequest req;
  const char* strWhy = "out of memory";
  try {
    std::string strUsage;
    const InfoAction action =
        ParseInfoArgs(argc, argv, getenv(kPartUnitVariable), getenv(kProfileVariable), req, strUsage);
    if (action == InfoAction::kUsageError) return UsageError(strUsage);
    // As GNU tools do: help or version text that could not be written is a failure.
    if (action != InfoAction::kRun) fputs(action == InfoAction::kHelp ? kHelp : kVersion, stdout);
    const int status = action == InfoAction::kRun ? Run(req) : kInfoOk;
    return StdoutFailed() ? Fail(kInfoWriteFailed, "standard output: cannot write") : status;
  } catch (const std::bad_alloc&) {
  } catch (const std::exception&) {
    strWhy = "internal error";
  }
  fflush(stdout);
  fprintf(stderr, "%s: %s\n", kProgram, strWhy);  // no allocation: memory may be short still
  return req.mode == InfoMode::kDiff ? kInfoUsage : kInfoUnreadable;
}

}  // namespace zarvok::info
