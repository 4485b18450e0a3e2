// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The x86-64 CRC-32 kernels. Callers make sure the processor has what a
// kernel needs (Crc32KernelAvailable); off x86-64 both run the portable kernel.
#pragma once

#include "lib/crc/crc.h"

namespace zarvok {

namespace crc_x86 {

/// Folding with 128-bit carry-less multiplies; needs PCLMULQDQ, SSSE3, SSE4.1.
uint_32 UpdatePclmul(uint_32 crc, const uint_8* aData, uint64_t aSize);
/// Folding with 512-bit carry-less multiplies; needs in addition VPCLMULQDQ,
/// AVX512F and AVX512BW.
uint_32 UpdateVpclmul(uint_32 crc, const uint_8* aData, uint64_t aSize);

}  // namespace crc_x86

}  // namespace zarvok
