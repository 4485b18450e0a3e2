// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_text.h"

#include <algorithm>
#include <string>
#include <vector>

#include "display_text.h"

namespace {

// Columns separated by two spaces; numbers right-aligned, texts left.
class Table {
 public:
  explicit Table(std::vector<bool> right) : right_(std::move(right)) {}
  void Add(std::vector<std::string> row) { rows_.push_back(std::move(row)); }
  void Print(FILE* out, const char* indent) const {
    std::vector<size_t> widths(right_.size(), 0);
    for (const auto& row : rows_)
      for (size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], DisplayWidth(row[c]));
    for (const auto& row : rows_) {
      std::string line = indent;
      for (size_t c = 0; c < row.size(); ++c) {
        std::string pad(widths[c] - DisplayWidth(row[c]), ' ');
        line += right_[c] ? pad + row[c] : row[c] + pad;
        if (c + 1 < row.size()) line += "  ";
      }
      line.erase(line.find_last_not_of(' ') + 1);
      fprintf(out, "%s\n", line.c_str());
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
  std::vector<bool> right_;
};

std::string HighText(bool bMarked, uint64_t full) { return bMarked ? Hex(HighWord(full)) : "-"; }

std::string ItemCountText(const ImageInfo& info) {
  long long llCount = (long long)info.check.llItemCount;
  unsigned uiExtension = GetItemCountExtension(info.hdr);
  if (uiExtension == 0) return std::to_string(llCount);
  return Format("%lld (item_count %lld + extension %u)", llCount, llCount - uiExtension, uiExtension);
}

}  // namespace

void PrintImageText(const ImageInfo& info, FILE* out) {
  const QVIMAGE_HDR& hdr = info.hdr;
  const uint64_t ulLength = GetImageLength(hdr);
  Table head({false, false});
  head.Add({"Image:", DisplayText(info.strPath)});
  head.Add({"File size:", Hex(uint64_t(info.check.llFileSize)) + " (" + std::to_string(info.check.llFileSize) +
                              " bytes)"});
  head.Add({"CRC:", Format("0x%08X (matches)", info.check.uiStoredCrc)});
  head.Add({"Tag:", "QVZK"});
  head.Add({"Length:", Hex(ulLength) + (ImageLengthMarked(hdr) ? " (high word " + Hex(HighWord(ulLength)) + ")"
                                                          : std::string(" (no high word)"))});
  head.Add({"Model:", QuotedText(ModelText(hdr))});
  head.Add({"Machine id:", QuotedText(MachineIdText(hdr))});
  head.Add({"Manufacturer:", QuotedText(ManufacturerText(hdr))});
  head.Add({"Version:", Format("0x%08X (%s)", hdr.version, VersionText(hdr.version).c_str())});
  head.Add({"Items:", ItemCountText(info)});
  if (!info.strUnpackProblem.empty()) head.Add({"Unpack:", "refused, " + info.strUnpackProblem});
  head.Print(out, "");

  fprintf(out, "\nItems:\n");
  Table items({true, false, false, true, true, true, true, true, true, true, false});
  items.Add({"#", "name", "file", "offset", "off.hi", "size", "size.hi", "blocks", "flash", "part size", "shares"});
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    long long llShared = info.vecSharedWith[i];
    items.Add({std::to_string(i), DisplayText(ItemNameText(item)), DisplayText(ItemFileText(item)), Hex(ulOffset),
               HighText(ItemOffsetMarked(item), ulOffset), Hex(ulSize), HighText(ItemSizeMarked(item), ulSize),
               std::to_string(item.usespace), item.flash_offset == kUnsetFlashOffset ? "unset" : Hex(item.flash_offset),
               Hex(item.part_size),
               llShared < 0 ? "" : Format("#%lld %s", llShared,
                                          DisplayText(ItemNameText(info.vecItems[size_t(llShared)])).c_str())});
  }
  items.Print(out, "  ");

  if (!info.strLayoutProblem.empty()) {
    fprintf(out, "\nPartitions: not shown, %s\n", info.strLayoutProblem.c_str());
    return;
  }
  const QVIMAGE_ITEM& param = info.vecItems[size_t(info.llParamItem)];
  fprintf(out, "\nPartitions (item #%lld, %s):\n", info.llParamItem, DisplayText(ItemFileText(param)).c_str());
  if (info.vecParts.empty()) {
    fprintf(out, "  none\n");
    return;
  }
  Table parts({false, true, true, true, false});
  parts.Add({"name", "offset", "size", "end", "overlaps"});
  for (const InfoPartition& p : info.vecParts) {
    std::string strOverlaps;
    for (size_t j : p.vecOverlaps)
      strOverlaps += (strOverlaps.empty() ? "OVERLAPS " : ", ") + DisplayText(info.vecParts[j].part.name);
    parts.Add({DisplayText(p.part.name), Hex(p.part.part_offset), p.bGrows ? "-" : Hex(p.part.part_size),
               p.bGrows ? "-" : Hex(p.ulEnd), strOverlaps});
  }
  parts.Print(out, "  ");
}
