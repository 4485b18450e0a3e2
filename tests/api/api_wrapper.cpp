// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok.hpp compiled as C++17 with every warning an error, each of its
// calls instantiated. Built as an object and never linked: nothing of the
// library needs to exist.
#include <zarvok/zarvok.hpp>

#include <cstdio>
#include <stdexcept>
#include <type_traits>

// The handle owns its image: it moves, never copies, and moving cannot throw
// (a vector of images would otherwise copy, and close twice).
static_assert(!std::is_copy_constructible_v<zarvok::Image>);
static_assert(!std::is_copy_assignable_v<zarvok::Image>);
static_assert(std::is_nothrow_move_constructible_v<zarvok::Image>);
static_assert(std::is_nothrow_move_assignable_v<zarvok::Image>);
static_assert(std::is_nothrow_destructible_v<zarvok::Image>);
static_assert(std::is_base_of_v<std::runtime_error, zarvok::Error>);

// Every wrapper call, as a caller writes it.
void zarvok_api_wrapper_exercise(const char* path) {
  zarvok::Image image = zarvok::Image::open(path, ZARVOK_OPEN_NO_VERIFY);
  zarvok::Image other = zarvok::Image::open_fd(0);
  other = std::move(image);
  if (!other) return;
  const struct zarvok_header& header = other.header();
  std::printf("%.*s %llu\n", int(header.model.size), header.model.data, (unsigned long long)header.length);
  for (size_t i = 0; i < other.item_count(); ++i) {
    const struct zarvok_item& item = other.item(i);
    const std::string_view name = zarvok::view(item.name);
    uint64_t ulHoles = 0;
    other.read(i, [&](const void* data, uint64_t size) {
      if (!data) ulHoles += size;
    });
    const zarvok::Checksums sums = other.checksums(i);
    std::printf("%.*s %08x %llu\n", int(name.size()), name.data(), unsigned(sums.crc32), (unsigned long long)ulHoles);
  }
  if (const std::optional<size_t> i = other.find("parameter")) other.extract(*i, "parameter.txt");
  try {
    other.unpack("out", [](const zarvok_event& event) {
      if (event.kind == ZARVOK_EVENT_ITEM_EXTRACT) std::printf("%.*s\n", int(event.path.size), event.path.data);
    });
    zarvok::pack("fw", "out.img");
    zarvok::pack("fw", "out.img", std::string("list"), [](const zarvok_event&) { throw std::runtime_error("stop"); });
  } catch (const zarvok::Error& e) {
    std::printf("%s %s %d %lld %s\n", zarvok_status_name(e.status()), zarvok_step_name(e.step()), e.sys_errno(),
                (long long)e.item(), e.path());
  }
}
