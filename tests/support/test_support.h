// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Helpers shared by the test programs: temporary directories, whole-file
// reads and writes, and running the zarvok binary as a child process.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace zt {

/// A fresh directory under the system's temporary directory (or under
/// parent), removed with everything in it when the object goes away.
class TempDir {
 public:
  TempDir();
  explicit TempDir(const std::string& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::string& path() const { return path_; }
  /// path() + "/" + rel
  std::string operator/(const std::string& rel) const { return path_ + "/" + rel; }

 private:
  std::string path_;
};

/// Writes bytes to path, creating the parent directories.
void WriteFile(const std::string& path, const std::string& bytes);
/// Writes content to path with every 4096-byte block of zeros left as a
/// hole (where the file system keeps holes).
void WriteWithHoles(const std::string& path, const std::string& content);
/// Whole content of path; fails the test when it cannot be read.
std::string ReadFile(const std::string& path);
/// Reads two descriptors (a child's pipes, a terminal's master) as they
/// fill, into a and b, until both end; the caller closes them.
void ReadBoth(int fdA, std::string& a, int fdB, std::string& b);
bool Exists(const std::string& path);
/// Deterministic pseudo-random bytes.
std::string RandomBytes(size_t n, unsigned seed);

struct RunResult {
  std::string out;  ///< everything the child wrote to standard output
  std::string err;  ///< everything it wrote to standard error
  int status = -1;  ///< exit status, or 128 + signal number
  long peak_rss_kib = 0;  ///< the child's peak resident memory, in KiB
  /// Bytes the child read from files and pipes by its read calls (rchar of
  /// /proc/PID/io, taken once it has ended), -1 when that could not be read.
  long long read_bytes = -1;
};

struct RunOptions {
  std::string cwd;                        ///< working directory; empty: inherit
  std::function<void()> in_child;         ///< runs in the child before exec
};

/// Runs the binary at program with args (argv[0] is program unless
/// argv0 is given), capturing both output streams.
RunResult Run(const std::string& program, const std::vector<std::string>& args, const RunOptions& options = {},
              const std::string& argv0 = "");

/// For a child about to run a tool: every signal at its default action and
/// none blocked, whatever the test process inherited, and no core files.
void DefaultSignals();

/// Starts program with args in a child (its pid; the caller waits for it),
/// standard input and outputs on /dev/null, with DefaultSignals, after
/// prepare (in the child): for a test that signals or watches the run.
int StartQuiet(const std::string& program, const std::vector<std::string>& args,
               const std::function<void()>& prepare = nullptr);

/// The zarvok binary under test.
std::string ZarvokPath();
/// Runs zarvok with args.
RunResult Zarvok(const std::vector<std::string>& args, const RunOptions& options = {});

/// The zarvok-info binary under test.
std::string ZarvokInfoPath();
/// Runs zarvok-info with args.
RunResult ZarvokInfo(const std::vector<std::string>& args, const RunOptions& options = {});

/// The error line form: ESC "[30;41m" message ESC "[37;40m" "\r\n".
std::string ErrorLine(const std::string& message);
/// The title line that starts every run.
std::string TitleLine();

}  // namespace zt
