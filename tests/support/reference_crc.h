// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The image CRC as the tests expect it, the one reference every test holds
// the tool's CRCs against: computed here from the polynomial, apart from the
// tables and kernels of the code under test.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace zt {

/// CRC-32 of the image format: polynomial 0x04C10DB7, register starting at
/// reg (0 for a fresh CRC), bytes entering at the top, no reflection, no
/// final XOR. One byte at a time, through a table this file builds bit by
/// bit from the polynomial.
uint32_t ImageCrc(std::string_view bytes, uint32_t reg = 0);

/// ImageCrc of n zero bytes from reg, for files with holes of any length:
/// reg * x^(8n) mod the polynomial, by squaring and multiplying bit by bit.
uint32_t ImageCrcOfZeros(uint64_t n, uint32_t reg = 0);

/// The CRC of the first n bytes of the file at path, every one of them read,
/// holes included: the straight computation that the tool's arithmetic over
/// holes must match. Files of gigabytes go through the library's fastest
/// kernel (Crc32Update, itself held against ImageCrc by the kernel tests).
/// Fails the test when the file cannot be read that far.
uint32_t ImageCrcOfFile(const std::string& path, int64_t n);

}  // namespace zt
