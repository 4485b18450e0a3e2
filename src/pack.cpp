// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "file_handle.h"
#include "os/linux/platform.h"
#include "zarvok.h"

namespace {

// Statuses of PackImage beyond those the image format's writer has always had.
constexpr int kTooManyItems = -9;
constexpr int kImageIsInput = -10;
constexpr int kBackupFailed = -11;
constexpr int kRestoreFailed = -12;
constexpr int kParameterShared = -13;

struct PackRun {
  std::string strPath;         // source directory, ending in '/'
  std::string strFwPath;       // image path, unchanged
  std::string strPackagePath;  // strPath + "package-file"
  std::string strBackupPath;   // strPath + "pack.tmp"
  std::string strParamPath;
  const char* strPackParam = nullptr;  // the user's package list, if named
  bool bCopyPack = false;
  bool bRecoveryPack = false;
};

// ---- Interrupts while a named package list stands in the directory --------
//
// SIGINT, SIGTERM or SIGHUP in that window would otherwise leave the user's
// list as the directory's package-file (a later run without a named list
// would silently pack the wrong items) and the directory's own list in
// pack.tmp. The handler undoes the swap as far as it has gone, using only
// async-signal-safe calls on paths fixed before it was installed, then dies
// of the same signal so that the exit status still tells it.

enum BackupState : int { kNoBackup, kBackupPartial, kBackupComplete, kBackupRestored };

const char* volatile s_strPackagePath = nullptr;
const char* volatile s_strBackupPath = nullptr;
volatile sig_atomic_t s_bUserListIn = 0;   // package-file may be (part of) the user's list
volatile sig_atomic_t s_nBackup = kNoBackup;

constexpr int kInterruptSignals[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction s_oldActions[sizeof kInterruptSignals / sizeof kInterruptSignals[0]];
bool s_bInstalled[sizeof kInterruptSignals / sizeof kInterruptSignals[0]];

void UndoSwapOnSignal(int sig) {
  const char* strPackage = s_strPackagePath;
  const char* strBackup = s_strBackupPath;
  if (strPackage && strBackup) {
    if (s_bUserListIn) unlink(strPackage);
    switch (s_nBackup) {
      case kBackupPartial:  // the directory's list is still in place
      case kBackupRestored:
        unlink(strBackup);
        break;
      case kBackupComplete:
        if (copy_file_signal_safe(strBackup, strPackage)) unlink(strBackup);
        break;
      default:
        break;
    }
  }
  signal(sig, SIG_DFL);
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, sig);
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  raise(sig);
  _exit(128 + sig);
}

// Signals the caller chose to ignore (nohup, say) stay ignored.
void InstallInterruptHandlers(const std::string& strPackagePath, const std::string& strBackupPath) {
  s_strPackagePath = strPackagePath.c_str();
  s_strBackupPath = strBackupPath.c_str();
  struct sigaction action;
  memset(&action, 0, sizeof action);
  action.sa_handler = UndoSwapOnSignal;
  sigfillset(&action.sa_mask);  // one undo at a time
  for (size_t i = 0; i < sizeof kInterruptSignals / sizeof kInterruptSignals[0]; ++i) {
    s_bInstalled[i] = sigaction(kInterruptSignals[i], nullptr, &s_oldActions[i]) == 0 &&
                      s_oldActions[i].sa_handler != SIG_IGN &&
                      sigaction(kInterruptSignals[i], &action, nullptr) == 0;
  }
}

void RemoveInterruptHandlers() {
  for (size_t i = 0; i < sizeof kInterruptSignals / sizeof kInterruptSignals[0]; ++i)
    if (s_bInstalled[i]) sigaction(kInterruptSignals[i], &s_oldActions[i], nullptr);
  s_bUserListIn = 0;
  s_nBackup = kNoBackup;
  s_strPackagePath = nullptr;
  s_strBackupPath = nullptr;
}

bool SameFile(const std::string& a, const std::string& b) {
  FileIdentity idA, idB;
  return file_identity(a, idA) && file_identity(b, idB) && idA == idB;
}

// The image path must not name any file that packing reads or restores from:
// creating the image truncates it.
int RefuseImageOverInput(const PackRun& run) {
  FileIdentity idImage;
  if (!file_identity(run.strFwPath, idImage)) return 0;  // nothing there to destroy
  std::vector<std::string> inputs = {run.strPackagePath, run.strParamPath};
  if (run.strPackParam) inputs.push_back(run.strPackParam);
  if (run.bRecoveryPack) inputs.push_back(run.strBackupPath);
  for (const QVIMAGE_ITEM& item : g_vecPackItems) inputs.push_back(run.strPath + ItemFileText(item));
  for (const std::string& strInput : inputs) {
    FileIdentity id;
    if (file_identity(strInput, id) && id == idImage) {
      print_error("Error:<PackImage> the image would overwrite an input,file=%s!", strInput.c_str());
      return kImageIsInput;
    }
  }
  return 0;
}

// The reader unwraps the parameter container by the item's name alone, so a
// content shared between the parameter item and an item of another name would
// come back wrong for one of them: plain data cut by 12 bytes, or the
// container written over the parameter file's place.
int RefuseSharedParameter() {
  for (size_t i = 0; i < g_vecPackItems.size(); ++i) {
    for (size_t j = 0; j < i; ++j) {
      const QVIMAGE_ITEM& a = g_vecPackItems[j];
      const QVIMAGE_ITEM& b = g_vecPackItems[i];
      if (IsParameterItem(a) == IsParameterItem(b)) continue;
      if (!EqualsNoCase(ItemFileText(a).c_str(), ItemFileText(b).c_str())) continue;
      print_error("Error:<PackImage> %s and %s share a file but only one is the parameter!", ItemNameText(a).c_str(),
                  ItemNameText(b).c_str());
      return kParameterShared;
    }
  }
  return 0;
}

// Steps from the package list to the finished image; the caller restores the
// directory's package list afterwards whatever this returns.
int BuildImage(PackRun& run) {
  if (ParsePackageFile(run.strPackagePath) != 0) return -2;
  if (g_vecPackItems.size() > kMaxItemCount) {
    print_error("Error:<PackImage> too many items(%d),at most %d!", int(g_vecPackItems.size()), int(kMaxItemCount));
    return kTooManyItems;
  }

  reset_flash_offset(kUnsetFlashOffset);
  int nParam = FindItem("parameter");
  run.strParamPath = run.strPath + (nParam >= 0 ? ItemFileText(g_vecPackItems[nParam]) : std::string("parameter"));
  QVIMAGE_HDR imageHeader;
  memset(&imageHeader, 0, sizeof imageHeader);
  imageHeader.tag = kImageTag;
  if (ParseParamFile(imageHeader, run.strParamPath) != 0) return -3;
  if (!set_parameter_offset()) {
    print_error("Error:<PackImage> set_parameter_offset no found parameter!");
    return -7;
  }
  int nOverlap = found_error_partition();
  if (nOverlap >= 0) {
    print_error("Error:<PackImage> %s was overlapped in the parameter!", g_vecPartItems[nOverlap].name.c_str());
    return -8;
  }
  if (int status = RefuseSharedParameter()) return status;
  if (int status = RefuseImageOverInput(run)) return status;

  FilePtr fpImage(fopen(run.strFwPath.c_str(), "wb+"));
  if (!fpImage) {
    print_error("Error:<PackImage> open/create file failed,err=%d,file=%s!", errno, run.strFwPath.c_str());
    return -1;
  }
  const size_t n = g_vecPackItems.size();
  g_reservedSize = ReservedSizeFor(n);
  SetItemCount(imageHeader, n);
  // The header area is reserved by the seek alone and written last.
  fseeko(fpImage.get(), g_reservedSize, SEEK_SET);
  Crc32Stream payloadCrc;
  for (size_t i = 0; i < n; ++i)
    if (AddFile(fpImage.get(), run.strPath, int(i), &payloadCrc) != 0) return -4;

  fseeko(fpImage.get(), 0, SEEK_END);
  SetImageLength(imageHeader, uint64_t(ftello(fpImage.get())));
  fseeko(fpImage.get(), 0, SEEK_SET);
  uint_8 header[kHeaderDiskSize];
  EncodeHeader(imageHeader, header);
  if (fwrite(header, 1, sizeof header, fpImage.get()) != sizeof header) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return -5;
  }
  uint_32 uiHeadCrc = CRC_32(header, sizeof header);
  // The records and the close are checked too: a buffered write that fails
  // there would otherwise leave an image with a broken table behind an OK.
  bool bWritten = true;
  for (const QVIMAGE_ITEM& item : g_vecPackItems) {
    uint_8 record[kItemDiskSize];
    EncodeItem(item, record);
    bWritten = bWritten && fwrite(record, 1, sizeof record, fpImage.get()) == sizeof record;
    uiHeadCrc = Crc32Update(uiHeadCrc, record, sizeof record);
  }
  if (!bWritten || !CloseChecked(fpImage)) {
    print_error("Error:<PackImage> write head info failed,err=%d!", errno);
    return -5;
  }

  // The image is the header area (header, records, zeros up to
  // g_reservedSize) followed by the payload, so its CRC follows from the two
  // parts' CRCs; zeros extend a CRC as a combine with CRC 0 does. Without any
  // payload the file ends after the records and AddCRC32 reads it instead.
  const uint64_t ulUsed = kHeaderDiskSize + uint64_t(kItemDiskSize) * n;
  uiHeadCrc = Crc32Combine(uiHeadCrc, 0, g_reservedSize - ulUsed);
  const uint_32 uiImageCrc = Crc32Combine(uiHeadCrc, payloadCrc.crc, payloadCrc.length);
  const long long llCovered = payloadCrc.length > 0 ? (long long)(g_reservedSize + payloadCrc.length) : -1;

  printf("Add CRC...\n");
  if (AddCRC32(run.strFwPath.c_str(), uiImageCrc, llCovered) != 0) return -6;
  printf("Make firmware OK!\n");
  return 0;
}

// Puts the user's package list in place of the directory's own, keeping the
// latter as pack.tmp. 0 to go on; otherwise nothing has been changed.
int SwapInPackageList(PackRun& run) {
  if (SameFile(run.strPackParam, run.strBackupPath)) {
    print_error("Error:<PackImage> your package-file is the backup file,file=%s!", run.strPackParam);
    return kBackupFailed;
  }
  run.bCopyPack = true;
  if (exist_file(run.strPackagePath)) {
    // The directory's list is removed only once its copy is known complete.
    s_nBackup = kBackupPartial;
    if (!copy_file(run.strPackagePath, run.strBackupPath)) {
      int err = errno;
      remove(run.strBackupPath.c_str());
      s_nBackup = kNoBackup;
      print_error("Error:<PackImage> backup package-file failed,err=%d,file=%s!", err, run.strPackagePath.c_str());
      return kBackupFailed;
    }
    s_nBackup = kBackupComplete;
    remove(run.strPackagePath.c_str());
    run.bRecoveryPack = true;
  }
  return 0;
}

// Copies the user's list into the directory. A source that is gone (it was
// the directory's own list, just moved aside) is left to the package list
// step to report; any other failure is reported here, and a partial copy is
// never parsed.
int CopyInPackageList(PackRun& run) {
  s_bUserListIn = 1;
  if (copy_file(run.strPackParam, run.strPackagePath)) return 0;
  int err = errno;
  remove(run.strPackagePath.c_str());
  if (!exist_file(run.strPackParam)) return 0;
  print_error("Error:<PackImage> copy package-file failed,err=%d,file=%s!", err, run.strPackParam);
  return -2;
}

int RestorePackageList(PackRun& run, int status) {
  if (run.bCopyPack) remove(run.strPackagePath.c_str());
  s_bUserListIn = 0;
  if (run.bRecoveryPack) {
    if (!copy_file(run.strBackupPath, run.strPackagePath)) {
      // pack.tmp stays: it is now the only copy of the directory's list.
      s_nBackup = kNoBackup;
      int err = errno;
      remove(run.strPackagePath.c_str());
      print_error("Error:<PackImage> restore package-file failed,err=%d,file=%s!(kept in %s)", err,
                  run.strPackagePath.c_str(), run.strBackupPath.c_str());
      return status != 0 ? status : kRestoreFailed;
    }
    s_nBackup = kBackupRestored;
    remove(run.strBackupPath.c_str());
    s_nBackup = kNoBackup;
  }
  return status;
}

}  // namespace

int PackImage(int argc, char** argv) {
  printf("------ PACKAGE ------\n");
  PackRun run;
  run.strPath = NormalizeDirPath(argv[2]);
  run.strFwPath = argv[3];
  g_vecPackItems.clear();
  g_vecPartItems.clear();
  run.strPackagePath = run.strPath + "package-file";
  run.strBackupPath = run.strPath + "pack.tmp";

  int status = 0;
  if (argc >= 5) {
    run.strPackParam = argv[4];
    if (!exist_file(run.strPackParam)) {
      print_error("Error:<PackImage> your package-file is not existed!(file=%s)", run.strPackParam);
      return -8;
    }
    InstallInterruptHandlers(run.strPackagePath, run.strBackupPath);
    status = SwapInPackageList(run);
    if (status != 0) {
      RemoveInterruptHandlers();
      return status;
    }
    status = CopyInPackageList(run);
  }
  if (status == 0) status = BuildImage(run);
  status = RestorePackageList(run, status);
  if (run.strPackParam) RemoveInterruptHandlers();
  return status;
}
