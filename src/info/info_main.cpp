// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info: the front door of the image viewer; everything else is in the
// core library (info.h).
#include "info/info.h"

int main(int argc, char** argv) { return zarvok::info::InfoMain(argc, argv); }
