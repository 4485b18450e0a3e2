// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// OpenSSH's allowed_signers file: which keys may sign, for which
// principals, namespaces and times. Read whole and refused whole: a line
// this reader cannot take fails the file, naming the line, rather than
// being skipped, since a skipped line changes what the file says.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zarvok {

/// One key line.
struct AllowedSigner {
  size_t line = 0;              ///< 1-based
  std::string_view principals;  ///< the field as written (quotes included), a view into the file
  std::string strKeyType;       ///< the key type text
  std::string strKeyBlob;       ///< the decoded key blob: what a signature's key is compared with
  bool bNamespaces = false;     ///< a namespaces= option was given
  std::string strNamespaces;    ///< its pattern list, unquoted
  int64_t validAfter = 0;       ///< seconds since the epoch; 0 when not given
  int64_t validBefore = 0;      ///< seconds since the epoch; 0 when not given
};

/// Why a file was refused.
struct SignersFault {
  size_t line = 0;
  bool bCertAuthority = false;  ///< the line is a cert-authority line
  std::string strReason;        ///< for people: what is wrong with the line
};

/// Reads an allowed_signers text: `principals [options] keytype base64
/// [comment]` a line, '#' lines and blank lines ignored; options
/// cert-authority, namespaces="patterns", valid-after="time",
/// valid-before="time" (names in any letter case, comma-separated, values
/// quoted, as ssh-keygen takes them). False, with fault set, for the first
/// line that does not read (a key that does not decode or whose blob claims
/// another type, an unknown or repeated option, a time that does not read,
/// valid-before not after valid-after, a zero byte) or that is
/// cert-authority, which certificates alone use and this reader does not
/// take. Time in proportion to the text's size.
bool ParseAllowedSigners(std::string_view text, std::vector<AllowedSigner>& signers, SignersFault& fault);

/// OpenSSH's reading of a time option: YYYYMMDD, YYYYMMDDHHMM or
/// YYYYMMDDHHMMSS, then "Z" or "UTC" (either case) for UTC, else local time
/// (read as mktime reads it, without daylight saving time, as ssh-keygen
/// does). False for any other text or a time at or before the epoch.
bool ParseSshTime(std::string_view text, int64_t& seconds);

/// OpenSSH's match of a text against a comma-separated list of patterns
/// ('*' any run, '?' any one character, '!' in front negates): 1 when a
/// pattern matches and no negated one does, -1 when a negated one matches,
/// 0 when none does. Time in proportion to the product of the lengths.
int MatchPatternList(std::string_view text, std::string_view patterns);

}  // namespace zarvok
