// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A package list named on the pack command line stands in for the source
// directory's own "package-file" for one run. The directory's list is moved
// aside to "pack.tmp" by a rename (so its inode, links, symbolic link and
// mode survive untouched) and moved back the same way; the stand-in is a
// fresh copy of the named list. Whatever ends the run, the directory's list
// is then either "package-file" again or, after an end no handler could see
// (SIGKILL, power loss), still "pack.tmp"; no run ever writes over either.
#pragma once

#include <string>

/// Statuses of the swap.
constexpr int kSwapCopyFailed = -2;       ///< the named list cannot be copied in
constexpr int kSwapBackupFailed = -11;    ///< the directory's list cannot be moved aside
constexpr int kSwapRestoreFailed = -12;   ///< it cannot be put back; it stays in pack.tmp
constexpr int kSwapDirectoryBusy = -14;   ///< another run swaps lists in the directory
constexpr int kSwapLeftoverBackup = -15;  ///< a pack.tmp that cannot safely be put back

/// Puts a copy of strList in place of strDir's "package-file" (strDir ends
/// in '/'), the directory's own list, when it has one, aside as "pack.tmp".
/// First it takes the directory's lock (a second run is refused while one
/// holds it), and puts back a "pack.tmp" left by an interrupted run when no
/// "package-file" stands in its way (printing a line that says so), refusing
/// otherwise. Until RestorePackageList every signal that would end the
/// process puts the directory's list back before it does, and SIGPIPE is
/// held back (a write to a closed pipe fails instead).
/// 0 to go on: "package-file" is the copy, or missing when strList was the
/// directory's list itself. Otherwise the error line has been printed and
/// the status is returned; RestorePackageList is due in either case.
int SwapInPackageList(const std::string& strDir, const char* strList);

/// Removes the stand-in, puts the directory's list back, lifts the lock and
/// the signal handling. Returns status, or, when the list must stay in
/// "pack.tmp", kSwapRestoreFailed (if status was 0) after an error line that
/// says where it is. Does nothing when no swap was begun. A SIGPIPE held
/// back meanwhile takes effect here, once everything is back.
int RestorePackageList(int status);
