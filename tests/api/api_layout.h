/* SPDX-License-Identifier: Apache-2.0 */
/* Copyright 2026 The Zarvok authors */
/* The size and the place of every field of the public records, as a list
   that a C and a C++ translation unit each expand: a header that lays a
   record out differently in the two languages (an enum, a bool, a packing
   pragma) would hand a C++ caller fields where a C library never put them. */
#ifndef ZARVOK_TEST_API_LAYOUT_H
#define ZARVOK_TEST_API_LAYOUT_H

#include <stddef.h>

#include <zarvok/zarvok.h>

#define ZARVOK_API_LAYOUT(X)                                                                     \
  X(sizeof(zarvok_status)) X(sizeof(zarvok_step)) X(sizeof(zarvok_detail))                       \
  X(sizeof(zarvok_event_kind)) X(sizeof(zarvok_finding))                                         \
  X(sizeof(zarvok_error)) X(offsetof(zarvok_error, status)) X(offsetof(zarvok_error, step))      \
  X(offsetof(zarvok_error, detail)) X(offsetof(zarvok_error, sys_errno))                         \
  X(offsetof(zarvok_error, item)) X(offsetof(zarvok_error, expected))                            \
  X(offsetof(zarvok_error, found)) X(offsetof(zarvok_error, message))                            \
  X(offsetof(zarvok_error, path)) X(offsetof(zarvok_error, reserved))                            \
  X(sizeof(zarvok_text)) X(offsetof(zarvok_text, data)) X(offsetof(zarvok_text, size))           \
  X(sizeof(zarvok_event)) X(offsetof(zarvok_event, kind)) X(offsetof(zarvok_event, item))        \
  X(offsetof(zarvok_event, other)) X(offsetof(zarvok_event, partition))                          \
  X(offsetof(zarvok_event, other_partition)) X(offsetof(zarvok_event, name))                     \
  X(offsetof(zarvok_event, file)) X(offsetof(zarvok_event, path))                                \
  X(offsetof(zarvok_event, path_given)) X(offsetof(zarvok_event, text))                          \
  X(offsetof(zarvok_event, line)) X(offsetof(zarvok_event, offset))                              \
  X(offsetof(zarvok_event, size)) X(offsetof(zarvok_event, blocks))                              \
  X(offsetof(zarvok_event, part_bytes)) X(offsetof(zarvok_event, overflow))                      \
  X(offsetof(zarvok_event, finding)) X(offsetof(zarvok_event, detail))                           \
  X(offsetof(zarvok_event, error)) X(offsetof(zarvok_event, cause))                              \
  X(sizeof(struct zarvok_header)) X(offsetof(struct zarvok_header, tag))                         \
  X(offsetof(struct zarvok_header, length)) X(offsetof(struct zarvok_header, version))           \
  X(offsetof(struct zarvok_header, model)) X(offsetof(struct zarvok_header, machine_id))         \
  X(offsetof(struct zarvok_header, manufacturer)) X(offsetof(struct zarvok_header, item_count))  \
  X(offsetof(struct zarvok_header, stored_crc)) X(offsetof(struct zarvok_header, computed_crc))  \
  X(offsetof(struct zarvok_header, file_size)) X(offsetof(struct zarvok_header, count_extension)) \
  X(offsetof(struct zarvok_header, flags))                                                       \
  X(sizeof(struct zarvok_item)) X(offsetof(struct zarvok_item, name))                            \
  X(offsetof(struct zarvok_item, file)) X(offsetof(struct zarvok_item, offset))                  \
  X(offsetof(struct zarvok_item, size)) X(offsetof(struct zarvok_item, flash_offset))            \
  X(offsetof(struct zarvok_item, part_size)) X(offsetof(struct zarvok_item, shared_with))        \
  X(offsetof(struct zarvok_item, blocks)) X(offsetof(struct zarvok_item, flags))                 \
  X(offsetof(struct zarvok_item, data_offset)) X(offsetof(struct zarvok_item, data_size))        \
  X(sizeof(zarvok_partition)) X(offsetof(zarvok_partition, name))                                \
  X(offsetof(zarvok_partition, offset)) X(offsetof(zarvok_partition, size))                      \
  X(offsetof(zarvok_partition, end)) X(offsetof(zarvok_partition, item))                         \
  X(offsetof(zarvok_partition, overlaps)) X(offsetof(zarvok_partition, overlap_count))           \
  X(sizeof(zarvok_pack_request)) X(offsetof(zarvok_pack_request, struct_size))                   \
  X(offsetof(zarvok_pack_request, source_dir)) X(offsetof(zarvok_pack_request, image_path))      \
  X(offsetof(zarvok_pack_request, list_path)) X(offsetof(zarvok_pack_request, flags))           \
  X(offsetof(zarvok_pack_request, progress)) X(offsetof(zarvok_pack_request, progress_user))    \
  X(sizeof(zarvok_profile_setting)) X(sizeof(zarvok_profile_fault))                              \
  X(offsetof(zarvok_profile_fault, line)) X(offsetof(zarvok_profile_fault, column))              \
  X(offsetof(zarvok_profile_fault, key)) X(offsetof(zarvok_profile_fault, text))                 \
  X(sizeof(zarvok_profile_value)) X(offsetof(zarvok_profile_value, set))                         \
  X(offsetof(zarvok_profile_value, line)) X(offsetof(zarvok_profile_value, is_percent))          \
  X(offsetof(zarvok_profile_value, bytes)) X(offsetof(zarvok_profile_value, percent_x100))       \
  X(offsetof(zarvok_profile_value, names)) X(offsetof(zarvok_profile_value, name_count))        \
  X(sizeof(zarvok_signature_verdict)) X(sizeof(zarvok_signature_request))                        \
  X(offsetof(zarvok_signature_request, struct_size)) X(offsetof(zarvok_signature_request, manifest)) \
  X(offsetof(zarvok_signature_request, manifest_size))                                           \
  X(offsetof(zarvok_signature_request, signatures))                                              \
  X(offsetof(zarvok_signature_request, signature_sizes))                                         \
  X(offsetof(zarvok_signature_request, signature_count))                                         \
  X(offsetof(zarvok_signature_request, signers)) X(offsetof(zarvok_signature_request, signers_size)) \
  X(offsetof(zarvok_signature_request, sig_namespace)) X(offsetof(zarvok_signature_request, now)) \
  X(offsetof(zarvok_signature_request, require)) X(sizeof(zarvok_signature_result))              \
  X(offsetof(zarvok_signature_result, verdict)) X(offsetof(zarvok_signature_result, key_type))   \
  X(offsetof(zarvok_signature_result, fingerprint))                                              \
  X(offsetof(zarvok_signature_result, signers_line))                                             \
  X(offsetof(zarvok_signature_result, principals))                                               \
  X(sizeof(zarvok_manifest_verdict)) X(offsetof(zarvok_manifest_verdict, item))                  \
  X(offsetof(zarvok_manifest_verdict, path)) X(offsetof(zarvok_manifest_verdict, verdict))       \
  X(offsetof(zarvok_manifest_verdict, line)) X(offsetof(zarvok_manifest_verdict, summed))        \
  X(offsetof(zarvok_manifest_verdict, expected)) X(offsetof(zarvok_manifest_verdict, found))

#ifdef __cplusplus
extern "C" {
#endif
/* The list as the C translation unit sees it. */
extern const size_t zarvok_api_c_layout[];
extern const size_t zarvok_api_c_layout_count;
/* 1: the C unit lists every enumerator (its build checks their numbers). */
int zarvok_api_c_enumerators_listed(void);
#ifdef __cplusplus
}
#endif

#endif
