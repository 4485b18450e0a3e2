// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Checksums of the update image, arithmetic only: a 32-bit CRC with its own
// polynomial (table, kernels, combine, runs of zeros) and the XMODEM 16-bit
// CRC. Reading a file to checksum it is core's (file_crc.h).
#pragma once

#include <cstdint>

namespace zarvok {

typedef uint8_t uint_8;
typedef uint16_t uint_16;
typedef uint32_t uint_32;

/// The image CRC polynomial. Not the common 0x04C11DB7: they differ in bit 12.
constexpr uint_32 kCrc32Polynomial = 0x04C10DB7;

/// Table for the byte-wise CRC-32; entry i is i shifted MSB-first through the
/// polynomial eight times. Constant for the life of the process.
extern const uint_32 gTable_Crc32[256];

/// CRC-32 of aSize bytes: polynomial 0x04C10DB7, initial value 0, not
/// reflected, no final XOR. 0 bytes give 0.
uint_32 CRC_32(const uint_8* aData, uint_32 aSize);

/// Continues a CRC-32 over more bytes: CRC_32(A+B) == Crc32Update(CRC_32(A), B).
/// Runs the fastest kernel this processor offers (chosen once).
uint_32 Crc32Update(uint_32 crc, const uint_8* aData, uint64_t aSize);

/// CRC-32 of A followed by B from crcA = CRC_32(A), crcB = CRC_32(B) and the
/// length of B. The CRC starts at 0 and has no final XOR, so it is linear:
/// crc(A+B) = crcA * x^(8*lenB) mod P xor crcB.
uint_32 Crc32Combine(uint_32 crcA, uint_32 crcB, uint64_t lenB);

/// Continues crc over n zero bytes without touching any: crc * x^(8n) mod P.
/// Costs one multiplication per set bit of n, whatever n is, so holes and
/// runs of zeros of any length are checksummed without being read.
uint_32 Crc32ShiftZeros(uint_32 crc, uint64_t n);

/// A running CRC-32 and the number of bytes it covers, for data that passes
/// by in pieces (the payload of an image while it is written).
struct Crc32Stream {
  uint_32 crc = 0;
  uint64_t length = 0;
  void Update(const uint_8* aData, uint64_t aSize) {
    crc = Crc32Update(crc, aData, aSize);
    length += aSize;
  }
  /// n zero bytes, by arithmetic alone.
  void Zeros(uint64_t n) {
    crc = Crc32ShiftZeros(crc, n);
    length += n;
  }
};

// ---- Kernels -----------------------------------------------------------------
// All kernels compute the same function as the byte-wise table; they differ in
// speed and in what the processor must offer.

enum class Crc32Kernel {
  kTable,     ///< one table lookup per byte: the reference
  kPortable,  ///< slicing-by-8, any processor
  kPclmul,    ///< x86-64 carry-less multiply folding, 16 bytes a lane
  kVpclmul,   ///< the same with 512-bit registers (AVX-512 VPCLMULQDQ)
};

/// Processor abilities the vector kernels depend on.
struct Crc32CpuFeatures {
  bool pclmul = false;     ///< PCLMULQDQ with SSSE3 and SSE4.1
  bool vpclmul512 = false; ///< VPCLMULQDQ, AVX512F and AVX512BW, zmm state enabled by the OS
};

/// What this processor reports (CPUID, XGETBV); all false off x86-64.
Crc32CpuFeatures Crc32DetectCpu();
/// The fastest kernel that features allows; kPortable when they allow none.
Crc32Kernel Crc32ChooseKernel(const Crc32CpuFeatures& features);
/// The kernel Crc32Update runs: Crc32ChooseKernel(Crc32DetectCpu()).
Crc32Kernel Crc32ActiveKernel();
/// Whether kernel can run on this processor.
bool Crc32KernelAvailable(Crc32Kernel kernel);
/// "table", "portable", "pclmul" or "vpclmul".
const char* Crc32KernelName(Crc32Kernel kernel);
/// Continues crc over aData with the given kernel; a kernel this processor
/// cannot run is replaced by the portable one.
uint_32 Crc32UpdateWith(Crc32Kernel kernel, uint_32 crc, const uint_8* aData, uint64_t aSize);

/// The byte-wise reference: one lookup in gTable_Crc32 per byte.
uint_32 Crc32UpdateTable(uint_32 crc, const uint_8* aData, uint64_t aSize);
/// Slicing-by-8: eight bytes per step through eight derived tables.
uint_32 Crc32UpdatePortable(uint_32 crc, const uint_8* aData, uint64_t aSize);

/// CRC-16/XMODEM (polynomial 0x1021, initial 0, not reflected, no final XOR).
uint_16 CRC_16(const uint_8* aData, uint_32 aSize);

/// Fills crcTable with the 256 MSB-first table entries of a 16-bit polynomial.
void CRCBuildTable16(uint_16 aPoly, uint_16* crcTable);

}  // namespace zarvok
