// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Cost of finding the items that name one file (shared contents, and the
// parameter item sharing a file with another item) for 1 000, 10 000 and
// 65 551 items, the most an image holds; against the pair-by-pair scan they
// replace, run for the two smaller tables only (the largest takes minutes).
// The time per item of the indexes stays within a small factor (the hash
// table outgrows the processor's caches at the largest size), while the
// pair-by-pair scan's grows with the item count.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lib/item_tables.h"

using namespace zarvok;

namespace {

// Distinct files, except that every eighth item names the file of an earlier
// one in capitals, and the parameter item comes first.
std::vector<QVIMAGE_ITEM> Table(size_t n) {
  std::vector<QVIMAGE_ITEM> items(n);
  for (size_t i = 0; i < n; ++i) {
    QVIMAGE_ITEM& item = items[i];
    memset(&item, 0, sizeof item);
    if (i == 0) {
      snprintf(item.name, sizeof item.name, "parameter");
      snprintf(item.file, sizeof item.file, "parameter.txt");
    } else if (i % 8 == 0) {
      snprintf(item.name, sizeof item.name, "copy%zu", i);
      snprintf(item.file, sizeof item.file, "IMAGE/PART%zu.IMG", i / 2);
    } else {
      snprintf(item.name, sizeof item.name, "part%zu", i);
      snprintf(item.file, sizeof item.file, "Image/part%zu.img", i);
    }
  }
  return items;
}

std::vector<long long> FirstOfSameFilePairwise(const std::vector<QVIMAGE_ITEM>& items) {
  std::vector<long long> first(items.size(), -1);
  for (size_t i = 0; i < items.size(); ++i)
    for (size_t j = 0; j < i && first[i] < 0; ++j)
      if (EqualsNoCase(ItemFileText(items[j]).c_str(), ItemFileText(items[i]).c_str())) first[i] = (long long)j;
  return first;
}

void Finish(benchmark::State& state) {
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(int64_t(state.iterations()) * state.range(0));
}

void BM_FirstItemsOfSameFile(benchmark::State& state) {
  const std::vector<QVIMAGE_ITEM> items = Table(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FirstItemsOfSameFile(items));
  Finish(state);
}

void BM_FindParameterSharing(benchmark::State& state) {
  const std::vector<QVIMAGE_ITEM> items = Table(size_t(state.range(0)));
  size_t earlier = 0, later = 0;
  for (auto _ : state) benchmark::DoNotOptimize(FindParameterSharing(items, earlier, later));
  Finish(state);
}

void BM_FirstOfSameFilePairwise(benchmark::State& state) {
  const std::vector<QVIMAGE_ITEM> items = Table(size_t(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(FirstOfSameFilePairwise(items));
  Finish(state);
}

BENCHMARK(BM_FirstItemsOfSameFile)->Arg(1000)->Arg(10000)->Arg(65551)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FindParameterSharing)->Arg(1000)->Arg(10000)->Arg(65551)->Complexity()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FirstOfSameFilePairwise)->Arg(1000)->Arg(10000)->Complexity()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
