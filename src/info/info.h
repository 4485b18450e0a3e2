// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info: looks inside an update image without unpacking it. The image
// is read through the same image reader as -unpack (image_reader.h) and the
// embedded parameter file through the same reading rules as -pack
// (param_file.h). This header only gathers zarvok-info's own pieces.
#pragma once

#include "display_text.h"      // escaping of image texts for a terminal and for JSON
#include "image_info.h"        // the model: load, consistency checks, unpack verdict
#include "info_cli.h"          // InfoMain
#include "info_extract.h"      // ExtractItem
#include "info_json.h"         // PrintImageJson
#include "info_options.h"      // the command line read into a request (ParseInfoArgs)
#include "info_status.h"       // exit statuses
#include "info_text.h"         // PrintImageText
#include "layout_text.h"  // partitions, overlaps, items against their partitions
