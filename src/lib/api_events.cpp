// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/api_events.h"

#include <cstdio>
#include <cstring>

#include "lib/paths.h"

namespace zarvok {

zarvok_event BlankEvent(zarvok_event_kind kind) {
  zarvok_event event;
  memset(&event, 0, sizeof event);
  event.kind = kind;
  event.item = event.other = event.partition = event.other_partition = event.cause = -1;
  event.name = event.file = event.path = event.text = TextOf("");
  return event;
}

void SetPath(zarvok_event& event, const EventPath& path) {
  event.path = TextOf(path.path);
  event.path_given = path.given < path.path.size() ? path.given : path.path.size();
}

bool Events::Emit(const zarvok_event& event) { return fn_ == nullptr || fn_(user_, &event) == 0; }

zarvok_status Events::Fail(const Failure& failure, zarvok_event event) {
  if (bFailed_) return error_local_.status;
  bFailed_ = true;
  Failure filled = failure;
  // Without a wording of its own, the step and what went wrong there.
  char message[ZARVOK_ERROR_MESSAGE_SIZE];
  if (filled.message.empty()) {
    const int n = filled.sys_errno != 0
                      ? snprintf(message, sizeof message, "%s: %s (errno %d)", zarvok_step_name(filled.step),
                                 zarvok_status_name(filled.status), filled.sys_errno)
                      : snprintf(message, sizeof message, "%s: %s", zarvok_step_name(filled.step),
                                 zarvok_status_name(filled.status));
    if (n > 0) filled.message = std::string_view(message, size_t(n) < sizeof message ? size_t(n) : sizeof message - 1);
  }
  if (filled.item < 0 && event.item >= 0) filled.item = event.item;
  if (filled.path.empty() && event.path.size > 0) filled.path = std::string_view(event.path.data, event.path.size);
  zarvok::Fail(&error_local_, filled);
  if (error_ != nullptr) *error_ = error_local_;
  event.kind = ZARVOK_EVENT_ERROR;
  event.detail = filled.detail;
  event.error = &error_local_;
  if (fn_ != nullptr) fn_(user_, &event);
  return error_local_.status;
}

zarvok_status Events::Cancel(zarvok_step step) {
  Failure failure;
  failure.status = ZARVOK_E_CANCELLED;
  failure.step = step;
  return Fail(failure);
}

zarvok_detail StoredNameDetail(StoredNameFault fault) {
  switch (fault) {
    case StoredNameFault::kNone: return ZARVOK_DETAIL_NONE;
    case StoredNameFault::kEmpty: return ZARVOK_DETAIL_NAME_EMPTY;
    case StoredNameFault::kAbsolute: return ZARVOK_DETAIL_NAME_ABSOLUTE;
    case StoredNameFault::kDotDot: return ZARVOK_DETAIL_NAME_DOT_DOT;
    case StoredNameFault::kEndsEmpty: return ZARVOK_DETAIL_NAME_ENDS_EMPTY;
    case StoredNameFault::kEndsInDot: return ZARVOK_DETAIL_NAME_ENDS_IN_DOT;
  }
  return ZARVOK_DETAIL_NONE;
}

}  // namespace zarvok
