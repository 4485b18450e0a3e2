// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Ways to copy a file into another while its CRC sees every byte once, each
// alone in a process, so that bench/pack_copy.sh can time them against cat
// and -pack on the same files: copy_candidates WAY INPUT OUTPUT. Prints the
// CRC of the input (every way must agree). Not fault-proof: a demonstration
// on files that nobody changes meanwhile.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "lib/crc/crc.h"

using namespace zarvok;

namespace {

constexpr size_t kChunk = 1 << 20;   // as the payload writer's reads
constexpr size_t kWindow = 8 << 20;  // mapped at a time
constexpr size_t kSmall = 128 << 10; // the CRC's own reads beside copy_file_range

[[noreturn]] void Die(const char* what) {
  perror(what);
  exit(1);
}

void WriteAt(int fd, const uint8_t* p, size_t n, off_t at) {
  while (n > 0) {
    const ssize_t w = pwrite(fd, p, n, at);
    if (w <= 0) Die("pwrite");
    p += w;
    n -= size_t(w);
    at += w;
  }
}

void CopyRange(int in, int out, uint64_t at, size_t n) {
  loff_t i = loff_t(at), o = loff_t(at);
  while (n > 0) {
    const ssize_t c = copy_file_range(in, &i, out, &o, n, 0);
    if (c <= 0) Die("copy_file_range");
    n -= size_t(c);
  }
}

const uint8_t* Map(int fd, uint64_t at, size_t n, int flags) {
  void* p = mmap(nullptr, n, PROT_READ, MAP_SHARED | flags, fd, off_t(at));
  if (p == MAP_FAILED) Die("mmap");
  return static_cast<const uint8_t*>(p);
}

// pread into one buffer, pwrite it, CRC it: the payload writer on one core.
uint32_t Pread(int in, int out, uint64_t size) {
  std::vector<uint8_t> buf(kChunk);
  uint32_t crc = 0;
  for (uint64_t at = 0; at < size;) {
    const ssize_t got = pread(in, buf.data(), kChunk, off_t(at));
    if (got <= 0) Die("pread");
    WriteAt(out, buf.data(), size_t(got), off_t(at));
    crc = Crc32Update(crc, buf.data(), uint64_t(got));
    at += uint64_t(got);
  }
  return crc;
}

// A second thread preads four chunks ahead; the CRC is taken on the writing
// thread (bCrcOnReader false, the payload writer's shape) or on the reading
// one, right after the read.
uint32_t PreadAhead(int in, int out, uint64_t size, bool bCrcOnReader) {
  constexpr int kBuffers = 4;
  std::vector<uint8_t> mem(kChunk * kBuffers);
  std::mutex mutex;
  std::condition_variable cvReady, cvFree;
  std::deque<std::pair<uint8_t*, ssize_t>> ready;
  std::vector<uint8_t*> free;
  for (int i = 0; i < kBuffers; ++i) free.push_back(mem.data() + size_t(i) * kChunk);
  uint32_t crc = 0;
  std::thread reader([&] {
    for (uint64_t at = 0;;) {
      uint8_t* buf;
      {
        std::unique_lock<std::mutex> lock(mutex);
        cvFree.wait(lock, [&] { return !free.empty(); });
        buf = free.back();
        free.pop_back();
      }
      const ssize_t got = at < size ? pread(in, buf, kChunk, off_t(at)) : 0;
      if (got > 0) {
        at += uint64_t(got);
        if (bCrcOnReader) crc = Crc32Update(crc, buf, uint64_t(got));
      }
      {
        std::lock_guard<std::mutex> lock(mutex);
        ready.emplace_back(buf, got);
      }
      cvReady.notify_one();
      if (got <= 0) return;
    }
  });
  for (uint64_t at = 0;;) {
    std::pair<uint8_t*, ssize_t> chunk;
    {
      std::unique_lock<std::mutex> lock(mutex);
      cvReady.wait(lock, [&] { return !ready.empty(); });
      chunk = ready.front();
      ready.pop_front();
    }
    if (chunk.second < 0) Die("pread");
    if (chunk.second == 0) break;
    WriteAt(out, chunk.first, size_t(chunk.second), off_t(at));
    if (!bCrcOnReader) crc = Crc32Update(crc, chunk.first, uint64_t(chunk.second));
    at += uint64_t(chunk.second);
    {
      std::lock_guard<std::mutex> lock(mutex);
      free.push_back(chunk.first);
    }
    cvFree.notify_one();
  }
  reader.join();
  return crc;
}

// Two threads copy alternate chunks, each with pread and pwrite into its own
// buffer, so that no chunk crosses from one core's cache to another's; each
// chunk's CRC is taken where it was read, and the CRCs are combined in order.
uint32_t PreadSplit(int in, int out, uint64_t size) {
  const uint64_t chunks = (size + kChunk - 1) / kChunk;
  std::vector<uint32_t> crcs(chunks);
  auto copy = [&](uint64_t first) {
    std::vector<uint8_t> buf(kChunk);
    for (uint64_t c = first; c < chunks; c += 2) {
      const uint64_t at = c * kChunk;
      const size_t n = size_t(std::min<uint64_t>(kChunk, size - at));
      if (pread(in, buf.data(), n, off_t(at)) != ssize_t(n)) Die("pread");
      WriteAt(out, buf.data(), n, off_t(at));
      crcs[c] = Crc32Update(0, buf.data(), n);
    }
  };
  std::thread other(copy, 1);
  copy(0);
  other.join();
  uint32_t crc = 0;
  for (uint64_t c = 0; c < chunks; ++c)
    crc = Crc32Combine(crc, crcs[c], std::min<uint64_t>(kChunk, size - c * kChunk));
  return crc;
}

enum class MapWrite { kPwrite, kVmsplice };

// The input mapped window by window (populated up front, or only advised),
// the CRC taken from the mapping and the bytes written from it: one copy.
uint32_t Mapped(int in, int out, uint64_t size, bool bPopulate, MapWrite how) {
  int pipefd[2] = {-1, -1};
  if (how == MapWrite::kVmsplice) {
    if (pipe(pipefd) != 0) Die("pipe");
    fcntl(pipefd[1], F_SETPIPE_SZ, int(kChunk));
  }
  uint32_t crc = 0;
  for (uint64_t at = 0; at < size; at += kWindow) {
    const size_t n = size_t(std::min<uint64_t>(kWindow, size - at));
    const uint8_t* p = Map(in, at, n, bPopulate ? MAP_POPULATE : 0);
    if (!bPopulate) {
      madvise(const_cast<uint8_t*>(p), n, MADV_SEQUENTIAL);
      madvise(const_cast<uint8_t*>(p), n, MADV_WILLNEED);
    }
    crc = Crc32Update(crc, p, n);
    if (how == MapWrite::kPwrite) {
      WriteAt(out, p, n, off_t(at));
    } else {
      loff_t o = loff_t(at);
      for (size_t done = 0; done < n;) {
        struct iovec iov = {const_cast<uint8_t*>(p) + done, std::min(n - done, kChunk)};
        const ssize_t given = vmsplice(pipefd[1], &iov, 1, 0);
        if (given <= 0) Die("vmsplice");
        for (ssize_t left = given; left > 0;) {
          const ssize_t moved = splice(pipefd[0], nullptr, out, &o, size_t(left), SPLICE_F_MOVE);
          if (moved <= 0) Die("splice");
          left -= moved;
        }
        done += size_t(given);
      }
    }
    munmap(const_cast<uint8_t*>(p), n);
  }
  return crc;
}

enum class CrcFrom { kNone, kInputMap, kOutputMap, kInputRead };

// copy_file_range for the bytes, window by window, and the CRC from
// elsewhere: a mapping of the input, of the output, or small preads.
uint32_t KernelCopy(int in, int out, uint64_t size, CrcFrom from) {
  std::vector<uint8_t> buf(kSmall);
  uint32_t crc = 0;
  for (uint64_t at = 0; at < size; at += kWindow) {
    const size_t n = size_t(std::min<uint64_t>(kWindow, size - at));
    CopyRange(in, out, at, n);
    if (from == CrcFrom::kInputRead) {
      for (size_t done = 0; done < n;) {
        const ssize_t got = pread(in, buf.data(), std::min(kSmall, n - done), off_t(at + done));
        if (got <= 0) Die("pread");
        crc = Crc32Update(crc, buf.data(), uint64_t(got));
        done += size_t(got);
      }
    } else if (from != CrcFrom::kNone) {
      const uint8_t* p = Map(from == CrcFrom::kInputMap ? in : out, at, n, MAP_POPULATE);
      crc = Crc32Update(crc, p, n);
      munmap(const_cast<uint8_t*>(p), n);
    }
  }
  return crc;
}

}  // namespace

int main(int argc, char** argv) {
  static const char* const kWays =
      "pread pread-ahead pread-ahead-crc-on-reader pread-split mmap-pwrite mmap-advise-pwrite mmap-vmsplice "
      "cfr-crc-input-map cfr-crc-output-map cfr-crc-pread cfr-no-crc";
  if (argc != 4) {
    fprintf(stderr, "usage: %s WAY INPUT OUTPUT\nways: %s\n", argv[0], kWays);
    return 2;
  }
  const std::string way = argv[1];
  const int in = open(argv[2], O_RDONLY);
  if (in < 0) Die(argv[2]);
  const int out = open(argv[3], O_RDWR | O_CREAT | O_TRUNC, 0644);
  if (out < 0) Die(argv[3]);
  struct stat st;
  if (fstat(in, &st) != 0) Die("fstat");
  const uint64_t size = uint64_t(st.st_size);
  uint32_t crc;
  if (way == "pread") crc = Pread(in, out, size);
  else if (way == "pread-ahead") crc = PreadAhead(in, out, size, false);
  else if (way == "pread-ahead-crc-on-reader") crc = PreadAhead(in, out, size, true);
  else if (way == "pread-split") crc = PreadSplit(in, out, size);
  else if (way == "mmap-pwrite") crc = Mapped(in, out, size, true, MapWrite::kPwrite);
  else if (way == "mmap-advise-pwrite") crc = Mapped(in, out, size, false, MapWrite::kPwrite);
  else if (way == "mmap-vmsplice") crc = Mapped(in, out, size, true, MapWrite::kVmsplice);
  else if (way == "cfr-crc-input-map") crc = KernelCopy(in, out, size, CrcFrom::kInputMap);
  else if (way == "cfr-crc-output-map") crc = KernelCopy(in, out, size, CrcFrom::kOutputMap);
  else if (way == "cfr-crc-pread") crc = KernelCopy(in, out, size, CrcFrom::kInputRead);
  else if (way == "cfr-no-crc") crc = KernelCopy(in, out, size, CrcFrom::kNone);
  else {
    fprintf(stderr, "unknown way %s; ways: %s\n", argv[1], kWays);
    return 2;
  }
  if (close(out) != 0) Die("close");
  printf("%08X\n", crc);
  return 0;
}
