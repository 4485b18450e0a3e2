// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// Zarvok: builds and takes apart firmware update images. This header only
// gathers the headers of the tool's operations; each declares its own.
#pragma once

#include "checksum_trailer.h"  // AddCRC32
#include "console.h"           // print_error, usage, strTitle, EchoText
#include "crc.h"               // CRC_32, CRC_16
#include "file_crc.h"          // CRC_32_File
#include "image_format.h"      // QVIMAGE_HDR, QVIMAGE_ITEM and their disk form
#include "image_reader.h"      // ImageFile, ItemDataRange
#include "input_files.h"       // ParsePackageFile, ParseParamFile
#include "item_tables.h"       // FindItem, set_parameter_offset, found_error_partition
#include "pack.h"              // PackRequest, PackImage
#include "package_list.h"      // ScanPackageText
#include "param_container.h"   // the parameter container
#include "param_file.h"        // ScanParamText
#include "partition_entry.h"   // ParsePartitionInfo
#include "paths.h"             // NormalizeDirPath, StoredNameIsSafe
#include "payload.h"           // AddFile, MakeEncrypt
#include "text_lines.h"        // LineCursor
#include "unpack.h"            // UnpackRequest, CheckImageFile, UnpackFile, UnpackImage
