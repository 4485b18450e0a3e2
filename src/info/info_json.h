// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's rendering for scripts: the whole model as one JSON document.
#pragma once

#include <cstdio>

#include "image_info.h"

/// Header, item table and partition layout as one JSON document.
void PrintImageJson(const ImageInfo& info, FILE* out);
