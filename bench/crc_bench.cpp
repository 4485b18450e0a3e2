// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Bytes per second of each CRC-32 kernel on a buffer that stays in the
// processor's cache and on one that does not, the cost of a combine, and
// that of a run of zeros taken by arithmetic (holes of sparse files).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "lib/crc/crc.h"

using namespace zarvok;

namespace {

constexpr size_t kInCache = 32 * 1024;
constexpr size_t kOutOfCache = 256 * 1024 * 1024;

const std::vector<uint_8>& Buffer(size_t size) {
  static std::vector<uint_8> data;
  if (data.size() < size) {
    std::mt19937_64 gen(42);
    data.resize(size);
    for (size_t i = 0; i + 8 <= size; i += 8) {
      uint64_t v = gen();
      for (int b = 0; b < 8; ++b) data[i + b] = uint_8(v >> (8 * b));
    }
  }
  return data;
}

void BM_Crc32(benchmark::State& state, Crc32Kernel kernel) {
  if (!Crc32KernelAvailable(kernel)) {
    state.SkipWithError("processor lacks this kernel");
    return;
  }
  const size_t size = size_t(state.range(0));
  const uint_8* p = Buffer(size).data();
  uint_32 crc = 0;
  for (auto _ : state) {
    crc = Crc32UpdateWith(kernel, crc, p, size);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void BM_Crc32Combine(benchmark::State& state) {
  uint_32 crc = 0x1234567;
  uint64_t len = uint64_t(state.range(0));
  for (auto _ : state) {
    crc = Crc32Combine(crc, 0x89ABCDEF, len);
    benchmark::DoNotOptimize(crc);
  }
}

// Bytes per second here are bytes of zeros covered, for comparison with the
// kernels that would read them.
void BM_Crc32Zeros(benchmark::State& state) {
  uint_32 crc = 0x1234567;
  const uint64_t len = uint64_t(state.range(0));
  for (auto _ : state) {
    crc = Crc32ShiftZeros(crc | 1, len);
    benchmark::DoNotOptimize(crc);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(len));
}

BENCHMARK_CAPTURE(BM_Crc32, table, Crc32Kernel::kTable)->Arg(kInCache)->Arg(kOutOfCache);
BENCHMARK_CAPTURE(BM_Crc32, portable, Crc32Kernel::kPortable)->Arg(kInCache)->Arg(kOutOfCache);
BENCHMARK_CAPTURE(BM_Crc32, pclmul, Crc32Kernel::kPclmul)->Arg(kInCache)->Arg(kOutOfCache);
BENCHMARK_CAPTURE(BM_Crc32, vpclmul, Crc32Kernel::kVpclmul)->Arg(kInCache)->Arg(kOutOfCache);
BENCHMARK(BM_Crc32Combine)->Arg(2048)->Arg(int64_t(1) << 30)->Arg(int64_t(5) << 30);
BENCHMARK(BM_Crc32Zeros)->Arg(4096)->Arg(int64_t(1) << 30)->Arg(int64_t(16) << 30);

}  // namespace

BENCHMARK_MAIN();
