// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok: builds and takes apart firmware update images, a client of
// libzarvok that words every line itself.
#include <signal.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <zarvok/zarvok.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "console.h"
#include "pack_check.h"
#include "progress_line.h"
#include "signal_cleanup.h"

using namespace zarvok::cli;
using zarvok::term::ProgressLine;

namespace {

// Whether standard output is the file at path, and one that lines written
// there would change: a regular file or a block device (a pipe or a
// terminal reached as /dev/stdout is the command's own error to report).
bool StdoutIsTheFile(const char* path) {
  struct stat stPath, stOut;
  if (stat(path, &stPath) != 0 || !(S_ISREG(stPath.st_mode) || S_ISBLK(stPath.st_mode))) return false;
  return fstat(STDOUT_FILENO, &stOut) == 0 && stOut.st_dev == stPath.st_dev && stOut.st_ino == stPath.st_ino;
}

// Each event's line, printed as it happens, after the progress line (on
// standard error, when that is a terminal) is wiped.
int PrintPackEvent(void* user, const zarvok_event* event) {
  ProgressLine& progress = *static_cast<ProgressLine*>(user);
  progress.Clear();
  fputs(PackEventText(*event).c_str(), stdout);
  progress.Flush(stdout);
  return 0;
}

// -unpack's lines: the verification's until the image is verified, the
// unpack's after.
struct UnpackLines {
  ProgressLine progress;
  bool bVerified = false;
};

int PrintUnpackEvent(void* user, const zarvok_event* event) {
  UnpackLines& lines = *static_cast<UnpackLines*>(user);
  ProgressLine& progress = lines.progress;
  progress.Clear();
  if (!lines.bVerified && event->kind == ZARVOK_EVENT_IMAGE_VERIFIED) {
    lines.bVerified = true;
    progress.SetPrefix("");
    printf("OK\r\n");
    progress.Flush(stdout);
    progress.Start();
    return 0;
  }
  if (!lines.bVerified && event->kind == ZARVOK_EVENT_ERROR && event->error) {
    progress.SetPrefix("");
    fputs(OpenFailureText(*event->error).c_str(), stdout);
    return 0;
  }
  fputs(UnpackEventText(*event).c_str(), stdout);
  progress.Flush(stdout);
  return 0;
}

// An empty SRC or DEST is the root directory.
const char* DirOrRoot(const char* dir) { return dir[0] != '\0' ? dir : "/"; }

bool Pack(const char* src, const char* image, const char* list) {
  printf("------ PACKAGE ------\n");
  ProgressLine progress;
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = DirOrRoot(src);
  request.image_path = image;
  request.list_path = list;
  request.progress = progress.Callback();
  request.progress_user = &progress;
  const bool bDone = zarvok_pack(&request, PrintPackEvent, &progress, nullptr) == ZARVOK_OK;
  progress.Clear();
  if (!bDone) return false;
  printf("Make firmware OK!\n");
  // With a unit known from the environment, what the device would refuse is
  // told on standard error; the pack itself has succeeded.
  for (const std::string& strLine : PackWarnings(image, getenv(kPartUnitVariable), getenv(kProfileVariable)))
    fputs(strLine.c_str(), stderr);
  return true;
}

bool Unpack(const char* path, const char* dest) {
  const char* kChecking = "Check file... ";
  fputs(kChecking, stdout);
  // The verification's line is drawn after the text standing on its row.
  UnpackLines lines;
  lines.progress.Flush(stdout);
  lines.progress.SetPrefix(kChecking);
  // One read of the image: the items are written while its CRC is taken,
  // and only once it matched do they stand in place.
  const bool bDone = zarvok_unpack_path(path, DirOrRoot(dest), lines.progress.Callback(), &lines.progress,
                                        PrintUnpackEvent, &lines, nullptr) == ZARVOK_OK;
  lines.progress.Clear();
  if (bDone) printf("Unpack firmware OK!\r\n");
  return bDone;
}

}  // namespace

int main(int argc, char** argv) {
  // Past a file-size limit a write must fail (EFBIG) and be reported like any
  // other short write, not kill the process halfway through a pack.
  signal(SIGXFSZ, SIG_IGN);
  // A signal that ends the run removes the image being written beside its
  // path first.
  zarvok::term::CleanUpOnSignals();
  // Only a command that ran, or the help or version asked for alone, exits 0:
  // a script must not carry on after the usage text of a botched command
  // line. Each command needs both its operands (-pack SRC IMAGE, -unpack
  // IMAGE DEST); an empty SRC or DEST is the root directory.
  const bool bHelp = argc == 2 && (strcmp(argv[1], "--help") == 0 || strcmp(argv[1], "-h") == 0);
  const bool bVersion = argc == 2 && (strcmp(argv[1], "--version") == 0 || strcmp(argv[1], "-V") == 0);
  const bool bPack = argc > 3 && strcasecmp(argv[1], "-pack") == 0;
  const bool bUnpack = argc > 3 && strcasecmp(argv[1], "-unpack") == 0;
  // Standard output opened on the image (1<>IMAGE) would take the title and
  // every progress line into it: into -unpack's input, or into the image a
  // failed -pack must leave as it was. Any error line would land there too,
  // so the run ends with its failure status and prints nothing.
  if (bPack && StdoutIsTheFile(argv[3])) return -2;
  if (bUnpack && StdoutIsTheFile(argv[2])) return -3;
  printf("%s", strTitle.c_str());
  printf("\r\n");
  if (bVersion) return 0;
  if (!bPack && !bUnpack) {
    usage(argv[0]);
    return bHelp ? 0 : -1;
  }
  if (bPack) {
    if (!Pack(argv[2], argv[3], argc > 4 ? argv[4] : nullptr)) {
      print_error("------ FAILED ------");
      return -2;
    }
  } else if (!Unpack(argv[2], argv[3])) {
    print_error("------ FAILED ------");
    return -3;
  }
  printf("------ OK ------\n");
  return 0;
}
