// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info --map: a picture of the flash as a self-contained SVG document,
// drawn from the loaded model of an image (its items, its partitions and the
// check of one against the other, in the run's partition unit); nothing is
// computed anew that the layout check already says. The picture holds no
// script, no outside font and no link, and every text from the image is
// shown escaped. Its work and size are bounded whatever the image: past the
// limits below, what is left out is counted and said in the picture.
#pragma once

#include <cstddef>
#include <string>

#include "image_info.h"

namespace zarvok::info {

/// Partitions drawn at most, the first in flash order; the rest are counted.
constexpr size_t kMapMaxPartitions = 100;
/// Partitions drawn side by side where they overlap; one needing more is
/// counted, not drawn.
constexpr size_t kMapMaxLanes = 4;
/// Items drawn in one partition, and named in its label.
constexpr size_t kMapItemsPerPartition = 3;
/// Overlaps named in one partition's label.
constexpr size_t kMapOverlapsPerPartition = 2;
/// Overlapping flash ranges marked in the flash column.
constexpr size_t kMapMaxOverlapMarks = 100;
/// Items without a partition listed beside the flash.
constexpr size_t kMapMaxUnplaced = 40;
/// Characters of a name shown (after escaping, an escape one); a longer one
/// is cut with "...". Any item name fits.
constexpr size_t kMapMaxNameChars = 40;

/// The picture of info's flash (info.bLoaded): the flash from offset 0 down,
/// each partition (of the parameter file, or from an item's record where no
/// partition of the parameter file has its numbers) a box, each item a bar
/// from its partition's start for its stored size; the part of an item past
/// its partition's end, partitions that grow to the end of the flash, and
/// flash ranges written twice each drawn in a manner of their own and named in
/// text; items without a partition listed beside, those --check counts as
/// problems marked with the hint it gives; a headline that counts the
/// problems as --check does; a legend that explains the scale. Offsets and
/// sizes in bytes, a partition's numbers as written in its label's tooltip.
/// Heights grow with the logarithm of each stretch of flash between two
/// partition boundaries (every stretch at least as tall as the labels that
/// start there), linear within a stretch, an overflow too. Labels wrap at
/// their spaces (never inside a size), a word too wide for its column is
/// narrowed to it, and the picture's size, in whole pixels, holds all it
/// draws: nothing is clipped.
std::string FlashMapSvg(const ImageInfo& info);

/// A text from an image as SVG character data: escaped as for a terminal
/// (DisplayText, which shows the characters that reorder text as \xNN per
/// byte), with those XML does not allow made visible the same way, cut
/// to uiMaxChars characters (never inside an escape; "..." marks the cut)
/// and XML-escaped.
std::string SvgText(const std::string& str, size_t uiMaxChars = kMapMaxNameChars);

/// Writes FlashMapSvg(info) to strOutput as --extract writes its outputs
/// (WriteOutputFile): "-" is standard output, a file is replaced in one step.
/// Returns kInfoOk or kInfoWriteFailed with strError.
int WriteFlashMap(const ImageInfo& info, const std::string& strOutput, std::string& strError);

}  // namespace zarvok::info
