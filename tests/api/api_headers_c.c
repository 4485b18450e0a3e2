/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The Zarvok authors */
/* zarvok.h as a C99 program sees it, built with -std=c99 -pedantic and every
   warning an error: nothing of C11 or C++ may slip into it. Nothing of the
   library is called or linked. */
#include <zarvok/zarvok.h>

#include "api_layout.h"

#define ZARVOK_AS_ENTRY(v) (size_t)(v),
const size_t zarvok_api_c_layout[] = {ZARVOK_API_LAYOUT(ZARVOK_AS_ENTRY)};
const size_t zarvok_api_c_layout_count = sizeof zarvok_api_c_layout / sizeof zarvok_api_c_layout[0];

/* The callback types take plain C functions, and the request's initializer
   is one a C99 compiler takes. */
static int OnEvent(void *user, const zarvok_event *event) {
  (void)user;
  return event->kind == ZARVOK_EVENT_ERROR;
}
static int OnData(void *user, const void *data, uint64_t size) {
  (void)user;
  return data == NULL && size == 0;
}
static void OnProgress(void *user, uint64_t done, uint64_t total) {
  (void)user;
  (void)done;
  (void)total;
}
static int OnVerdict(void *user, const zarvok_manifest_verdict *verdict) {
  (void)user;
  return verdict->verdict != ZARVOK_MANIFEST_INTACT && verdict->verdict != ZARVOK_MANIFEST_DAMAGED &&
         verdict->verdict != ZARVOK_MANIFEST_MISSING;
}
static const zarvok_events_fn kOnEvent = OnEvent;
static const zarvok_verdict_fn kOnVerdict = OnVerdict;
static const zarvok_sink_fn kOnData = OnData;
static const zarvok_progress_fn kOnProgress = OnProgress;

/* Every enumerator, once: their numbers are fixed, and one number given to
   two of them is a duplicate case here, an enumerator left out a -Wswitch
   error. The build is the check. */
static int Listed_status(zarvok_status value) {
  switch (value) {
    case ZARVOK_OK: case ZARVOK_E_BAD_ARGUMENT: case ZARVOK_E_NO_MEMORY: case ZARVOK_E_INTERNAL:
    case ZARVOK_E_CANCELLED: case ZARVOK_E_OPEN: case ZARVOK_E_READ: case ZARVOK_E_WRITE:
    case ZARVOK_E_NOT_REGULAR: case ZARVOK_E_NOT_IMAGE: case ZARVOK_E_TRUNCATED: case ZARVOK_E_CRC_MISMATCH:
    case ZARVOK_E_DAMAGED_TABLE: case ZARVOK_E_DAMAGED_CONTAINER: case ZARVOK_E_UNSAFE_NAME:
    case ZARVOK_E_UNSAFE_OUTPUT: case ZARVOK_E_SAME_FILE: case ZARVOK_E_CONFLICT: case ZARVOK_E_NOT_FOUND:
    case ZARVOK_E_BAD_INPUT: case ZARVOK_E_TOO_LARGE: case ZARVOK_E_CHANGED: case ZARVOK_E_LAYOUT:
    case ZARVOK_E_NOT_SIGNED:
    case ZARVOK_E_DIGEST_MISMATCH:
      return 1;
  }
  return 0;
}

static int Listed_step(zarvok_step value) {
  switch (value) {
    case ZARVOK_STEP_NONE: case ZARVOK_STEP_OPEN_IMAGE: case ZARVOK_STEP_CRC: case ZARVOK_STEP_TABLE:
    case ZARVOK_STEP_CONTAINER: case ZARVOK_STEP_PACKAGE_LIST: case ZARVOK_STEP_PARAM_FILE:
    case ZARVOK_STEP_LAYOUT: case ZARVOK_STEP_CREATE_IMAGE: case ZARVOK_STEP_ITEM_FILE:
    case ZARVOK_STEP_HEADER: case ZARVOK_STEP_TRAILER: case ZARVOK_STEP_PLACE_IMAGE:
    case ZARVOK_STEP_DESTINATION: case ZARVOK_STEP_OUTPUT: case ZARVOK_STEP_ITEM_DATA: case ZARVOK_STEP_PLACE_OUTPUT:
    case ZARVOK_STEP_PROFILE: case ZARVOK_STEP_MANIFEST:
      return 1;
  }
  return 0;
}

static int Listed_detail(zarvok_detail value) {
  switch (value) {
    case ZARVOK_DETAIL_NONE: case ZARVOK_DETAIL_NOT_AN_IMAGE: case ZARVOK_DETAIL_TRUNCATED:
    case ZARVOK_DETAIL_EXTENDED: case ZARVOK_DETAIL_TOO_SHORT: case ZARVOK_DETAIL_CONTENTS:
    case ZARVOK_DETAIL_COUNT_TOO_LARGE: case ZARVOK_DETAIL_COUNT_NEGATIVE: case ZARVOK_DETAIL_LENGTH_MISMATCH:
    case ZARVOK_DETAIL_CONTENT_OUTSIDE: case ZARVOK_DETAIL_CONTAINER_SIZE: case ZARVOK_DETAIL_CONTAINER_TAG:
    case ZARVOK_DETAIL_CONTAINER_LENGTH: case ZARVOK_DETAIL_CONTAINER_CRC: case ZARVOK_DETAIL_NAME_EMPTY:
    case ZARVOK_DETAIL_NAME_ABSOLUTE: case ZARVOK_DETAIL_NAME_DOT_DOT: case ZARVOK_DETAIL_NAME_ENDS_EMPTY:
    case ZARVOK_DETAIL_NAME_ENDS_IN_DOT: case ZARVOK_DETAIL_SYMLINK: case ZARVOK_DETAIL_OTHER_OWNER:
    case ZARVOK_DETAIL_IMAGE_DIR: case ZARVOK_DETAIL_IMAGE_FILE:
    case ZARVOK_DETAIL_LINE_SYNTAX: case ZARVOK_DETAIL_NAME_TOO_LONG: case ZARVOK_DETAIL_FILE_TOO_LONG:
    case ZARVOK_DETAIL_TOO_MANY_ITEMS: case ZARVOK_DETAIL_MARKERS: case ZARVOK_DETAIL_PARAMETER_SHARED:
    case ZARVOK_DETAIL_VERSION_WITHOUT_DOT: case ZARVOK_DETAIL_VERSION_MAJOR:
    case ZARVOK_DETAIL_VERSION_MINOR: case ZARVOK_DETAIL_PARTITION_ENTRY:
    case ZARVOK_DETAIL_LAST_PARTITION_ENTRY: case ZARVOK_DETAIL_NO_VERSION:
    case ZARVOK_DETAIL_NO_PARTITION_LIST: case ZARVOK_DETAIL_TOO_MANY_PARTITIONS:
    case ZARVOK_DETAIL_NO_PARAMETER_ITEM: case ZARVOK_DETAIL_PARAMETER_EMPTY:
    case ZARVOK_DETAIL_PARAMETER_TOO_LARGE: case ZARVOK_DETAIL_NO_PARTITIONS: case ZARVOK_DETAIL_MOST_MISFIT:
    case ZARVOK_DETAIL_PARAMETER_FITS_NONE: case ZARVOK_DETAIL_PROFILE_SYNTAX:
    case ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY: case ZARVOK_DETAIL_PROFILE_WRONG_TYPE:
    case ZARVOK_DETAIL_PROFILE_BAD_SIZE: case ZARVOK_DETAIL_PROFILE_BAD_PERCENT:
    case ZARVOK_DETAIL_PROFILE_BAD_UNIT: case ZARVOK_DETAIL_SIGNERS_LINE: case ZARVOK_DETAIL_SIGNERS_CERT_AUTHORITY:
    case ZARVOK_DETAIL_MANIFEST_LINE: case ZARVOK_DETAIL_MANIFEST_DIGEST:
    case ZARVOK_DETAIL_MANIFEST_ESCAPE: case ZARVOK_DETAIL_MANIFEST_DUPLICATE:
    case ZARVOK_DETAIL_MANIFEST_IMAGE_NAME:
      return 1;
  }
  return 0;
}

static int Listed_profile_setting(zarvok_profile_setting value) {
  switch (value) {
    case ZARVOK_PROFILE_PART_UNIT: case ZARVOK_PROFILE_FLASH_SIZE: case ZARVOK_PROFILE_MIN_FREE:
    case ZARVOK_PROFILE_MAX_GROWTH: case ZARVOK_PROFILE_UNCHANGED: case ZARVOK_PROFILE_REQUIRED:
      return 1;
  }
  return 0;
}

static int Listed_event_kind(zarvok_event_kind value) {
  switch (value) {
    case ZARVOK_EVENT_ERROR: case ZARVOK_EVENT_ITEM_ADD: case ZARVOK_EVENT_ITEM_SHARED:
    case ZARVOK_EVENT_ITEM_ADDED: case ZARVOK_EVENT_TRAILER: case ZARVOK_EVENT_UNPACK_START:
    case ZARVOK_EVENT_ITEM_EXTRACT: case ZARVOK_EVENT_TABLE_FAULT: case ZARVOK_EVENT_SAME_OUTPUT:
    case ZARVOK_EVENT_ITEM_FIT: case ZARVOK_EVENT_LAYOUT_PROBLEM: case ZARVOK_EVENT_LAYOUT_HINT:
    case ZARVOK_EVENT_LAYOUT_NOTE: case ZARVOK_EVENT_IMAGE_VERIFIED:
      return 1;
  }
  return 0;
}

static int Listed_finding(zarvok_finding value) {
  switch (value) {
    case ZARVOK_FINDING_NONE: case ZARVOK_FINDING_FITS: case ZARVOK_FINDING_GROWS: case ZARVOK_FINDING_MISFIT:
    case ZARVOK_FINDING_NO_PARTITION: case ZARVOK_FINDING_ITEMS_OVERLAP:
    case ZARVOK_FINDING_PARTITIONS_OVERLAP: case ZARVOK_FINDING_UNFILLED_PARTITION:
    case ZARVOK_FINDING_NO_LAYOUT: case ZARVOK_FINDING_SECTOR_UNIT: case ZARVOK_FINDING_MISSPELT_NAME:
    case ZARVOK_FINDING_PARTITION_MISMATCH:
      return 1;
  }
  return 0;
}

static int Listed_signature_verdict(zarvok_signature_verdict value) {
  switch (value) {
    case ZARVOK_SIGNATURE_VALID: case ZARVOK_SIGNATURE_MALFORMED: case ZARVOK_SIGNATURE_WRONG_NAMESPACE:
    case ZARVOK_SIGNATURE_UNKNOWN_KEY: case ZARVOK_SIGNATURE_NOT_YET_VALID: case ZARVOK_SIGNATURE_EXPIRED:
    case ZARVOK_SIGNATURE_TAMPERED: case ZARVOK_SIGNATURE_UNSUPPORTED: case ZARVOK_SIGNATURE_DUPLICATE:
      return 1;
  }
  return 0;
}

int zarvok_api_c_enumerators_listed(void) {
  zarvok_pack_request request = ZARVOK_PACK_REQUEST_INIT;
  return request.struct_size == sizeof request && request.progress == NULL && kOnEvent != NULL && kOnData != NULL &&
         kOnProgress != NULL && kOnVerdict != NULL &&
         Listed_status(ZARVOK_OK) &&
         Listed_step(ZARVOK_STEP_NONE) &&
         Listed_detail(ZARVOK_DETAIL_NONE) &&
         Listed_event_kind(ZARVOK_EVENT_ERROR) &&
         Listed_finding(ZARVOK_FINDING_NONE) &&
         Listed_profile_setting(ZARVOK_PROFILE_PART_UNIT) &&
         Listed_signature_verdict(ZARVOK_SIGNATURE_VALID);
}
