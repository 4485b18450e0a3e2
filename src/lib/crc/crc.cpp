// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/crc/crc.h"

#include <array>

#include "lib/crc/crc_math.h"
#include "lib/crc/crc_x86.h"

namespace zarvok {

namespace {

constexpr std::array<uint_32, 256> MakeCrc32Table() {
  std::array<uint_32, 256> table{};
  for (uint_32 i = 0; i < 256; ++i) {
    uint_32 r = i << 24;
    for (int bit = 0; bit < 8; ++bit) r = (r & 0x80000000u) ? (r << 1) ^ kCrc32Polynomial : r << 1;
    table[i] = r;
  }
  return table;
}

constexpr std::array<uint_32, 256> kCrc32Table = MakeCrc32Table();

}  // namespace

const uint_32 gTable_Crc32[256] = {
#define E(i) kCrc32Table[i]
#define E8(i) E(i), E(i + 1), E(i + 2), E(i + 3), E(i + 4), E(i + 5), E(i + 6), E(i + 7)
#define E64(i) E8(i), E8(i + 8), E8(i + 16), E8(i + 24), E8(i + 32), E8(i + 40), E8(i + 48), E8(i + 56)
    E64(0), E64(64), E64(128), E64(192)
#undef E64
#undef E8
#undef E
};

uint_32 Crc32UpdateTable(uint_32 crc, const uint_8* aData, uint64_t aSize) {
  for (uint64_t i = 0; i < aSize; ++i) crc = (crc << 8) ^ gTable_Crc32[(crc >> 24) ^ aData[i]];
  return crc;
}

const char* Crc32KernelName(Crc32Kernel kernel) {
  switch (kernel) {
    case Crc32Kernel::kTable: return "table";
    case Crc32Kernel::kPortable: return "portable";
    case Crc32Kernel::kPclmul: return "pclmul";
    case Crc32Kernel::kVpclmul: return "vpclmul";
  }
  return "?";
}

Crc32Kernel Crc32ChooseKernel(const Crc32CpuFeatures& features) {
  // The 512-bit kernel finishes its last lanes with the 128-bit instructions.
  if (features.pclmul && features.vpclmul512) return Crc32Kernel::kVpclmul;
  if (features.pclmul) return Crc32Kernel::kPclmul;
  return Crc32Kernel::kPortable;
}

Crc32Kernel Crc32ActiveKernel() {
  static const Crc32Kernel kActive = Crc32ChooseKernel(Crc32DetectCpu());
  return kActive;
}

bool Crc32KernelAvailable(Crc32Kernel kernel) {
  Crc32CpuFeatures features = Crc32DetectCpu();
  switch (kernel) {
    case Crc32Kernel::kTable:
    case Crc32Kernel::kPortable: return true;
    case Crc32Kernel::kPclmul: return features.pclmul;
    case Crc32Kernel::kVpclmul: return features.pclmul && features.vpclmul512;
  }
  return false;
}

uint_32 Crc32UpdateWith(Crc32Kernel kernel, uint_32 crc, const uint_8* aData, uint64_t aSize) {
  if (!Crc32KernelAvailable(kernel)) kernel = Crc32Kernel::kPortable;
  switch (kernel) {
    case Crc32Kernel::kTable: return Crc32UpdateTable(crc, aData, aSize);
    case Crc32Kernel::kPortable: return Crc32UpdatePortable(crc, aData, aSize);
    case Crc32Kernel::kPclmul: return crc_x86::UpdatePclmul(crc, aData, aSize);
    case Crc32Kernel::kVpclmul: return crc_x86::UpdateVpclmul(crc, aData, aSize);
  }
  return Crc32UpdatePortable(crc, aData, aSize);
}

uint_32 Crc32Update(uint_32 crc, const uint_8* aData, uint64_t aSize) {
  switch (Crc32ActiveKernel()) {
    case Crc32Kernel::kVpclmul: return crc_x86::UpdateVpclmul(crc, aData, aSize);
    case Crc32Kernel::kPclmul: return crc_x86::UpdatePclmul(crc, aData, aSize);
    default: return Crc32UpdatePortable(crc, aData, aSize);
  }
}

uint_32 Crc32ShiftZeros(uint_32 crc, uint64_t n) {
  // x^(8 * 2^k) mod P for every bit k of a 64-bit length, squared from x^8
  // once: a shift is then one multiplication per set bit of n.
  struct Powers {
    uint_32 of[64];
    Powers() {
      uint_32 base = 0x100;  // x^8
      for (uint_32& power : of) {
        power = base;
        base = crcmath::MulMod(base, base);
      }
    }
  };
  static const Powers kPowers;
  for (int k = 0; n != 0 && crc != 0; ++k, n >>= 1)
    if (n & 1) crc = crcmath::MulMod(crc, kPowers.of[k]);
  return crc;
}

uint_32 Crc32Combine(uint_32 crcA, uint_32 crcB, uint64_t lenB) { return Crc32ShiftZeros(crcA, lenB) ^ crcB; }

uint_32 CRC_32(const uint_8* aData, uint_32 aSize) { return Crc32Update(0, aData, aSize); }

void CRCBuildTable16(uint_16 aPoly, uint_16* crcTable) {
  for (int i = 0; i < 256; ++i) {
    uint_16 data = uint_16(i << 8);
    uint_16 nAccum = 0;
    for (int bit = 0; bit < 8; ++bit) {
      nAccum = ((data ^ nAccum) & 0x8000) ? uint_16((nAccum << 1) ^ aPoly) : uint_16(nAccum << 1);
      data = uint_16(data << 1);
    }
    crcTable[i] = nAccum;
  }
}

uint_16 CRC_16(const uint_8* aData, uint_32 aSize) {
  uint_16 table[256];
  CRCBuildTable16(0x1021, table);
  uint_16 nAccum = 0;
  for (uint_32 i = 0; i < aSize; ++i) nAccum = uint_16((nAccum << 8) ^ table[(nAccum >> 8) ^ aData[i]]);
  return nAccum;
}

}  // namespace zarvok
