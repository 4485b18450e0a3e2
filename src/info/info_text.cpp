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

std::string FitText(const ItemFit& fit) {
  switch (fit.kind) {
    case FitKind::kNoPartition:
      return "-";
    case FitKind::kFits:
      return "yes";
    case FitKind::kGrows:
      return "grows";
    case FitKind::kMisfit:
      break;
  }
  return "NO, " + std::to_string(fit.ulOverflow) + " B over";
}

void PrintPartitions(const ImageInfo& info, FILE* out);
void PrintLayoutCheck(const LayoutCheck& layout, FILE* out);

}  // namespace

void PrintImageText(const ImageInfo& info, FILE* out) {
  const QVIMAGE_HDR& hdr = info.hdr;
  const uint64_t ulLength = GetImageLength(hdr);
  Table head({false, false});
  head.Add({"Image:", DisplayText(info.strPath)});
  head.Add({"File size:", Hex(uint64_t(info.check.llFileSize)) + " (" + std::to_string(info.check.llFileSize) +
                              " bytes)"});
  if (info.check.fault == ImageFault::kCrcMismatch) {
    head.Add({"CRC:", Format("0x%08X (DAMAGED: computed 0x%08X)", info.check.uiStoredCrc, info.check.uiComputedCrc)});
  } else {
    head.Add({"CRC:", Format("0x%08X (matches)", info.check.uiStoredCrc)});
  }
  head.Add({"Tag:", "QVZK"});
  head.Add({"Length:", Hex(ulLength) + (ImageLengthMarked(hdr) ? " (high word " + Hex(HighWord(ulLength)) + ")"
                                                          : std::string(" (no high word)"))});
  head.Add({"Model:", QuotedText(ModelText(hdr))});
  head.Add({"Machine id:", QuotedText(MachineIdText(hdr))});
  head.Add({"Manufacturer:", QuotedText(ManufacturerText(hdr))});
  head.Add({"Version:", Format("0x%08X (%s)", hdr.version, VersionText(hdr.version).c_str())});
  head.Add({"Items:", ItemCountText(info)});
  if (!info.strUnpackProblem.empty()) head.Add({"Unpack:", "refused, " + info.strUnpackProblem});
  // A read that failed is no damage: it gets a label of its own.
  for (size_t i = 0; i < info.vecDamage.size(); ++i) {
    const int status = info.vecDamage[i].status;
    const char* strLabel = status == kInfoUnreadable ? "READ ERROR:" : "DAMAGED:";
    head.Add({i > 0 && info.vecDamage[i - 1].status == status ? "" : strLabel, info.vecDamage[i].strText});
  }
  head.Print(out, "");

  fprintf(out, "\nItems:\n");
  Table items({true, false, false, true, true, true, true, true, true, true, false, false});
  items.Add({"#", "name", "file", "offset", "off.hi", "size", "size.hi", "blocks", "flash", "part size", "fits",
             "shares"});
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    long long llShared = info.vecSharedWith[i];
    const ItemFit& fit = info.layout.vecFits[i];
    std::string strPart = Hex(item.part_size) + (item.part_size == kUnsetFlashOffset
                                                     ? " (grows)"
                                                     : " (" + HumanSize(uint64_t(item.part_size) * info.layout.ulUnit) + ")");
    items.Add({std::to_string(i), DisplayText(ItemNameText(item)), DisplayText(ItemFileText(item)), Hex(ulOffset),
               HighText(ItemOffsetMarked(item), ulOffset), Hex(ulSize) + " (" + HumanSize(ulSize) + ")",
               HighText(ItemSizeMarked(item), ulSize), std::to_string(item.usespace),
               item.flash_offset == kUnsetFlashOffset ? "unset" : Hex(item.flash_offset), strPart, FitText(fit),
               llShared < 0 ? "" : Format("#%lld %s", llShared,
                                          DisplayText(ItemNameText(info.vecItems[size_t(llShared)])).c_str())});
  }
  items.Print(out, "  ");

  if (!info.vecChecksums.empty()) {
    fprintf(out, "\nChecksums (of the data --extract writes):\n");
    Table sums({true, false, true, false});
    sums.Add({"#", "name", "crc32", "sha256"});
    for (size_t i = 0; i < info.vecItems.size(); ++i) {
      const ItemChecksum& sum = info.vecChecksums[i];
      sums.Add({std::to_string(i), DisplayText(ItemNameText(info.vecItems[i])),
                sum.bDone ? Format("0x%08X", sum.uiCrc) : "-",
                sum.bDone         ? sum.strSha256
                : sum.bReadFailed ? "not read (" + ReadErrorText(sum.err) + ")"
                                  : "not read (damaged)"});
    }
    sums.Print(out, "  ");
  }

  PrintPartitions(info, out);
  PrintLayoutCheck(info.layout, out);
}

void PrintLayoutFindings(const LayoutCheck& layout, const std::string& strPrefix, FILE* out) {
  for (const LayoutFinding& f : layout.vecProblems) fprintf(out, "%sPROBLEM: %s\n", strPrefix.c_str(), f.strText.c_str());
  if (layout.bSectorHint) fprintf(out, "%shint: %s\n", strPrefix.c_str(), SectorHintText().c_str());
  for (const LayoutFinding& f : layout.vecNotes) fprintf(out, "%snote: %s\n", strPrefix.c_str(), f.strText.c_str());
}

namespace {

void PrintLayoutCheck(const LayoutCheck& layout, FILE* out) {
  fprintf(out, "\nLayout check (partition unit: %s):\n", UnitText(layout.ulUnit).c_str());
  if (layout.Ok()) fprintf(out, "  OK: every item fits its partition, no flash ranges overlap\n");
  PrintLayoutFindings(layout, "  ", out);
}

void PrintPartitions(const ImageInfo& info, FILE* out) {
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

}  // namespace

void PrintDiffText(const ImageDiff& diff, FILE* out) {
  for (const DiffField& f : diff.vecHeader)
    fprintf(out, "header: %s: %s -> %s\n", f.strField.c_str(), f.strA.c_str(), f.strB.c_str());
  for (const ItemDiff& d : diff.vecItems) {
    std::string strLabel = "item " + DisplayText(d.strName) + " (#";
    if (d.kind == ItemDiff::Kind::kAdded) {
      fprintf(out, "%s%lld): added\n", strLabel.c_str(), d.llB);
      continue;
    }
    if (d.kind == ItemDiff::Kind::kRemoved) {
      fprintf(out, "%s%lld): removed\n", strLabel.c_str(), d.llA);
      continue;
    }
    strLabel += std::to_string(d.llA) + (d.llA == d.llB ? "" : " -> #" + std::to_string(d.llB)) + ")";
    for (const DiffField& f : d.vecFields)
      if (f.strField != "index")
        fprintf(out, "%s: %s: %s -> %s\n", strLabel.c_str(), f.strField.c_str(), f.strA.c_str(), f.strB.c_str());
    if (d.vecFields.size() == 1 && d.vecFields[0].strField == "index") fprintf(out, "%s: moved\n", strLabel.c_str());
  }
}
