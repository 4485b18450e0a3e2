// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Whether the tests run under AddressSanitizer or ThreadSanitizer: their
// runtimes take signals of their own and change what a process's memory
// figures mean, so some checks only hold in a plain build.
#pragma once

namespace zt {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

}  // namespace zt
