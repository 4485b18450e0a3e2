// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "layout_text.h"

#include "device_profile.h"
#include "display_text.h"

namespace zarvok::info {

namespace {

std::string ItemRef(const ImageInfo& info, size_t i) {
  return Format("#%zu (%s)", i, DisplayText(ItemNameText(info.vecItems[i])).c_str());
}

// A parameter file can give a partition a name of kilobytes, and every
// overlap with it names it again: cut (RefText).
std::string PartRef(const ImageInfo& info, size_t i) {
  return Format("#%zu (%s)", i, RefText(info.vecParts[i].strName).c_str());
}

// The flash bytes an item is written to, first to last: from its flash
// offset times the unit, for its stored size (an end past 2^64 held there).
std::string FlashBytes(const InfoItem& item, uint64_t ulUnit) {
  const uint64_t ulStart = uint64_t(item.flash_offset) * ulUnit;
  const uint64_t ulEnd = item.size > UINT64_MAX - ulStart ? UINT64_MAX : ulStart + item.size;
  return Hex(ulStart) + ".." + Hex(ulEnd - 1);
}

// The parameter file's numbers in the unit, beside the bytes they make:
// nothing to add when the unit is a byte.
std::string RawText(const std::string& strRaw, uint64_t ulUnit) {
  if (ulUnit == 1) return "";
  return " (" + strRaw + " in " + (ulUnit == kSectorBytes ? std::string("512-byte sectors") : UnitNounText(ulUnit)) +
         ")";
}

// A place on the flash: "0x4000000 bytes (0x20000 in 512-byte sectors)".
std::string PlaceText(uint32_t uiRaw, uint64_t ulUnit) {
  return Hex(uint64_t(uiRaw) * ulUnit) + " bytes" + RawText(Hex(uiRaw), ulUnit);
}

// A partition's numbers as the findings write them: "4096 bytes (4.0 KiB)
// at 0x4000 bytes", "the rest of the flash from 0x4000 bytes".
std::string PartitionText(uint32_t uiSize, uint32_t uiOffset, uint64_t ulUnit) {
  if (uiSize == ZARVOK_PARTITION_GROWS) return "the rest of the flash from " + PlaceText(uiOffset, ulUnit);
  return SizeText(uint64_t(uiSize) * ulUnit) + " at " + PlaceText(uiOffset, ulUnit);
}

}  // namespace

std::string SizeText(uint64_t ulBytes) {
  if (ulBytes == 1) return "1 byte";
  return std::to_string(ulBytes) + " bytes" + (ulBytes < 1024 ? "" : " (" + HumanSize(ulBytes) + ")");
}

std::string UnitNounText(uint64_t ulUnit) { return std::to_string(ulUnit) + "-byte units"; }

std::string UnitText(uint64_t ulUnit) { return ulUnit == 1 ? "1 byte" : std::to_string(ulUnit) + " bytes"; }

std::string FindingText(const InfoFinding& f, const ImageInfo& info) {
  using Kind = InfoFinding::Kind;
  const InfoLayout& layout = info.layout;
  const uint64_t ulUnit = layout.ulUnit;
  switch (f.kind) {
    case Kind::kMisfit: {
      const InfoItem item = info.vecItems[f.uiFirst];
      // A misfit that follows from another is of the content they share.
      std::string strSharing;
      if (f.uiCause < layout.vecProblems.size() && layout.vecProblems[f.uiCause].kind == Kind::kMisfit)
        strSharing = ", sharing its content with item " + ItemRef(info, layout.vecProblems[f.uiCause].uiFirst);
      return "item " + ItemRef(info, f.uiFirst) + strSharing + ": " + SizeText(item.size) +
             (item.size == 1 ? " does" : " do") + " not fit its partition of " +
             SizeText(uint64_t(item.part_size) * ulUnit) + " at " + PlaceText(item.flash_offset, ulUnit) + ", " +
             SizeText(layout.vecFits[f.uiFirst].ulOverflow) + " over";
    }
    case Kind::kItemsOverlap: {
      const size_t a = f.uiFirst, b = f.uiSecond;
      return "items " + ItemRef(info, a) + " and " + ItemRef(info, b) + " overlap on the flash: bytes " +
             FlashBytes(info.vecItems[a], ulUnit) + " and " + FlashBytes(info.vecItems[b], ulUnit) +
             RawText("from " + Hex(info.vecItems[a].flash_offset) + " and " + Hex(info.vecItems[b].flash_offset),
                     ulUnit);
    }
    case Kind::kPartitionsOverlap:
      return "partitions " + PartRef(info, f.uiFirst) + " and " + PartRef(info, f.uiSecond) + " overlap";
    case Kind::kNoPartition:
      return "item " + ItemRef(info, f.uiFirst) + " has no partition";
    case Kind::kUnfilledPartition:
      return "partition " + PartRef(info, f.uiFirst) + " holds no item";
    case Kind::kNoLayout:
      return "no partition layout to check the items against: " + layout.strNoLayout;
    case Kind::kSectorUnit:
      return "with a partition unit of " + UnitText(ulUnit) +
             (layout.sectorReading == InfoLayout::SectorReading::kParameterFitsNone
                  ? ", no partition could hold even the parameter item"
                  : ", most items do not fit their partitions") +
             "; if the parameter file counts 512-byte sectors (--part-unit sectors, or " + kPartUnitVariable +
             "=sectors for every run), every item fits and no two items' flash ranges overlap";
    case Kind::kMisspeltName:
      return "item " + ItemRef(info, f.uiFirst) + " has no partition; partition " + PartRef(info, f.uiSecond) +
             " holds no item: a misspelt name?";
    case Kind::kPartitionMismatch: {
      const InfoItem item = info.vecItems[f.uiFirst];
      const InfoPart& part = info.vecParts[f.uiSecond];
      return "item " + ItemRef(info, f.uiFirst) + ": its record's partition, " +
             PartitionText(item.part_size, item.flash_offset, ulUnit) + ", is not partition " +
             PartRef(info, f.uiSecond) + " of the parameter file, " +
             PartitionText(part.uiSize, part.uiOffset, ulUnit);
    }
    case Kind::kFlashSize:
    case Kind::kMinFree:
    case Kind::kRequired:
    case Kind::kMaxGrowth:
    case Kind::kUnchanged:
    case Kind::kWrongUnit:
    case Kind::kOtherUnit:
      return ProfileFindingText(f, info);
  }
  return "";
}

std::string CheckUnitText(const InfoLayout& layout) {
  if (layout.source == PartUnitSource::kProfile && layout.profile)
    return UnitText(layout.ulUnit) + ", from " + DisplayText(layout.profile->strPath);
  return UnitText(layout.ulUnit) +
         (layout.source == PartUnitSource::kEnvironment ? std::string(", from ") + kPartUnitVariable : "");
}


}  // namespace zarvok::info
