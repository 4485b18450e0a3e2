// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's rendering for people: the header, the item table and the
// partition layout as aligned columns.
#pragma once

#include <cstdio>

#include "image_info.h"

/// Header, item table and partition layout for people.
void PrintImageText(const ImageInfo& info, FILE* out);
