// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/allowed_signers.h"

#include <strings.h>

#include <cstring>
#include <ctime>

#include "lib/ssh_signature.h"
#include "lib/text_lines.h"

namespace zarvok {

namespace {

// The key types OpenSSH reads from a key line; what follows the principals
// is the key when it starts with one of them, else the options.
constexpr std::string_view kKeyTypes[] = {
    "ssh-ed25519",
    "ssh-rsa",
    "ssh-dss",
    "ecdsa-sha2-nistp256",
    "ecdsa-sha2-nistp384",
    "ecdsa-sha2-nistp521",
    "sk-ssh-ed25519@openssh.com",
    "sk-ecdsa-sha2-nistp256@openssh.com",
    "ssh-xmss@openssh.com",
    "ssh-ed25519-cert-v01@openssh.com",
    "ssh-rsa-cert-v01@openssh.com",
    "ssh-dss-cert-v01@openssh.com",
    "ecdsa-sha2-nistp256-cert-v01@openssh.com",
    "ecdsa-sha2-nistp384-cert-v01@openssh.com",
    "ecdsa-sha2-nistp521-cert-v01@openssh.com",
    "sk-ssh-ed25519-cert-v01@openssh.com",
    "sk-ecdsa-sha2-nistp256-cert-v01@openssh.com",
    "ssh-xmss-cert-v01@openssh.com",
};

// OpenSSH's longest pattern of a list; a longer one matches nothing.
constexpr size_t kMaxPattern = 1022;

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

void SkipBlanks(std::string_view& str) {
  while (!str.empty() && IsBlank(str[0])) str.remove_prefix(1);
}

// The next run of characters up to a blank.
std::string_view Word(std::string_view& str) {
  size_t n = 0;
  while (n < str.size() && !IsBlank(str[n])) ++n;
  std::string_view word = str.substr(0, n);
  str.remove_prefix(n);
  return word;
}

bool IsKeyType(std::string_view word) {
  for (std::string_view type : kKeyTypes)
    if (word == type) return true;
  return false;
}

// '*' and '?' globbing, backtracking only to the last '*': linear in each
// try, so a pattern of many stars costs no more than the product of the
// lengths.
bool MatchPattern(std::string_view text, std::string_view pattern) {
  size_t t = 0, p = 0, starP = std::string_view::npos, starT = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++t;
      ++p;
    } else if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starT = t;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      t = ++starT;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// A quoted option value: "..." with \" for a quote, as OpenSSH dequotes it.
bool Dequote(std::string_view& opts, std::string& value) {
  if (opts.empty() || opts[0] != '"') return false;
  value.clear();
  for (size_t i = 1; i < opts.size(); ++i) {
    if (opts[i] == '\\' && i + 1 < opts.size() && opts[i + 1] == '"') {
      value += '"';
      ++i;
    } else if (opts[i] == '"') {
      opts.remove_prefix(i + 1);
      return true;
    } else {
      value += opts[i];
    }
  }
  return false;
}

bool TakeName(std::string_view& opts, std::string_view name) {
  if (opts.size() < name.size() || strncasecmp(opts.data(), name.data(), name.size()) != 0) return false;
  opts.remove_prefix(name.size());
  return true;
}

// The options field, up to the first blank outside quotes.
bool OptionsField(std::string_view& rest, std::string_view& opts) {
  bool bQuoted = false;
  size_t n = 0;
  for (; n < rest.size() && (bQuoted || !IsBlank(rest[n])); ++n) {
    if (rest[n] == '\\' && bQuoted && n + 1 < rest.size() && rest[n + 1] == '"')
      ++n;
    else if (rest[n] == '"')
      bQuoted = !bQuoted;
  }
  if (bQuoted) return false;
  opts = rest.substr(0, n);
  rest.remove_prefix(n);
  return true;
}

bool ParseOptions(std::string_view opts, AllowedSigner& signer, SignersFault& fault) {
  std::string strValue;
  while (!opts.empty()) {
    std::string_view probe = opts;
    if (TakeName(probe, "cert-authority") && (probe.empty() || probe[0] == ',')) {
      fault.bCertAuthority = true;
      fault.strReason = "cert-authority is not supported";
      return false;
    }
    int64_t* pTime = nullptr;
    const char* strName = nullptr;
    if (TakeName(opts, "namespaces=")) {
      if (signer.bNamespaces) {
        fault.strReason = "namespaces given twice";
        return false;
      }
      if (!Dequote(opts, signer.strNamespaces)) {
        fault.strReason = "namespaces without its quoted value";
        return false;
      }
      signer.bNamespaces = true;
    } else if ((strName = "valid-after", pTime = &signer.validAfter, TakeName(opts, "valid-after=")) ||
               (strName = "valid-before", pTime = &signer.validBefore, TakeName(opts, "valid-before="))) {
      if (*pTime != 0) {
        fault.strReason = std::string(strName) + " given twice";
        return false;
      }
      if (!Dequote(opts, strValue) || !ParseSshTime(strValue, *pTime)) {
        fault.strReason = std::string(strName) + " is not a time (\"YYYYMMDD[HHMM[SS]][Z]\")";
        return false;
      }
    } else {
      fault.strReason = "unknown option";
      return false;
    }
    if (opts.empty()) break;
    if (opts[0] != ',' || opts.size() == 1) {
      fault.strReason = "options not separated by ','";
      return false;
    }
    opts.remove_prefix(1);
  }
  if (signer.validAfter != 0 && signer.validBefore != 0 && signer.validBefore <= signer.validAfter) {
    fault.strReason = "valid-before is not after valid-after";
    return false;
  }
  return true;
}

bool ParseLine(std::string_view rest, AllowedSigner& signer, SignersFault& fault) {
  // The principals: one quoted field, or a word without quotes.
  if (rest[0] == '"') {
    const size_t close = rest.find('"', 1);
    if (close == std::string_view::npos || close == 1 || (close + 1 < rest.size() && !IsBlank(rest[close + 1]))) {
      fault.strReason = "the principals' quotes do not close the field";
      return false;
    }
    signer.principals = rest.substr(0, close + 1);
    rest.remove_prefix(close + 1);
  } else {
    signer.principals = Word(rest);
    if (signer.principals.find_first_of("\"=") != std::string_view::npos) {
      fault.strReason = "a quote or '=' inside the principals";
      return false;
    }
  }
  SkipBlanks(rest);
  std::string_view opts;
  std::string_view probe = rest;
  if (!IsKeyType(Word(probe))) {
    if (!OptionsField(rest, opts)) {
      fault.strReason = "the options' quotes do not close";
      return false;
    }
    SkipBlanks(rest);
  }
  const std::string_view type = Word(rest);
  if (type.empty()) {
    fault.strReason = "no key";
    return false;
  }
  if (!IsKeyType(type)) {
    fault.strReason = "not a key type";
    return false;
  }
  SkipBlanks(rest);
  const std::string_view base64 = Word(rest);
  SshPublicKey key;
  if (!DecodeBase64(base64, signer.strKeyBlob) || ParseSshPublicKey(signer.strKeyBlob, key) == KeyParse::kMalformed ||
      key.strType != type) {
    fault.strReason = "the key does not decode as its type";
    return false;
  }
  signer.strKeyType.assign(type);
  return opts.empty() || ParseOptions(opts, signer, fault);
}

}  // namespace

int MatchPatternList(std::string_view text, std::string_view patterns) {
  int iResult = 0;
  for (;;) {
    const size_t comma = patterns.find(',');
    std::string_view pattern = patterns.substr(0, comma);
    const bool bNegated = !pattern.empty() && pattern[0] == '!';
    if (bNegated) pattern.remove_prefix(1);
    if (pattern.size() > kMaxPattern) return 0;
    if (MatchPattern(text, pattern)) {
      if (bNegated) return -1;
      iResult = 1;
    }
    if (comma == std::string_view::npos) break;
    patterns.remove_prefix(comma + 1);
  }
  return iResult;
}

bool ParseSshTime(std::string_view text, int64_t& seconds) {
  bool bUtc = false;
  if (text.size() > 1 && (text.back() == 'Z' || text.back() == 'z')) {
    bUtc = true;
    text.remove_suffix(1);
  } else if (text.size() > 3 && strncasecmp(text.data() + text.size() - 3, "UTC", 3) == 0) {
    bUtc = true;
    text.remove_suffix(3);
  }
  if (text.size() != 8 && text.size() != 12 && text.size() != 14) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  // The fields read as ssh-keygen reads them, by strptime, so that a day
  // past its month's end rolls over the same way.
  char buf[32];
  const char* strFormat = "%Y-%m-%d";
  const char* s = text.data();
  if (text.size() == 8) {
    snprintf(buf, sizeof buf, "%.4s-%.2s-%.2s", s, s + 4, s + 6);
  } else if (text.size() == 12) {
    strFormat = "%Y-%m-%dT%H:%M";
    snprintf(buf, sizeof buf, "%.4s-%.2s-%.2sT%.2s:%.2s", s, s + 4, s + 6, s + 8, s + 10);
  } else {
    strFormat = "%Y-%m-%dT%H:%M:%S";
    snprintf(buf, sizeof buf, "%.4s-%.2s-%.2sT%.2s:%.2s:%.2s", s, s + 4, s + 6, s + 8, s + 10, s + 12);
  }
  struct tm tm;
  memset(&tm, 0, sizeof tm);
  const char* end = strptime(buf, strFormat, &tm);
  if (end == nullptr || *end != '\0') return false;
  const time_t t = bUtc ? timegm(&tm) : mktime(&tm);
  if (t <= 0) return false;
  seconds = int64_t(t);
  return true;
}

bool ParseAllowedSigners(std::string_view text, std::vector<AllowedSigner>& signers, SignersFault& fault) {
  signers.clear();
  LineCursor cursor(text);
  std::string_view line;
  size_t nLine = 0;
  while (cursor.Next(line)) {
    ++nLine;
    SkipBlanks(line);
    if (line.empty() || line[0] == '#') continue;
    AllowedSigner signer;
    signer.line = nLine;
    fault = SignersFault();
    fault.line = nLine;
    if (line.find('\0') != std::string_view::npos) {
      fault.strReason = "a zero byte";
      return false;
    }
    if (!ParseLine(line, signer, fault)) return false;
    signers.push_back(std::move(signer));
  }
  fault = SignersFault();
  return true;
}

}  // namespace zarvok
