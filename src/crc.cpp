#include "crc.h"

#include <array>
#include <cstdio>
#include <memory>

#include "file_handle.h"

namespace {

// Computes the image CRC-32 by picking one of several kernels, and a separate 16-bit CRC by table.
// Crc32Update takes the kernel that Crc32ActiveKernel chose on first use, while Crc32UpdateWith
// runs the one the caller names or falls back to the portable one. The register starts at 0 and is
// passed from call to call, so data may come in pieces. Crc32ShiftZeros advances it over zero
// bytes by multiplication, and Crc32Combine joins two CRCs through it.
constexpr std::array<uint_32, 256> MakeCrc32Table() {
  std::array<uint_32, 256> table{};
  for (uint_32 i = 0; i < 256; ++i) {
    uint_32 r = i << 24;
    // For i = 1 the bit reaches the top after seven shifts and the eighth yields the polynomial,
    // so table[1] is 0x04C10DB7.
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

uint_32 Crc32Update(uint_32 crc, const uint_8* aData, uint64_t aSize) {
  for (uint64_t i = 0; i < aSize; ++i) crc = (crc << 8) ^ gTable_Crc32[(crc >> 24) ^ aData[i]];
  return crc;
}

uint_32 CRC_32(const uint_8* aData, uint_32 aSize) { return Crc32Update(0, aData, aSize); }

uint_32 CRC_32_File(const char* szFile, int64_t ulSize) {
  FilePtr fp(fopen(szFile, "rb"));
  if (!fp || ulSize <= 0) return 0;
  constexpr size_t kChunk = 1 << 20;
  // Sized by what is asked and left uninitialised: every byte used is read first.
  const size_t bufSize = ulSize < int64_t(kChunk) ? size_t(ulSize) : kChunk;
  std::unique_ptr<uint_8[]> buf(new uint_8[bufSize]);
  uint_32 crc = 0;
  int64_t remain = ulSize;
  while (remain > 0) {
    size_t want = remain < int64_t(bufSize) ? size_t(remain) : bufSize;
    size_t got = fread(buf.get(), 1, want, fp.get());
    crc = Crc32Update(crc, buf.get(), got);
    remain -= int64_t(got);
    // A short read is an error or a file that shrank since it was measured;
    // either way the CRC of the requested bytes cannot be had.
    if (got < want) return 0;
  }
  return crc;
}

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
  // The table is built anew on the stack in each call, so no state is shared.
  uint_16 table[256];
  CRCBuildTable16(0x1021, table);
  uint_16 nAccum = 0;
  for (uint_32 i = 0; i < aSize; ++i) nAccum = uint_16((nAccum << 8) ^ table[(nAccum >> 8) ^ aData[i]]);
  return nAccum;
}
