// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info/layout_text.h"

#include "info/display_text.h"
#include "lib/param_file.h"

namespace zarvok::info {

namespace {

std::string ItemRef(const ItemList& vecItems, size_t i) {
  return Format("#%zu (%s)", i, DisplayText(ItemNameText(vecItems[i])).c_str());
}

// A parameter file can give a partition a name of kilobytes, and every
// overlap with it names it again: cut (RefText).
std::string PartRef(const std::vector<InfoPartition>& vecParts, size_t i) {
  return Format("#%zu (%s)", i, RefText(vecParts[i].part.name).c_str());
}

// The flash bytes item i is written to, first to last: from its flash
// offset times the unit, for its stored size (an end past 2^64 held there).
std::string FlashBytes(const ItemList& vecItems, size_t i, uint64_t ulUnit) {
  const uint64_t ulStart = uint64_t(vecItems[i].flash_offset) * ulUnit;
  const uint64_t ulEnd = vecItems[i].size > UINT64_MAX - ulStart ? UINT64_MAX : ulStart + vecItems[i].size;
  return Hex(ulStart) + ".." + Hex(ulEnd - 1);
}

// A partition's numbers as the findings write them: "0x2000 at 0x4000", the
// size "-" when it grows.
std::string SizeAtOffset(uint_32 uiSize, uint_32 uiOffset) {
  return (uiSize == 0xFFFFFFFF ? std::string("-") : Hex(uiSize)) + " at " + Hex(uiOffset);
}

const char* ScanProblem(ParamFault fault) {
  switch (fault) {
    case ParamFault::kVersionWithoutDot:
    case ParamFault::kVersionMajor:
    case ParamFault::kVersionMinor:
      return "its FIRMWARE_VER is invalid";
    case ParamFault::kEntryBeforeComma:
    case ParamFault::kLastEntry:
      return "a partition entry is invalid";
    case ParamFault::kNoVersion:
      return "it gives no firmware version";
    case ParamFault::kNone:  // not asked: the text read
    case ParamFault::kNoPartitions:
    case ParamFault::kTooManyPartitions:
      break;
  }
  return "it has no mtdparts line";
}

}  // namespace

std::string DecodePartitions(const std::string& strParamText, std::vector<InfoPartition>& vecParts) {
  const ParamFault fault = ReadPartitions(strParamText, vecParts);
  if (fault != ParamFault::kNone) return std::string("the parameter file does not read: ") + ScanProblem(fault);
  return "";
}

std::string UnitText(uint64_t ulUnit) { return ulUnit == 1 ? "1 byte" : std::to_string(ulUnit) + " bytes"; }

std::string FindingText(const LayoutFinding& f, const LayoutCheck& check, const ItemList& vecItems,
                        const std::vector<InfoPartition>& vecParts) {
  const uint64_t ulUnit = check.ulUnit;
  switch (f.kind) {
    case LayoutFinding::Kind::kMisfit: {
      const InfoItem& item = vecItems[f.uiFirst];
      return Format("item %s: %llu bytes do not fit its partition of %llu bytes (%s at %s), %llu bytes over",
                    ItemRef(vecItems, f.uiFirst).c_str(), (unsigned long long)item.size,
                    (unsigned long long)(uint64_t(item.part_size) * ulUnit), Hex(item.part_size).c_str(),
                    Hex(item.flash_offset).c_str(), (unsigned long long)f.ulOverflow);
    }
    case LayoutFinding::Kind::kItemsOverlap: {
      const size_t a = f.uiFirst, b = f.uiSecond;
      return "items " + ItemRef(vecItems, a) + " and " + ItemRef(vecItems, b) + " overlap on the flash: bytes " +
             FlashBytes(vecItems, a, ulUnit) + " and " + FlashBytes(vecItems, b, ulUnit);
    }
    case LayoutFinding::Kind::kPartitionsOverlap:
      return "partitions " + PartRef(vecParts, f.uiFirst) + " and " + PartRef(vecParts, f.uiSecond) +
             " overlap";
    case LayoutFinding::Kind::kNoPartition:
      return "item " + ItemRef(vecItems, f.uiFirst) + " has no partition";
    case LayoutFinding::Kind::kUnfilledPartition:
      return "partition " + PartRef(vecParts, f.uiFirst) + " holds no item";
    case LayoutFinding::Kind::kNoLayout:
      return "no partition layout to check the items against: " + check.strNoLayout;
    case LayoutFinding::Kind::kSectorUnit:
      return "with a partition unit of " + UnitText(ulUnit) +
             (check.sectorReading == SectorReading::kParameterFitsNone
                  ? ", no partition could hold even the parameter item"
                  : ", most items do not fit their partitions") +
             "; if the parameter file counts 512-byte sectors (--part-unit sectors, or " + kPartUnitVariable +
             "=sectors for every run), every item fits and no two items' flash ranges overlap";
    case LayoutFinding::Kind::kMisspeltName:
      return "item " + ItemRef(vecItems, f.uiFirst) + " has no partition; partition " + PartRef(vecParts, f.uiSecond) +
             " holds no item: a misspelt name?";
    case LayoutFinding::Kind::kPartitionMismatch: {
      const InfoItem& item = vecItems[f.uiFirst];
      const PARAM_PART_INFO& part = vecParts[f.uiSecond].part;
      return "item " + ItemRef(vecItems, f.uiFirst) + ": its record's partition (" +
             SizeAtOffset(item.part_size, item.flash_offset) + ") is not partition " + PartRef(vecParts, f.uiSecond) +
             " of the parameter file (" + SizeAtOffset(part.part_size, part.part_offset) + ")";
    }
  }
  return "";
}

std::string CheckUnitText(const LayoutCheck& check) {
  return UnitText(check.ulUnit) +
         (check.source == PartUnitSource::kEnvironment ? std::string(", from ") + kPartUnitVariable : "");
}


}  // namespace zarvok::info
