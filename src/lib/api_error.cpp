// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/api_error.h"

#include <algorithm>
#include <cstring>

extern "C" {

const char* zarvok_version(void) { return ZARVOK_VERSION_STRING; }

unsigned zarvok_version_number(void) { return ZARVOK_VERSION_NUMBER; }

const char* zarvok_status_name(zarvok_status status) {
  switch (status) {
    case ZARVOK_OK:
      return "ok";
    case ZARVOK_E_BAD_ARGUMENT:
      return "bad_argument";
    case ZARVOK_E_NO_MEMORY:
      return "no_memory";
    case ZARVOK_E_INTERNAL:
      return "internal";
    case ZARVOK_E_CANCELLED:
      return "cancelled";
    case ZARVOK_E_OPEN:
      return "open";
    case ZARVOK_E_READ:
      return "read";
    case ZARVOK_E_WRITE:
      return "write";
    case ZARVOK_E_NOT_REGULAR:
      return "not_regular";
    case ZARVOK_E_NOT_IMAGE:
      return "not_image";
    case ZARVOK_E_TRUNCATED:
      return "truncated";
    case ZARVOK_E_CRC_MISMATCH:
      return "crc_mismatch";
    case ZARVOK_E_DAMAGED_TABLE:
      return "damaged_table";
    case ZARVOK_E_DAMAGED_CONTAINER:
      return "damaged_container";
    case ZARVOK_E_UNSAFE_NAME:
      return "unsafe_name";
    case ZARVOK_E_UNSAFE_OUTPUT:
      return "unsafe_output";
    case ZARVOK_E_SAME_FILE:
      return "same_file";
    case ZARVOK_E_CONFLICT:
      return "conflict";
    case ZARVOK_E_NOT_FOUND:
      return "not_found";
    case ZARVOK_E_BAD_INPUT:
      return "bad_input";
    case ZARVOK_E_TOO_LARGE:
      return "too_large";
    case ZARVOK_E_CHANGED:
      return "changed";
    case ZARVOK_E_LAYOUT:
      return "layout";
    case ZARVOK_E_NOT_SIGNED:
      return "not_signed";
    case ZARVOK_E_DIGEST_MISMATCH:
      return "digest_mismatch";
  }
  return "unknown";
}

const char* zarvok_step_name(zarvok_step step) {
  switch (step) {
    case ZARVOK_STEP_NONE:
      return "none";
    case ZARVOK_STEP_OPEN_IMAGE:
      return "open_image";
    case ZARVOK_STEP_CRC:
      return "crc";
    case ZARVOK_STEP_TABLE:
      return "table";
    case ZARVOK_STEP_CONTAINER:
      return "container";
    case ZARVOK_STEP_PACKAGE_LIST:
      return "package_list";
    case ZARVOK_STEP_PARAM_FILE:
      return "param_file";
    case ZARVOK_STEP_LAYOUT:
      return "layout";
    case ZARVOK_STEP_CREATE_IMAGE:
      return "create_image";
    case ZARVOK_STEP_ITEM_FILE:
      return "item_file";
    case ZARVOK_STEP_HEADER:
      return "header";
    case ZARVOK_STEP_TRAILER:
      return "trailer";
    case ZARVOK_STEP_PLACE_IMAGE:
      return "place_image";
    case ZARVOK_STEP_DESTINATION:
      return "destination";
    case ZARVOK_STEP_OUTPUT:
      return "output";
    case ZARVOK_STEP_ITEM_DATA:
      return "item_data";
    case ZARVOK_STEP_PLACE_OUTPUT:
      return "place_output";
    case ZARVOK_STEP_PROFILE:
      return "profile";
    case ZARVOK_STEP_MANIFEST:
      return "manifest";
  }
  return "unknown";
}

const char* zarvok_detail_name(zarvok_detail detail) {
  switch (detail) {
    case ZARVOK_DETAIL_NONE:
      return "none";
    case ZARVOK_DETAIL_NOT_AN_IMAGE:
      return "not_an_image";
    case ZARVOK_DETAIL_TRUNCATED:
      return "truncated";
    case ZARVOK_DETAIL_EXTENDED:
      return "extended";
    case ZARVOK_DETAIL_TOO_SHORT:
      return "too_short";
    case ZARVOK_DETAIL_CONTENTS:
      return "contents";
    case ZARVOK_DETAIL_COUNT_TOO_LARGE:
      return "count_too_large";
    case ZARVOK_DETAIL_COUNT_NEGATIVE:
      return "count_negative";
    case ZARVOK_DETAIL_LENGTH_MISMATCH:
      return "length_mismatch";
    case ZARVOK_DETAIL_CONTENT_OUTSIDE:
      return "content_outside";
    case ZARVOK_DETAIL_CONTAINER_SIZE:
      return "container_size";
    case ZARVOK_DETAIL_CONTAINER_TAG:
      return "container_tag";
    case ZARVOK_DETAIL_CONTAINER_LENGTH:
      return "container_length";
    case ZARVOK_DETAIL_CONTAINER_CRC:
      return "container_crc";
    case ZARVOK_DETAIL_NAME_EMPTY:
      return "name_empty";
    case ZARVOK_DETAIL_NAME_ABSOLUTE:
      return "name_absolute";
    case ZARVOK_DETAIL_NAME_DOT_DOT:
      return "name_dot_dot";
    case ZARVOK_DETAIL_NAME_ENDS_EMPTY:
      return "name_ends_empty";
    case ZARVOK_DETAIL_NAME_ENDS_IN_DOT:
      return "name_ends_in_dot";
    case ZARVOK_DETAIL_SYMLINK:
      return "symlink";
    case ZARVOK_DETAIL_OTHER_OWNER:
      return "other_owner";
    case ZARVOK_DETAIL_IMAGE_DIR:
      return "image_dir";
    case ZARVOK_DETAIL_IMAGE_FILE:
      return "image_file";
    case ZARVOK_DETAIL_LINE_SYNTAX:
      return "line_syntax";
    case ZARVOK_DETAIL_NAME_TOO_LONG:
      return "name_too_long";
    case ZARVOK_DETAIL_FILE_TOO_LONG:
      return "file_too_long";
    case ZARVOK_DETAIL_TOO_MANY_ITEMS:
      return "too_many_items";
    case ZARVOK_DETAIL_MARKERS:
      return "markers";
    case ZARVOK_DETAIL_PARAMETER_SHARED:
      return "parameter_shared";
    case ZARVOK_DETAIL_VERSION_WITHOUT_DOT:
      return "version_without_dot";
    case ZARVOK_DETAIL_VERSION_MAJOR:
      return "version_major";
    case ZARVOK_DETAIL_VERSION_MINOR:
      return "version_minor";
    case ZARVOK_DETAIL_PARTITION_ENTRY:
      return "partition_entry";
    case ZARVOK_DETAIL_LAST_PARTITION_ENTRY:
      return "last_partition_entry";
    case ZARVOK_DETAIL_NO_VERSION:
      return "no_version";
    case ZARVOK_DETAIL_NO_PARTITION_LIST:
      return "no_partition_list";
    case ZARVOK_DETAIL_TOO_MANY_PARTITIONS:
      return "too_many_partitions";
    case ZARVOK_DETAIL_NO_PARAMETER_ITEM:
      return "no_parameter_item";
    case ZARVOK_DETAIL_PARAMETER_EMPTY:
      return "parameter_empty";
    case ZARVOK_DETAIL_PARAMETER_TOO_LARGE:
      return "parameter_too_large";
    case ZARVOK_DETAIL_NO_PARTITIONS:
      return "no_partitions";
    case ZARVOK_DETAIL_MOST_MISFIT:
      return "most_misfit";
    case ZARVOK_DETAIL_PARAMETER_FITS_NONE:
      return "parameter_fits_none";
    case ZARVOK_DETAIL_PROFILE_SYNTAX:
      return "profile_syntax";
    case ZARVOK_DETAIL_PROFILE_UNKNOWN_KEY:
      return "profile_unknown_key";
    case ZARVOK_DETAIL_PROFILE_WRONG_TYPE:
      return "profile_wrong_type";
    case ZARVOK_DETAIL_PROFILE_BAD_SIZE:
      return "profile_bad_size";
    case ZARVOK_DETAIL_PROFILE_BAD_PERCENT:
      return "profile_bad_percent";
    case ZARVOK_DETAIL_PROFILE_BAD_UNIT:
      return "profile_bad_unit";
    case ZARVOK_DETAIL_SIGNERS_LINE:
      return "signers_line";
    case ZARVOK_DETAIL_SIGNERS_CERT_AUTHORITY:
      return "signers_cert_authority";
    case ZARVOK_DETAIL_MANIFEST_LINE:
      return "manifest_line";
    case ZARVOK_DETAIL_MANIFEST_DIGEST:
      return "manifest_digest";
    case ZARVOK_DETAIL_MANIFEST_ESCAPE:
      return "manifest_escape";
    case ZARVOK_DETAIL_MANIFEST_DUPLICATE:
      return "manifest_duplicate";
    case ZARVOK_DETAIL_MANIFEST_IMAGE_NAME:
      return "manifest_image_name";
  }
  return "unknown";
}

}  // extern "C"

namespace zarvok {

namespace {

// Copies text into a zero-terminated field of cap bytes, cut to fit.
template <size_t N>
void CopyCut(char (&field)[N], std::string_view text) {
  const size_t n = std::min(text.size(), N - 1);
  if (n > 0) memcpy(field, text.data(), n);  // an empty view may hold no pointer
  field[n] = '\0';
}

}  // namespace

zarvok_status Fail(zarvok_error* error, const Failure& failure) {
  if (!error) return failure.status;
  memset(error, 0, sizeof *error);
  error->status = failure.status;
  error->step = failure.step;
  error->detail = failure.detail;
  error->sys_errno = failure.sys_errno;
  error->item = failure.item;
  error->expected = failure.expected;
  error->found = failure.found;
  std::string_view message = failure.message;
  // One line: anything after a line end is not part of it.
  message = message.substr(0, message.find_first_of("\r\n"));
  CopyCut(error->message, message.empty() ? std::string_view(zarvok_status_name(failure.status)) : message);
  CopyCut(error->path, failure.path);
  return failure.status;
}

}  // namespace zarvok
