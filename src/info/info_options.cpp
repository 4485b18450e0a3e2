// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_options.h"

#include <getopt.h>

#include <cstdint>
#include <cstring>

#include "display_text.h"

namespace zarvok::info {

namespace {

// The most signatures --require asks for: more than any release has signers.
constexpr uint64_t kMaxRequire = 1000;

// Which options each mode takes, and how many images.
const std::vector<InfoModeSpec> kModes = {
    {InfoMode::kListing, "the listing",
     kTakesJson | kTakesChecksums | kTakesNoVerify | kTakesPartUnit | kTakesMap | kTakesProfile | kTakesSha256sums,
     InfoImages::kAny},
    {InfoMode::kVerify, "--verify",
     kTakesJson | kTakesPartUnit | kTakesMap | kTakesProfile | kTakesSha256sums | kTakesManifest, InfoImages::kAny},
    {InfoMode::kCheck, "--check",
     kTakesJson | kTakesChecksums | kTakesPartUnit | kTakesMap | kTakesProfile | kTakesPrevious | kTakesSha256sums,
     InfoImages::kAny},
    {InfoMode::kDiff, "--diff", kTakesJson | kTakesNoVerify | kTakesPartUnit | kTakesProfile, InfoImages::kTwo},
    {InfoMode::kExtract, "--extract", kTakesOutput | kTakesNoVerify | kTakesManifest, InfoImages::kOne},
    {InfoMode::kListNames, "--list-names", 0, InfoImages::kOne},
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
  kOptMap,
  kOptProfile,
  kOptPrevious,
  kOptSha256sums,
  kOptManifest,
  kOptSignature,
  kOptSigners,
  kOptRequire,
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
    {"map", required_argument, nullptr, kOptMap},
    {"profile", required_argument, nullptr, kOptProfile},
    {"previous", required_argument, nullptr, kOptPrevious},
    {"sha256sums", required_argument, nullptr, kOptSha256sums},
    {"manifest", required_argument, nullptr, kOptManifest},
    {"signature", required_argument, nullptr, kOptSignature},
    {"signers", required_argument, nullptr, kOptSigners},
    {"require", required_argument, nullptr, kOptRequire},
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

// A partition unit as --part-unit and ZARVOK_PART_UNIT take it: "bytes"
// (1), "sectors" (512), or a whole number of bytes from 1 to kMaxPartUnit.
bool ParsePartUnit(const char* str, uint64_t& ulUnit) {
  if (strcmp(str, "bytes") == 0 || strcmp(str, "sectors") == 0) {
    ulUnit = str[0] == 'b' ? 1 : kSectorBytes;
    return true;
  }
  return ParseCount(str, kMaxPartUnit, ulUnit) && ulUnit > 0;
}

std::string BadUnit(const char* strWhere, const char* strValue) {
  return std::string(strWhere) + " takes the bytes per partition unit, from 1 to " + std::to_string(kMaxPartUnit) +
         " (or 'bytes' or 'sectors'), not '" + DisplayText(strValue) + "'";
}

// The modes that take an option, as a message lists them: "a", "a and b",
// "a, b and c".
std::string ModesTaking(unsigned takes) {
  std::vector<const char*> vecNames;
  for (const InfoModeSpec& row : kModes)
    if (row.takes & takes) vecNames.push_back(row.strName);
  std::string out;
  for (size_t i = 0; i < vecNames.size(); ++i)
    out += (i == 0 ? "" : i + 1 == vecNames.size() ? " and " : ", ") + std::string(vecNames[i]);
  return out;
}

// The reading of one command line: the request it fills and the words that
// set its options, as typed, for the messages.
class Parser {
 public:
  Parser(InfoRequest& req, const char* strUnitVariable, const char* strProfileVariable)
      : req_(req), strUnitVariable_(strUnitVariable), strProfileVariable_(strProfileVariable) {}

  InfoAction Parse(int argc, char** argv, std::string& strWhy);

 private:
  // A mode option: the first mode named stays, and another one is refused.
  bool SetMode(InfoMode mode, const char* strWord);
  bool TakeOption(int c, int nLong, const char* strTyped);
  // The checks that need the whole command line, in the order they are told.
  bool CheckTogether();
  bool Refuse(const std::string& strWhy) {
    strWhy_ = strWhy;
    return false;
  }

  InfoRequest& req_;
  const char* strUnitVariable_;
  const char* strProfileVariable_;
  std::string strWhy_;
  const char* strMode_ = nullptr;  // the word that set the mode
  const char* strJson_ = nullptr;
  const char* strUnit_ = nullptr;
  const char* strNoVerify_ = nullptr;
  const char* strChecksums_ = nullptr;
  const char* strMap_ = nullptr;
  const char* strProfile_ = nullptr;
  const char* strPrevious_ = nullptr;
  const char* strSha256sums_ = nullptr;
  const char* strManifest_ = nullptr;
  const char* strSigners_ = nullptr;
  const char* strRequire_ = nullptr;
};

bool Parser::SetMode(InfoMode mode, const char* strWord) {
  if (strMode_ && req_.mode != mode)
    return Refuse(std::string(strMode_) + " and " + strWord + " cannot be combined");
  req_.mode = mode;
  strMode_ = strWord;
  return true;
}

bool Parser::TakeOption(int c, int nLong, const char* strTyped) {
  uint64_t ulValue = 0;
  switch (c) {
    case 1:  // an operand
      req_.vecImages.push_back(optarg);
      return true;
    case kOptJson:
      strJson_ = "--json";
      req_.bJson = true;
      return true;
    case kOptVerify:
      return SetMode(InfoMode::kVerify, "--verify");
    case kOptCheck:
      return SetMode(InfoMode::kCheck, "--check");
    case kOptDiff:
      return SetMode(InfoMode::kDiff, "--diff");
    case kOptListNames:
      return SetMode(InfoMode::kListNames, "--list-names");
    case kOptExtract:
      if (nLong >= 0 && kLongOptions[nLong].name == std::string("extract-index")) {
        if (!SetMode(InfoMode::kExtract, "--extract-index")) return false;
        if (!ParseCount(optarg, SIZE_MAX, ulValue))
          return Refuse("--extract-index takes an item index (0 is the first), not '" + DisplayText(optarg) + "'");
        req_.vecExtracts.push_back({true, "", size_t(ulValue)});
        return true;
      }
      req_.vecExtracts.push_back({false, optarg, 0});
      return SetMode(InfoMode::kExtract, "--extract");
    case 'o':
      req_.vecOutputs.push_back(optarg);
      return true;
    case kOptPartUnit:
      strUnit_ = "--part-unit";
      req_.load.unitSource = PartUnitSource::kOption;
      if (!ParsePartUnit(optarg, req_.load.ulPartUnit)) return Refuse(BadUnit("--part-unit", optarg));
      return true;
    case kOptNoVerify:
      strNoVerify_ = kLongOptions[nLong].name == std::string("force") ? "--force" : "--no-verify";
      req_.load.bNoVerify = true;
      return true;
    case kOptChecksums:
      strChecksums_ = "--checksums";
      req_.load.bChecksums = true;
      return true;
    case kOptMap:
      if (strMap_) return Refuse("--map is given twice");
      strMap_ = "--map";
      req_.bMap = true;
      req_.strMap = optarg;
      return true;
    case kOptProfile:
      if (strProfile_) return Refuse("--profile is given twice");
      strProfile_ = "--profile";
      if (!*optarg) return Refuse("the --profile file name is empty");
      req_.strProfile = optarg;
      return true;
    case kOptPrevious:
      if (strPrevious_) return Refuse("--previous is given twice");
      strPrevious_ = "--previous";
      if (!*optarg) return Refuse("the --previous image name is empty");
      req_.strPrevious = optarg;
      return true;
    case kOptSha256sums:
      if (strSha256sums_) return Refuse("--sha256sums is given twice");
      strSha256sums_ = "--sha256sums";
      if (!*optarg) return Refuse("the --sha256sums file name is empty");
      req_.strSha256sums = optarg;
      return true;
    case kOptManifest:
      if (strManifest_) return Refuse("--manifest is given twice");
      strManifest_ = "--manifest";
      if (!*optarg) return Refuse("the --manifest file name is empty");
      req_.strManifest = optarg;
      return true;
    case kOptSignature:
      if (!*optarg) return Refuse("the --signature file name is empty");
      req_.signatures.vecFiles.push_back(optarg);
      return true;
    case kOptSigners:
      if (strSigners_) return Refuse("--signers is given twice");
      strSigners_ = "--signers";
      if (!*optarg) return Refuse("the --signers file name is empty");
      req_.signatures.strSigners = optarg;
      return true;
    case kOptRequire:
      if (strRequire_) return Refuse("--require is given twice");
      strRequire_ = "--require";
      if (!ParseCount(optarg, kMaxRequire, ulValue) || ulValue == 0)
        return Refuse("--require takes a number of signatures from 1 to " + std::to_string(kMaxRequire) + ", not '" +
                      DisplayText(optarg) + "'");
      req_.signatures.uiRequire = unsigned(ulValue);
      return true;
    case ':':
      if (optopt == kOptRequire) return Refuse("option '--require' needs a number of signatures");
      if (optopt == kOptExtract)
        // getopt_long leaves the option's index unset when its value is
        // missing: the typed word tells the two apart.
        return Refuse(strncmp(strTyped, "--extract-", 10) == 0 ? "option '--extract-index' needs an item index"
                                                               : "option '--extract' needs an item name");
      if (optopt == kOptPartUnit) return Refuse("option '--part-unit' needs a number of bytes");
      if (optopt == kOptPrevious) return Refuse("option '--previous' needs an image");
      return Refuse("option '" + DisplayText(strTyped) + "' needs a file name");
    default:  // '?': unknown, ambiguous, or a value given to an option that takes none
      return Refuse("unknown option '" + DisplayText(strTyped) + "'");
  }
}

bool Parser::CheckTogether() {
  const InfoModeSpec& row = SpecOf(req_.mode);
  const std::vector<std::string>& vecImages = req_.vecImages;
  if (vecImages.empty()) return Refuse("no image given");
  if (row.images == InfoImages::kOne && vecImages.size() > 1)
    return Refuse("only one image can be given ('" + DisplayText(vecImages[1]) + "' is extra)");
  if (row.images == InfoImages::kTwo && vecImages.size() != 2)
    return Refuse(std::string(row.strName) + " compares two images");
  const bool bOutputs = row.takes & kTakesOutput;
  if (bOutputs && req_.vecOutputs.empty())
    return Refuse(std::string(row.strName) + " needs -o FILE (or -o - for standard output)");
  if (!bOutputs && !req_.vecOutputs.empty()) return Refuse("-o is only for " + ModesTaking(kTakesOutput));
  if (bOutputs && req_.vecOutputs.size() != req_.vecExtracts.size())
    return Refuse(Format("each --extract or --extract-index needs its own -o FILE (%zu items, %zu outputs)",
                         req_.vecExtracts.size(), req_.vecOutputs.size()));
  for (size_t i = 0; i < req_.vecOutputs.size(); ++i) {
    if (req_.vecOutputs[i].empty()) return Refuse("the output file name is empty");
    for (size_t j = 0; j < i; ++j)
      if (req_.vecOutputs[i] != "-" && req_.vecOutputs[i] == req_.vecOutputs[j])
        return Refuse("-o " + DisplayText(req_.vecOutputs[i]) + " is given twice");
  }
  const struct {
    const char* strWord;  // as typed; nullptr: not given
    unsigned takes;
  } options[] = {{strJson_, kTakesJson},
                 {strUnit_, kTakesPartUnit},
                 {strNoVerify_, kTakesNoVerify},
                 {strChecksums_, kTakesChecksums},
                 {strMap_, kTakesMap},
                 {strProfile_, kTakesProfile},
                 {strPrevious_, kTakesPrevious},
                 {strSha256sums_, kTakesSha256sums},
                 {strManifest_, kTakesManifest}};
  // --verify looks at a damaged image only to say which items its manifest
  // still vouches for.
  const bool bVerifyDamaged = req_.mode == InfoMode::kVerify && strManifest_;
  for (const auto& option : options)
    if (option.strWord && !(row.takes & option.takes) && !(bVerifyDamaged && option.takes == kTakesNoVerify))
      return Refuse(std::string(option.strWord) + " is only for " + ModesTaking(option.takes));
  if (strSha256sums_) {
    if (vecImages.size() > 1)
      return Refuse("--sha256sums writes the manifest of one image ('" + DisplayText(vecImages[1]) + "' is extra)");
    // The manifest on standard output takes the listing's place, as --map - does.
    const char* strOther = strMode_ ? strMode_ : strJson_ ? strJson_ : (req_.bMap && req_.strMap == "-") ? strMap_ : nullptr;
    if (req_.strSha256sums == "-" && strOther)
      return Refuse(std::string("--sha256sums - and ") + strOther + " both write to standard output");
  }
  // Signatures are of a manifest, judged by the signers file.
  const SignatureOptions& sigs = req_.signatures;
  if (!sigs.vecFiles.empty() && !strManifest_) return Refuse("--signature needs --manifest FILE, the file signed");
  if (!sigs.vecFiles.empty() && !strSigners_)
    return Refuse("--signature needs --signers FILE, the allowed signers (OpenSSH's allowed_signers format)");
  if (sigs.vecFiles.empty() && (strSigners_ || strRequire_))
    return Refuse(std::string(strSigners_ ? strSigners_ : strRequire_) + " needs --signature FILE");
  if (strManifest_ && req_.mode == InfoMode::kExtract)
    for (const std::string& strOutput : req_.vecOutputs)
      if (strOutput == "-")
        return Refuse("--manifest and -o - cannot be combined: the data would be written before they are proven");
  if (req_.bMap) {
    if (vecImages.size() > 1) return Refuse("--map draws one image ('" + DisplayText(vecImages[1]) + "' is extra)");
    if (req_.strMap.empty()) return Refuse("the --map file name is empty");
    // The picture on standard output takes the listing's place; nothing else may write there.
    if (req_.strMap == "-" && (strMode_ || strJson_))
      return Refuse(std::string("--map - and ") + (strMode_ ? strMode_ : strJson_) + " both write to standard output");
  }
  // The project's unit, set once for every run that checks partitions; a
  // value that does not read is refused there, so that a slip in a gate
  // shows at once. --extract and --list-names (which the shell completion
  // runs) use no unit and leave it unread.
  if ((row.takes & kTakesPartUnit) && !strUnit_ && strUnitVariable_ && *strUnitVariable_) {
    if (!ParsePartUnit(strUnitVariable_, req_.load.ulPartUnit))
      return Refuse(BadUnit(kPartUnitVariable, strUnitVariable_));
    req_.load.unitSource = PartUnitSource::kEnvironment;
  }
  if ((row.takes & kTakesProfile) && !strProfile_ && strProfileVariable_ && *strProfileVariable_)
    req_.strProfile = strProfileVariable_;
  return true;
}

InfoAction Parser::Parse(int argc, char** argv, std::string& strWhy) {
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
    bool bTaken = true;
    if (c != 1 && c != ':' && StopsAtAWord(strTyped)) {
      bTaken = Refuse("unknown option '" + DisplayText(strTyped) + "'");
    } else if (c == 'h' || c == 'V') {
      return c == 'h' ? InfoAction::kHelp : InfoAction::kVersion;
    } else {
      bTaken = TakeOption(c, nLong, strTyped);
    }
    if (!bTaken) {
      strWhy = strWhy_;
      return InfoAction::kUsageError;
    }
  }
  for (int i = optind; i < argc; ++i) req_.vecImages.push_back(argv[i]);  // after "--"
  req_.load.judge = req_.mode == InfoMode::kCheck    ? InfoJudge::kCheck
                    : req_.mode == InfoMode::kVerify ? InfoJudge::kVerify
                                                     : InfoJudge::kListing;
  if (!CheckTogether()) {
    strWhy = strWhy_;
    return InfoAction::kUsageError;
  }
  return InfoAction::kRun;
}

}  // namespace

const std::vector<InfoModeSpec>& InfoModeSpecs() { return kModes; }

const InfoModeSpec& SpecOf(InfoMode mode) {
  for (const InfoModeSpec& row : kModes)
    if (row.mode == mode) return row;
  return kModes.front();
}

InfoAction ParseInfoArgs(int argc, char** argv, const char* strUnitVariable, const char* strProfileVariable,
                         InfoRequest& request, std::string& strWhy) {
  return Parser(request, strUnitVariable, strProfileVariable).Parse(argc, argv, strWhy);
}

}  // namespace zarvok::info
