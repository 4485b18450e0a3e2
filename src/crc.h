// Checksums of the update image: a 32-bit CRC with its own polynomial and
// the XMODEM 16-bit CRC.
#pragma once

#include <cstdint>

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
uint_32 Crc32Update(uint_32 crc, const uint_8* aData, uint64_t aSize);

/// CRC-32 of the first ulSize bytes of szFile. 0 when the file cannot be
/// opened, a read fails, or the file holds fewer than ulSize bytes; 0 also for
/// ulSize <= 0.
uint_32 CRC_32_File(const char* szFile, int64_t ulSize);

/// CRC-16/XMODEM (polynomial 0x1021, initial 0, not reflected, no final XOR).
uint_16 CRC_16(const uint_8* aData, uint_32 aSize);

/// Fills crcTable with the 256 MSB-first table entries of a 16-bit polynomial.
void CRCBuildTable16(uint_16 aPoly, uint_16* crcTable);
