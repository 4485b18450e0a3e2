#!/usr/bin/python3
# SPDX-License-Identifier: Apache-2.0
# Copyright 2026 The Zarvok authors
"""list_image.py IMAGE [ITEM OUTPUT]: opens and verifies an update image,
prints its header and its items, and writes the data of ITEM to OUTPUT; the
Python twin of examples/c/list_image.c, line for line the same output.

    python3 list_image.py update.img boot boot.img
"""

import sys

import zarvok


def shown(text):
    """Texts from an image may hold any byte: only printable ASCII is shown raw."""
    return "".join(chr(c) if 0x20 <= c < 0x7F and c != 0x5C else "\\x%02X" % c for c in text)


def main(argv):
    if len(argv) not in (2, 4):
        print("usage: list_image.py IMAGE [ITEM OUTPUT]", file=sys.stderr)
        return 2
    try:
        with zarvok.open(argv[1]) as image:
            version = image.header.version
            print("libzarvok", zarvok.library_version())
            print("model:", shown(image.header.model))
            print("version: %d.%d.%d" % (version >> 24, version >> 16 & 0xFF, version & 0xFFFF))
            print("items:", len(image.items))
            for item in image.items:
                print(item.index, shown(item.name), shown(item.file), item.size)
            if len(argv) == 4:
                image.extract(argv[2], argv[3])
                print("extracted", argv[2])
    except zarvok.Error as error:
        print("list_image.py: %s (%s)" % (error, error.status_name), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
