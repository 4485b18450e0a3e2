// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// The lines zarvok prints for the events of the library's writer and
// unpacker, collected instead of printed: what a unit test of those steps
// compares, as it once compared their captured output.
#pragma once

#include <string>

#include "lib/api_events.h"
#include "zarvok/console.h"

namespace zt {

/// Hand events to a library step; text then holds zarvok's lines for them
/// (-pack's wording, or -unpack's with bUnpack).
struct EventLines {
  explicit EventLines(bool bUnpack = false) : unpack(bUnpack) {}
  std::string text;
  bool unpack;
  zarvok::Events events{&Collect, this, nullptr};

  static int Collect(void* user, const zarvok_event* event) {
    EventLines& self = *static_cast<EventLines*>(user);
    self.text += self.unpack ? zarvok::cli::UnpackEventText(*event) : zarvok::cli::PackEventText(*event);
    return 0;
  }
};

}  // namespace zt
