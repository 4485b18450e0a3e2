// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// How a call of the public API tells its caller what it does: events handed
// to the caller's zarvok_events_fn as each step happens, and the one failure
// of the call as an ERROR event with the caller's zarvok_error filled. The
// library's writer and unpacker report through this and print nothing.
#pragma once

#include <zarvok/zarvok.h>

#include <string>
#include <string_view>

#include "lib/api_error.h"

namespace zarvok {

class Progress;

/// A Failure of these fields, the others at their defaults.
inline Failure Fault(zarvok_status status, zarvok_step step = ZARVOK_STEP_NONE,
                     zarvok_detail detail = ZARVOK_DETAIL_NONE, int sys_errno = 0) {
  Failure failure;
  failure.status = status;
  failure.step = step;
  failure.detail = detail;
  failure.sys_errno = sys_errno;
  return failure;
}

/// A text of an event: a view of bytes that live at least as long as the call.
inline zarvok_text TextOf(std::string_view str) { return zarvok_text{str.data() ? str.data() : "", str.size()}; }

/// A path shown as a caller gave it and, from given on, as an input said it.
struct EventPath {
  std::string_view path;
  size_t given = std::string::npos;  ///< npos: all of it is the caller's
};

/// An event of kind with every field at its "none" value.
zarvok_event BlankEvent(zarvok_event_kind kind);

/// Sets event.path and event.path_given from path.
void SetPath(zarvok_event& event, const EventPath& path);

enum class StoredNameFault;
/// The detail that tells the rule a stored name breaks.
zarvok_detail StoredNameDetail(StoredNameFault fault);

/// The callback of one call, its user pointer and its error. Not shared
/// between calls: each call has its own.
class Events {
 public:
  Events(zarvok_events_fn fn, void* user, zarvok_error* error) : fn_(fn), user_(user), error_(error) {}

  /// Hands event to the callback. False when the callback asked to stop.
  bool Emit(const zarvok_event& event);

  /// The call's failure: fills the caller's error from failure, hands
  /// event (made an ERROR event pointing at that error) to the callback and
  /// returns the status. Only the first failure of a call counts.
  zarvok_status Fail(const Failure& failure, zarvok_event event = BlankEvent(ZARVOK_EVENT_ERROR));

  /// Fails with ZARVOK_E_CANCELLED at step: for an Emit that returned false.
  zarvok_status Cancel(zarvok_step step);

  /// ZARVOK_OK until Fail, then the status it was given.
  zarvok_status Status() const { return error_local_.status; }
  bool Failed() const { return bFailed_; }

  /// The call's progress, told of the bytes its long steps pass, or nullptr.
  Progress* GetProgress() const { return progress_; }
  void SetProgress(Progress* progress) { progress_ = progress; }

 private:
  Progress* progress_ = nullptr;
  zarvok_events_fn fn_;
  void* user_;
  zarvok_error* error_;
  zarvok_error error_local_{};
  bool bFailed_ = false;
};

}  // namespace zarvok
