// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Zarvok: builds and takes apart firmware update images. This header only
// gathers the headers of the tool's operations; each declares its own.
#pragma once

#include "lib/crc/crc.h"              // CRC_32, CRC_16
#include "lib/file_crc.h"             // CRC_32_File
#include "lib/image_format.h"         // QVIMAGE_HDR, QVIMAGE_ITEM and their disk form
#include "lib/image_reader.h"         // ImageFile, ItemDataRange
#include "lib/item_tables.h"          // FindItem, set_parameter_offset, found_error_partition
#include "lib/package_list.h"         // ScanPackageText
#include "lib/param_container.h"      // the parameter container
#include "lib/param_file.h"           // ScanParamText
#include "lib/partition_entry.h"      // ParsePartitionInfo
#include "lib/paths.h"                // NormalizeDirPath, StoredNameIsSafe
#include "lib/text_lines.h"           // LineCursor
#include "zarvok/checksum_trailer.h"  // AddCRC32
#include "zarvok/console.h"           // print_error, usage, strTitle, EchoText
#include "zarvok/input_files.h"       // ParsePackageFile, ParseParamFile
#include "zarvok/pack.h"              // PackRequest, PackImage
#include "zarvok/payload.h"           // AddFile, MakeEncrypt
#include "zarvok/unpack.h"            // UnpackRequest, CheckImageFile, UnpackFile, UnpackImage
