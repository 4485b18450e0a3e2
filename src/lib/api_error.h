// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// How the public API reports a failure: one record of what went wrong, put
// into the caller's zarvok_error in one place, so that every call fills
// every field the same way.
#pragma once

#include <zarvok/zarvok.h>

#include <cstdint>
#include <string_view>

namespace zarvok {

/// A failure as a call of the API meets it; the fields of zarvok_error.
struct Failure {
  zarvok_status status = ZARVOK_E_INTERNAL;
  zarvok_step step = ZARVOK_STEP_NONE;
  zarvok_detail detail = ZARVOK_DETAIL_NONE;
  int sys_errno = 0;
  int64_t item = -1;
  uint64_t expected = 0;
  uint64_t found = 0;
  std::string_view message;  ///< for people, texts from inputs escaped; empty: the status's name
  std::string_view path;     ///< the path concerned, as bytes; empty when none
};

/// Fills *error (when error is not null) from failure, every field, the
/// message cut to one line of at most 255 bytes and the path to 4095, and
/// returns failure.status, so that a call can end with `return Fail(...)`.
zarvok_status Fail(zarvok_error* error, const Failure& failure);

}  // namespace zarvok
