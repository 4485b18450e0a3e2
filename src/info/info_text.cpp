// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_text.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "display_text.h"
#include "info_manifest.h"
#include "layout_text.h"

namespace zarvok::info {

namespace {

// Columns separated by two spaces; numbers right-aligned, texts left. Rows
// past the first few are made on demand, once for the widths and once to
// print, so that a table of any length is never held whole.
class Table {
 public:
  /// A cell wider than this does not widen its column (its own row is not
  /// aligned): one partition name of kilobytes would pad every row to it.
  /// Above any cell of the item tables (a 60-byte file text, every byte
  /// escaped), so that only such a name passes it.
  static constexpr size_t kMaxAlignedWidth = 256;
  using Row = std::vector<std::string>;
  // Holds one flag per column, true for right-aligned. The number of flags fixes the number of
  // columns: Print indexes widths and right_ by cell, so no row may have more cells than there are
  // flags. A shorter row is fine.
  explicit Table(std::vector<bool> right) : right_(std::move(right)) {}
  void Add(Row row) { rows_.push_back(std::move(row)); }
  /// uiCount rows after those added: made(0), made(1), ...
  void AddMade(size_t uiCount, std::function<Row(size_t)> made) {
    // There is one set of made rows: a second call replaces the first. The function is kept and
    // called only from Print, so whatever it captures by reference must live until then.
    uiMade_ = uiCount;
    made_ = std::move(made);
  }
  // Goes over all rows twice, since a column's width is known only after its last row. The made
  // function therefore has to return the same cells on both passes, or the padding comes out
  // wrong.
  void Print(FILE* out, const char* indent) const {
    const size_t uiRows = rows_.size() + uiMade_;
    std::vector<size_t> widths(right_.size(), 0);
    for (size_t r = 0; r < uiRows; ++r) {
      const Row row = RowAt(r);
      for (size_t c = 0; c < row.size(); ++c) {
        const size_t uiWidth = DisplayWidth(row[c]);
        if (uiWidth <= kMaxAlignedWidth) widths[c] = std::max(widths[c], uiWidth);
      }
    }
    for (size_t r = 0; r < uiRows; ++r) {
      const Row row = RowAt(r);
      std::string line = indent;
      for (size_t c = 0; c < row.size(); ++c) {
        const size_t uiWidth = DisplayWidth(row[c]);
        // The comparison guards the unsigned subtraction. In a column 10 wide, a cell of 300 (too
        // wide to count above) gets no padding, where 10 - 300 would wrap to an enormous length.
        std::string pad(widths[c] > uiWidth ? widths[c] - uiWidth : 0, ' ');
        line += right_[c] ? pad + row[c] : row[c] + pad;
        if (c + 1 < row.size()) line += "  ";
      }
      // Padding of a left-aligned last column and empty cells leave spaces at the end. For a line
      // of spaces alone, find_last_not_of gives npos, and npos + 1 is 0, so the whole line is
      // erased.
      line.erase(line.find_last_not_of(' ') + 1);
      fprintf(out, "%s\n", line.c_str());
    }
  }

 private:
  // Numbers the added rows first, then the made ones from 0: with one heading added, row 3 is
  // made_(2). The row is returned by value, so a made one lives for a single turn of Print's
  // loops.
  Row RowAt(size_t r) const { return r < rows_.size() ? rows_[r] : made_(r - rows_.size()); }

  std::vector<bool> right_;
  std::vector<Row> rows_;
  size_t uiMade_ = 0;
  std::function<Row(size_t)> made_;
};

// The dash keeps an item without a marked high word apart from one whose marked high word is zero.
std::string HighText(bool bMarked, uint64_t full) { return bMarked ? Hex(HighWord(full)) : "-"; }

std::string ItemCountText(const ImageInfo& info) {
  long long llCount = (long long)info.header.item_count;
  unsigned uiExtension = info.header.count_extension;
  if (uiExtension == 0) return std::to_string(llCount);
  return Format("%lld (item_count %lld + extension %u)", llCount, llCount - uiExtension, uiExtension);
}

std::string FitText(const InfoFit& fit) {
  switch (fit.kind) {
    case InfoFit::Kind::kNoPartition:
      return "-";
    case InfoFit::Kind::kFits:
      return "yes";
    case InfoFit::Kind::kGrows:
      return "grows";
    case InfoFit::Kind::kMisfit:
      break;
  }
  return "NO, " + std::to_string(fit.ulOverflow) + " B over";
}

// Declared early because PrintImageText calls them; their bodies stand in the second unnamed
// namespace below, which is the same namespace within one source file.
void PrintPartitions(const ImageInfo& info, FILE* out);
void PrintLayoutCheck(const ImageInfo& info, FILE* out);

}  // namespace

void PrintImageText(const ImageInfo& info, FILE* out) {
  const struct zarvok_header& hdr = info.header;
  const uint64_t ulLength = hdr.length;
  Table head({false, false});
  head.Add({"Image:", DisplayText(info.strPath)});
  head.Add({"File size:", Hex(uint64_t(info.header.file_size)) + " (" + std::to_string(info.header.file_size) +
                              " bytes)"});
  if (info.crc == InfoCrc::kMismatch) {
    head.Add({"CRC:", Format("0x%08X (DAMAGED: computed 0x%08X)", info.header.stored_crc, info.header.computed_crc)});
  } else if (info.crc == InfoCrc::kUnknown) {
    head.Add({"CRC:", "not checked (the image could not be read whole)"});
  } else {
    head.Add({"CRC:", Format("0x%08X (matches)", info.header.stored_crc)});
  }
  if (info.bImageSha256) head.Add({"SHA-256:", Sha256Text(info.imageSha256)});
  head.Add({"Tag:", "QVZK"});
  head.Add({"Length:", Hex(ulLength) + ((hdr.flags & ZARVOK_HEADER_LENGTH_MARKED) ? " (high word " + Hex(HighWord(ulLength)) + ")"
                                                          : std::string(" (no high word)"))});
  head.Add({"Model:", QuotedText(Text(hdr.model))});
  head.Add({"Machine id:", QuotedText(Text(hdr.machine_id))});
  head.Add({"Manufacturer:", QuotedText(Text(hdr.manufacturer))});
  head.Add({"Version:", Format("0x%08X (%s)", hdr.version, VersionText(hdr.version).c_str())});
  head.Add({"Items:", ItemCountText(info)});
  if (!info.strUnpackProblem.empty()) head.Add({"Unpack:", "refused, " + info.strUnpackProblem});
  for (size_t i = 0; i < info.vecSameOutputs.size(); ++i)
    head.Add({i == 0 && info.strUnpackProblem.empty() ? "Unpack:" : "",
              SameOutputText(info.vecItems, info.vecSameOutputs[i])});
  // A read that failed is no damage: it gets a label of its own.
  head.AddMade(info.vecDamage.size(), [&](size_t i) -> Table::Row {
    const int status = info.vecDamage[i].status;
    const char* strLabel = status == kInfoUnreadable ? "READ ERROR:" : "DAMAGED:";
    return {i > 0 && info.vecDamage[i - 1].status == status ? "" : strLabel,
            FaultText(info.vecDamage[i], info)};
  });
  head.Print(out, "");

  fprintf(out, "\nItems:\n");
  Table items({true, false, false, true, true, true, true, true, true, true, false, false});
  items.Add({"#", "name", "file", "offset", "off.hi", "size", "size.hi", "blocks", "flash", "part size", "fits",
             "shares"});
  items.AddMade(info.vecItems.size(), [&](size_t i) -> Table::Row {
    const InfoItem& item = info.vecItems[i];
    uint64_t ulOffset = item.offset, ulSize = item.size;
    long long llShared = info.vecItems[i].shared_with;
    const InfoFit& fit = info.layout.vecFits[i];
    std::string strPart = Hex(item.part_size) + (item.part_size == ZARVOK_UNSET_FLASH_OFFSET
                                                     ? " (grows)"
                                                     : " (" + HumanSize(uint64_t(item.part_size) * info.layout.ulUnit) + ")");
    return {std::to_string(i), DisplayText(ItemNameText(item)), DisplayText(ItemFileText(item)), Hex(ulOffset),
            HighText((item.flags & ZARVOK_ITEM_OFFSET_MARKED), ulOffset), Hex(ulSize) + " (" + HumanSize(ulSize) + ")",
            HighText((item.flags & ZARVOK_ITEM_SIZE_MARKED), ulSize), std::to_string(item.blocks),
            item.flash_offset == ZARVOK_UNSET_FLASH_OFFSET ? "unset" : Hex(item.flash_offset), strPart, FitText(fit),
            llShared < 0 ? "" : Format("#%lld %s", llShared,
                                       DisplayText(ItemNameText(info.vecItems[size_t(llShared)])).c_str())};
  });
  items.Print(out, "  ");

  if (info.sums != InfoSums::kNone) {
    fprintf(out, "\nChecksums (of the data --extract writes):\n");
    Table sums({true, false, true, false});
    sums.Add({"#", "name", "crc32", "sha256"});
    sums.AddMade(info.vecItems.size(), [&](size_t i) -> Table::Row {
      const InfoChecksum sum = ChecksumOf(info, i);
      return {std::to_string(i), DisplayText(ItemNameText(info.vecItems[i])),
              sum.bDone ? Format("0x%08X", sum.uiCrc) : "-",
              sum.bDone         ? sum.Sha256Hex()
              : sum.bReadFailed ? "not read (" + ReadErrorText(sum.err) + ")"
                                : "not read (damaged)"};
    });
    sums.Print(out, "  ");
  }

  PrintPartitions(info, out);
  PrintLayoutCheck(info, out);
}

void PrintLayoutFindings(const ImageInfo& info, const std::string& strPrefix, FILE* out) {
  const InfoLayout& layout = info.layout;
  auto text = [&](const InfoFinding& f) { return FindingText(f, info); };
  const char* strPrefixText = strPrefix.c_str();
  // Only a check judges the layout: elsewhere its problems are notes. What
  // follows from a problem is listed under it, indented: "it" is the line
  // above.
  const char* strProblem = info.judge == InfoJudge::kCheck ? "PROBLEM" : "note";
  for (uint32_t k : ProblemOrder(layout)) {
    const InfoFinding& f = layout.vecProblems[k];
    if (f.uiCause == InfoFinding::kNoCause) {
      fprintf(out, "%s%s: %s\n", strPrefixText, strProblem, text(f).c_str());
    } else {
      fprintf(out, "%s  because of it: %s\n", strPrefixText, text(f).c_str());
    }
  }
  if (info.judge == InfoJudge::kCheck)
    for (const auto& pair : info.vecSameOutputs)
      fprintf(out, "%sPROBLEM: %s\n", strPrefixText, SameOutputText(info.vecItems, pair).c_str());
  for (const InfoFinding& f : layout.vecHints) fprintf(out, "%shint: %s\n", strPrefixText, text(f).c_str());
  for (const InfoFinding& f : layout.vecNotes) fprintf(out, "%snote: %s\n", strPrefixText, text(f).c_str());
}

void PrintVerifyLines(const ImageInfo& info, FILE* out) {
  const std::string strPath = DisplayText(info.strPath);
  fprintf(out, "%s: OK, %lld items, CRC 0x%08X\n", strPath.c_str(), (long long)info.header.item_count,
          info.header.stored_crc);
  for (const auto& pair : info.vecSameOutputs)
    fprintf(out, "%s: note: %s\n", strPath.c_str(), SameOutputText(info.vecItems, pair).c_str());
}

void PrintCheckLines(const ImageInfo& info, FILE* out) {
  const std::string strPrefix = DisplayText(info.strPath) + ": ";
  const InfoLayout& layout = info.layout;
  // One problem per cause: what follows from one is listed under it.
  const size_t uiProblems = CheckProblemCount(info);
  // The verdict and the unit first: every line after it reads in that unit.
  if (uiProblems == 0) {
    fprintf(out, "%sOK, %lld items, CRC 0x%08X, every item fits its partition (partition unit: %s)\n",
            strPrefix.c_str(), (long long)info.header.item_count, info.header.stored_crc,
            CheckUnitText(layout).c_str());
  } else {
    fprintf(out, "%sPROBLEMS, %lld items, CRC 0x%08X, %zu problem%s (partition unit: %s)\n", strPrefix.c_str(),
            (long long)info.header.item_count, info.header.stored_crc, uiProblems, uiProblems == 1 ? "" : "s",
            CheckUnitText(layout).c_str());
  }
  PrintLayoutFindings(info, strPrefix, out);
  if (info.bImageSha256) fprintf(out, "%ssha256 %s\n", strPrefix.c_str(), Sha256Text(info.imageSha256).c_str());
  for (size_t i = 0; info.sums != InfoSums::kNone && i < info.vecItems.size(); ++i) {
    const InfoChecksum sum = ChecksumOf(info, i);
    if (!sum.bDone) continue;
    fprintf(out, "%sitem #%zu (%s): crc32 0x%08X, sha256 %s\n", strPrefix.c_str(), i,
            DisplayText(ItemNameText(info.vecItems[i])).c_str(), sum.uiCrc, sum.Sha256Hex().c_str());
  }
}

void PrintManifestLines(const ImageInfo& info, FILE* out) {
  const ManifestCheck& check = info.manifest;
  const std::string strPrefix = DisplayText(info.strPath) + ": ";
  const std::string strFile = DisplayText(check.strFile);
  size_t uiItems = 0, uiBad = 0;
  for (size_t k = 1; k < check.vecVerdicts.size(); ++k) {
    ++uiItems;
    if (check.vecVerdicts[k].verdict != ZARVOK_MANIFEST_INTACT) ++uiBad;
  }
  const char* strWhose = check.ImageListed() ? "the image's line" : "every item's line";
  if (check.Ok()) {
    fprintf(out, "%sOK, matches %s (%s)\n", strPrefix.c_str(), strFile.c_str(), strWhose);
  } else if (check.ImageListed()) {
    fprintf(out, "%sDAMAGED, does not match %s (the image's line)\n", strPrefix.c_str(), strFile.c_str());
  } else {
    fprintf(out, "%sDAMAGED, does not match %s (%zu of %zu items' lines)\n", strPrefix.c_str(), strFile.c_str(),
            uiBad, uiItems);
  }
  for (const ManifestVerdict& v : check.vecVerdicts) {
    if (v.llItem < 0) {
      fprintf(out, "%sthe image: %s\n", strPrefix.c_str(), VerdictName(v.verdict));
    } else {
      fprintf(out, "%s%s, %s: %s\n", strPrefix.c_str(), ItemLabel(info.vecItems, size_t(v.llItem)).c_str(),
              DisplayText(v.strPath).c_str(), VerdictName(v.verdict));
    }
  }
}

namespace {

void PrintLayoutCheck(const ImageInfo& info, FILE* out) {
  fprintf(out, "\nLayout check (partition unit: %s):\n", CheckUnitText(info.layout).c_str());
  if (info.layout.Ok()) fprintf(out, "  OK: every item fits its partition, no flash ranges overlap\n");
  // Called even after the OK line, because hints and notes may remain when there are no problems.
  PrintLayoutFindings(info, "  ", out);
}

void PrintPartitions(const ImageInfo& info, FILE* out) {
  if (!info.strLayoutProblem.empty()) {
    fprintf(out, "\nPartitions: not shown, %s\n", info.strLayoutProblem.c_str());
    return;
  }
  const InfoItem& param = info.vecItems[size_t(info.llParamItem)];
  fprintf(out, "\nPartitions (item #%lld, %s):\n", info.llParamItem, DisplayText(ItemFileText(param)).c_str());
  if (info.vecParts.empty()) {
    fprintf(out, "  none\n");
    return;
  }
  Table parts({false, true, true, true, false});
  parts.Add({"name", "offset", "size", "end", "overlaps"});
  parts.AddMade(info.vecParts.size(), [&](size_t i) -> Table::Row {
    const InfoPart& p = info.vecParts[i];
    std::string strOverlaps;
    for (size_t j : p.vecOverlaps)
      strOverlaps += (strOverlaps.empty() ? "OVERLAPS " : ", ") + RefText(info.vecParts[j].strName);
    return {DisplayText(p.strName), Hex(p.uiOffset), p.bGrows ? "-" : Hex(p.uiSize),
            p.bGrows ? "-" : Hex(p.ulEnd), strOverlaps};
  });
  parts.Print(out, "  ");
}

}  // namespace

namespace {

// "25.0 % of 8.0 MiB", or "no partition" where the image gives item i none
// of a fixed size in a layout.
std::string FillText(const ImageInfo& info, long long i) {
  uint64_t ulBytes = 0;
  if (i < 0 || !PartitionBytes(info, size_t(i), ulBytes)) return "no partition";
  const uint64_t tenths = FillTenths(info.vecItems[size_t(i)].size, ulBytes);
  return Format("%llu.%llu %% of %s", (unsigned long long)(tenths / 10), (unsigned long long)(tenths % 10),
                HumanSize(ulBytes).c_str());
}

}  // namespace

void PrintDiffText(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, FILE* out) {
  for (const DiffField& f : diff.vecHeader)
    fprintf(out, "header: %s: %s -> %s\n", f.strField.c_str(), f.strA.c_str(), f.strB.c_str());
  size_t uiGroup = 0;
  for (size_t k = 0; k < diff.vecItems.size(); ++k) {
    const ItemDiff& d = diff.vecItems[k];
    if (d.llFollows >= 0) continue;  // on its group's line
    std::string strLabel = "item " + DisplayText(ItemDiffName(a, b, d)) + " (#";
    if (d.kind == ItemDiff::Kind::kAdded) {
      fprintf(out, "%s%lld): added\n", strLabel.c_str(), d.llB);
      continue;
    }
    if (d.kind == ItemDiff::Kind::kRemoved) {
      fprintf(out, "%s%lld): removed\n", strLabel.c_str(), d.llA);
      continue;
    }
    strLabel += std::to_string(d.llA) + (d.llA == d.llB ? "" : " -> #" + std::to_string(d.llB)) + ")";
    const std::vector<DiffField> vecFields = ItemDiffFields(a, b, diff, d);
    for (const DiffField& f : vecFields) {
      if (f.strField == "index") continue;
      std::string strLine = strLabel + ": " + f.strField + ": " + f.strA + " -> " + f.strB;
      if (f.strField == "size")
        strLine += " (" + SizeChangeText(a.vecItems[size_t(d.llA)].size, b.vecItems[size_t(d.llB)].size) + ")";
      fprintf(out, "%s\n", strLine.c_str());
    }
    if (vecFields.size() == 1 && vecFields[0].strField == "index") fprintf(out, "%s: moved\n", strLabel.c_str());
    // How full its partition is, where that changed: its size or its partition.
    uint64_t ulPartA = 0, ulPartB = 0;
    const bool bPartA = PartitionBytes(a, size_t(d.llA), ulPartA), bPartB = PartitionBytes(b, size_t(d.llB), ulPartB);
    if ((bPartA || bPartB) &&
        (bPartA != bPartB || ulPartA != ulPartB || a.vecItems[size_t(d.llA)].size != b.vecItems[size_t(d.llB)].size))
      fprintf(out, "%s: fill: %s -> %s\n", strLabel.c_str(), FillText(a, d.llA).c_str(), FillText(b, d.llB).c_str());
    if (d.llNotCompared >= 0)
      fprintf(out, "%s: not compared: %s\n", strLabel.c_str(), diff.vecNotCompared[size_t(d.llNotCompared)].c_str());
    if (d.llA == a.llParamItem)
      for (const std::string& strLine : diff.vecParamLines)
        fprintf(out, "%s: text: %s\n", strLabel.c_str(), DisplayText(strLine).c_str());
    for (; uiGroup < diff.vecGroups.size() && diff.vecGroups[uiGroup].uiCause == k; ++uiGroup)
      fprintf(out, "%s\n", OffsetGroupLine(a, b, diff, diff.vecGroups[uiGroup]).c_str());
  }
  // The rest, in one line, but for images that are the same: nothing.
  if (!(diff.Same() && diff.Complete()) && !diff.vecUnchanged.empty()) {
    fputs("unchanged:", out);
    for (size_t k = 0; k < diff.vecUnchanged.size(); ++k)
      fprintf(out, "%s %s (#%zu)", k ? "," : "",
              DisplayText(ItemNameText(a.vecItems[diff.vecUnchanged[k].first])).c_str(), diff.vecUnchanged[k].first);
    fputs("\n", out);
  }
  // Last, the profile's release rules that the second image breaks.
  for (const InfoFinding& f : diff.vecRules) fprintf(out, "rule: %s\n", FindingText(f, b).c_str());
}

}  // namespace zarvok::info
