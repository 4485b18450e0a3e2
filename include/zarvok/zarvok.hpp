// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// A small C++17 face of zarvok.h, header only: an image handle that closes
// itself, failures thrown as zarvok::Error, callbacks as callables. It adds
// no behaviour; every call is the C function of the same name, and get()
// gives the C handle for the calls it does not wrap.
#ifndef ZARVOK_ZARVOK_HPP
#define ZARVOK_ZARVOK_HPP

#include <zarvok/zarvok.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <type_traits>

namespace zarvok {

/// A library text as a view; valid as long as what it comes from.
inline std::string_view view(const zarvok_text& text) noexcept { return {text.data, text.size}; }

/// A failed call: what() is the library's message, the rest its zarvok_error.
class Error : public std::runtime_error {
 public:
  explicit Error(const zarvok_error& error) : std::runtime_error(error.message), error_(error) {}
  zarvok_status status() const noexcept { return error_.status; }
  zarvok_step step() const noexcept { return error_.step; }
  zarvok_detail detail() const noexcept { return error_.detail; }
  int sys_errno() const noexcept { return error_.sys_errno; }
  /// The item concerned, or -1.
  int64_t item() const noexcept { return error_.item; }
  /// The path concerned, or "".
  const char* path() const noexcept { return error_.path; }
  const zarvok_error& raw() const noexcept { return error_; }

 private:
  zarvok_error error_;
};

/// Receives a call's events. An exception it throws stops the call (as a
/// nonzero return does in C) and is thrown again once the call has returned,
/// in place of the library's ZARVOK_E_CANCELLED.
using EventHandler = std::function<void(const zarvok_event&)>;

namespace detail {

// Carries a C++ callable, and what it threw, across the C callback.
template <typename F>
struct Relay {
  F* f;
  std::exception_ptr thrown;
};

inline int RelayEvent(void* user, const zarvok_event* event) noexcept {
  auto* relay = static_cast<Relay<const EventHandler>*>(user);
  try {
    (*relay->f)(*event);
    return 0;
  } catch (...) {
    relay->thrown = std::current_exception();
    return 1;
  }
}

inline void Check(zarvok_status status, const zarvok_error& error, const std::exception_ptr& thrown = nullptr) {
  if (thrown) std::rethrow_exception(thrown);
  if (status != ZARVOK_OK) throw Error(error);
}

// The C callback for events, or none for an empty handler.
inline zarvok_events_fn EventsOf(const EventHandler& events) noexcept { return events ? &RelayEvent : nullptr; }

}  // namespace detail

/// The CRC-32 and SHA-256 of an item's data.
struct Checksums {
  uint32_t crc32 = 0;
  std::array<uint8_t, ZARVOK_SHA256_SIZE> sha256{};
};

/// An open image; closed when it goes. Moves, never copies.
class Image {
 public:
  Image() noexcept = default;
  Image(Image&& other) noexcept : image_(other.image_) { other.image_ = nullptr; }
  Image& operator=(Image&& other) noexcept {
    if (this != &other) {
      zarvok_close(image_);
      image_ = other.image_;
      other.image_ = nullptr;
    }
    return *this;
  }
  Image(const Image&) = delete;
  Image& operator=(const Image&) = delete;
  ~Image() { zarvok_close(image_); }

  /// zarvok_open; flags ZARVOK_OPEN_* (not ZARVOK_OPEN_KEEP_DAMAGED, whose
  /// image comes with a failure: use the C call for it).
  static Image open(const std::string& path, unsigned flags = 0) {
    zarvok_error error;
    zarvok_image* image = nullptr;
    detail::Check(zarvok_open(path.c_str(), flags, &image, &error), error);
    return Image(image);
  }
  /// zarvok_open_fd: fd stays the caller's.
  static Image open_fd(int fd, unsigned flags = 0) {
    zarvok_error error;
    zarvok_image* image = nullptr;
    detail::Check(zarvok_open_fd(fd, flags, &image, &error), error);
    return Image(image);
  }

  explicit operator bool() const noexcept { return image_ != nullptr; }
  /// The C handle, still owned by this object.
  zarvok_image* get() const noexcept { return image_; }

  const struct zarvok_header& header() const { return *zarvok_header(image_); }
  size_t item_count() const { return zarvok_item_count(image_); }
  /// Record i (its texts point into the image); std::out_of_range past the
  /// table.
  struct zarvok_item item(size_t i) const {
    struct zarvok_item found;
    if (zarvok_item(image_, i, &found) != ZARVOK_OK)
      throw std::out_of_range("zarvok::Image::item: no item " + std::to_string(i));
    return found;
  }
  /// The first item of that name, ASCII case ignored.
  std::optional<size_t> find(const std::string& name) const {
    const int64_t i = zarvok_find(image_, name.c_str());
    return i < 0 ? std::nullopt : std::optional<size_t>(size_t(i));
  }

  /// zarvok_read_item: sink(const void* data, uint64_t size) gets the data
  /// in order, data nullptr for a hole of size zero bytes. An exception it
  /// throws stops the read and is thrown again here.
  template <typename Sink>
  void read(size_t i, Sink&& sink) const {
    detail::Relay<std::remove_reference_t<Sink>> relay{&sink, nullptr};
    zarvok_sink_fn relaySink = [](void* user, const void* data, uint64_t size) noexcept -> int {
      auto* r = static_cast<detail::Relay<std::remove_reference_t<Sink>>*>(user);
      try {
        (*r->f)(data, size);
        return 0;
      } catch (...) {
        r->thrown = std::current_exception();
        return 1;
      }
    };
    zarvok_error error;
    const zarvok_status status = zarvok_read_item(image_, i, relaySink, &relay, &error);
    detail::Check(status, error, relay.thrown);
  }

  void extract(size_t i, const std::string& out_path) const {
    zarvok_error error;
    detail::Check(zarvok_extract(image_, i, out_path.c_str(), &error), error);
  }

  void unpack(const std::string& dest_dir, const EventHandler& events = {}) const {
    detail::Relay<const EventHandler> relay{&events, nullptr};
    zarvok_error error;
    const zarvok_status status =
        zarvok_unpack(image_, dest_dir.c_str(), detail::EventsOf(events), &relay, &error);
    detail::Check(status, error, relay.thrown);
  }

  Checksums checksums(size_t i) const {
    Checksums sums;
    zarvok_error error;
    detail::Check(zarvok_item_checksums(image_, i, &sums.crc32, sums.sha256.data(), &error), error);
    return sums;
  }

 private:
  explicit Image(zarvok_image* image) noexcept : image_(image) {}
  zarvok_image* image_ = nullptr;
};

/// zarvok_pack: source_dir into image_path, with list_path instead of the
/// directory's package-file when given.
inline void pack(const std::string& source_dir, const std::string& image_path,
                 const std::optional<std::string>& list_path = std::nullopt, const EventHandler& events = {}) {
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  request.source_dir = source_dir.c_str();
  request.image_path = image_path.c_str();
  request.list_path = list_path ? list_path->c_str() : nullptr;
  detail::Relay<const EventHandler> relay{&events, nullptr};
  zarvok_error error;
  const zarvok_status status = zarvok_pack(&request, detail::EventsOf(events), &relay, &error);
  detail::Check(status, error, relay.thrown);
}

}  // namespace zarvok

#endif
