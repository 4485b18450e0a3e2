// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info: the front door of the image viewer; its modes are in src/info
// (info.h), over the library in src/lib.
#include "info/info.h"

int main(int argc, char** argv) { return zarvok::info::InfoMain(argc, argv); }
