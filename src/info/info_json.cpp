// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_json.h"

#include <string>
#include <vector>

#include "display_text.h"

namespace {

// Members of one object, written inline ({"a": 1, "b": 2}) or one a line.
class Members {
 public:
  Members& Raw(const std::string& key, const std::string& value) {
    members_.push_back(JsonString(key) + ": " + value);
    return *this;
  }
  Members& Num(const std::string& key, uint64_t v) { return Raw(key, std::to_string(v)); }
  Members& Bool(const std::string& key, bool b) { return Raw(key, b ? "true" : "false"); }
  Members& Str(const std::string& key, const std::string& str) { return Raw(key, JsonString(str)); }
  Members& StrOrNull(const std::string& key, const std::string& str) {
    return Raw(key, str.empty() ? "null" : JsonString(str));
  }
  /// A 64-bit value as a number and, under key_dec, as a decimal string.
  Members& Big(const std::string& key, uint64_t v) {
    return Num(key, v).Raw(key + "_dec", "\"" + std::to_string(v) + "\"");
  }
  Members& BigOrNull(const std::string& key, bool bSet, uint64_t v) {
    if (bSet) return Big(key, v);
    return Raw(key, "null").Raw(key + "_dec", "null");
  }
  /// A text from an image: the string when it is UTF-8 and key_hex null, or
  /// null and its bytes under key_hex.
  Members& Text(const std::string& key, const std::string& str) {
    if (IsUtf8(str)) return Str(key, str).Raw(key + "_hex", "null");
    return Raw(key, "null").Raw(key + "_hex", "\"" + HexBytes(str) + "\"");
  }
  std::string Inline() const {
    std::string out = "{";
    for (size_t i = 0; i < members_.size(); ++i) out += (i ? ", " : "") + members_[i];
    return out + "}";
  }
  void PrintDocument(FILE* out) const {
    fprintf(out, "{\n");
    for (size_t i = 0; i < members_.size(); ++i)
      fprintf(out, "  %s%s\n", members_[i].c_str(), i + 1 < members_.size() ? "," : "");
    fprintf(out, "}\n");
  }

 private:
  std::vector<std::string> members_;
};

// An array of inline objects, one a line inside a document.
std::string ObjectList(const std::vector<std::string>& vecObjects) {
  if (vecObjects.empty()) return "[]";
  std::string out = "[";
  for (size_t i = 0; i < vecObjects.size(); ++i) out += (i ? ",\n    " : "\n    ") + vecObjects[i];
  return out + "\n  ]";
}

std::string IndexList(const std::vector<size_t>& vec) {
  std::string out = "[";
  for (size_t i = 0; i < vec.size(); ++i) out += (i ? ", " : "") + std::to_string(vec[i]);
  return out + "]";
}

std::string IndexOrNull(long long v) { return v < 0 ? "null" : std::to_string(v); }

std::string Verdict(const ImageInfo& info) {
  const ImageCheck& c = info.check;
  // Both CRCs are known once the trailer was read.
  const bool bCrcs = c.fault != ImageFault::kOpenFailed && c.fault != ImageFault::kNotRegular &&
                     c.fault != ImageFault::kTrailerRead;
  std::vector<std::string> vecProblems;
  for (const InfoFault& f : info.vecDamage) vecProblems.push_back(Members().Str("reason", f.strCode).Str("text", f.strText).Inline());
  std::string strProblems = "[";
  for (size_t i = 0; i < vecProblems.size(); ++i) strProblems += (i ? ", " : "") + vecProblems[i];
  strProblems += "]";
  Members m;
  m.Bool("ok", !info.Damaged());
  if (info.Damaged()) {
    m.Str("reason", info.vecDamage.front().strCode).Str("text", info.vecDamage.front().strText);
  } else {
    m.Raw("reason", "null").Raw("text", "null");
  }
  m.Raw("stored_crc", bCrcs ? std::to_string(c.uiStoredCrc) : "null")
      .Raw("computed_crc", bCrcs ? std::to_string(c.uiComputedCrc) : "null")
      .Raw("problems", strProblems);
  return m.Inline();
}

std::string ItemObject(const ImageInfo& info, size_t i) {
  const QVIMAGE_ITEM& item = info.vecItems[i];
  const uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
  const ItemFit& fit = info.layout.vecFits[i];
  const bool bFlash = item.flash_offset != kUnsetFlashOffset, bGrows = item.part_size == kUnsetFlashOffset;
  Members m;
  m.Num("index", i).Text("name", ItemNameText(item)).Text("file", ItemFileText(item));
  m.Big("offset", ulOffset).Raw("offset_high", ItemOffsetMarked(item) ? std::to_string(HighWord(ulOffset)) : "null");
  m.Big("size", ulSize).Raw("size_high", ItemSizeMarked(item) ? std::to_string(HighWord(ulSize)) : "null");
  m.Num("blocks", item.usespace).Bool("content_in_image", info.vecContentInImage[i]);
  m.Raw("flash_offset", bFlash ? std::to_string(item.flash_offset) : "null");
  m.Raw("part_size", bGrows ? "null" : std::to_string(item.part_size)).Bool("part_grows", bGrows);
  m.Raw("fits", fit.kind == FitKind::kFits ? "true" : fit.kind == FitKind::kMisfit ? "false" : "null");
  m.BigOrNull("overflow", fit.kind == FitKind::kMisfit, fit.ulOverflow);
  m.Raw("shares", IndexOrNull(info.vecSharedWith[i]));
  const bool bSum = i < info.vecChecksums.size() && info.vecChecksums[i].bDone;
  m.Raw("crc32", bSum ? std::to_string(info.vecChecksums[i].uiCrc) : "null");
  m.Raw("sha256", bSum ? JsonString(info.vecChecksums[i].strSha256) : "null");
  return m.Inline();
}

std::string FindingObject(const LayoutFinding& f) {
  static const char* const kKinds[] = {"misfit", "items_overlap", "partitions_overlap", "no_partition",
                                       "unfilled_partition", "no_layout"};
  return Members()
      .Str("kind", kKinds[int(f.kind)])
      .Raw("items", IndexList(f.vecItems))
      .Raw("partitions", IndexList(f.vecPartitions))
      .BigOrNull("overflow", f.kind == LayoutFinding::Kind::kMisfit, f.ulOverflow)
      .Str("text", f.strText)
      .Inline();
}

std::string LayoutObject(const LayoutCheck& layout) {
  std::vector<std::string> vecProblems, vecNotes;
  for (const LayoutFinding& f : layout.vecProblems) vecProblems.push_back(FindingObject(f));
  for (const LayoutFinding& f : layout.vecNotes) vecNotes.push_back(FindingObject(f));
  return Members()
      .Bool("ok", layout.Ok())
      .Num("unit", layout.ulUnit)
      .Num("misfits", layout.uiMisfits)
      .Num("overlaps", layout.uiOverlaps)
      .Raw("problems", ObjectList(vecProblems))
      .Raw("notes", ObjectList(vecNotes))
      .Raw("hint", layout.bSectorHint ? JsonString(SectorHintText()) : "null")
      .Inline();
}

}  // namespace

void PrintImageJson(const ImageInfo& info, FILE* out) {
  Members doc;
  doc.Num("schema_version", kJsonSchemaVersion).Text("image", info.strPath).Raw("verdict", Verdict(info));
  if (!info.bLoaded) {
    doc.PrintDocument(out);
    return;
  }
  const QVIMAGE_HDR& hdr = info.hdr;
  const uint64_t ulLength = GetImageLength(hdr);
  doc.Big("file_size", uint64_t(info.check.llFileSize)).Num("crc", info.check.uiStoredCrc).Str("tag", "QVZK");
  doc.Big("length", ulLength).Raw("length_high", ImageLengthMarked(hdr) ? std::to_string(HighWord(ulLength)) : "null");
  doc.Text("machine_model", ModelText(hdr)).Text("machine_id", MachineIdText(hdr)).Text("manufacturer", ManufacturerText(hdr));
  doc.Num("version", hdr.version).Str("version_text", VersionText(hdr.version));
  doc.Num("item_count", info.vecItems.size()).Num("item_count_extension", GetItemCountExtension(hdr));
  doc.Num("part_unit", info.layout.ulUnit);
  std::vector<std::string> vecItems;
  for (size_t i = 0; i < info.vecItems.size(); ++i) vecItems.push_back(ItemObject(info, i));
  doc.Raw("items", ObjectList(vecItems));
  doc.Raw("parameter_item", IndexOrNull(info.llParamItem)).StrOrNull("layout_problem", info.strLayoutProblem);
  doc.StrOrNull("unpack_problem", info.strUnpackProblem);
  std::vector<std::string> vecParts;
  for (const InfoPartition& p : info.vecParts) {
    vecParts.push_back(Members()
                           .Text("name", p.part.name)
                           .Num("offset", p.part.part_offset)
                           .Raw("size", p.bGrows ? "null" : std::to_string(p.part.part_size))
                           .Bool("grows", p.bGrows)
                           .Raw("end", p.bGrows ? "null" : std::to_string(p.ulEnd))
                           .Raw("overlaps", IndexList(p.vecOverlaps))
                           .Inline());
  }
  doc.Raw("partitions", ObjectList(vecParts));
  doc.Raw("layout_check", LayoutObject(info.layout));
  doc.PrintDocument(out);
}

void PrintDiffJson(const ImageInfo& a, const ImageInfo& b, const ImageDiff& diff, FILE* out) {
  auto fields = [](const std::vector<DiffField>& vec) {
    std::string s = "[";
    for (size_t i = 0; i < vec.size(); ++i)
      s += (i ? ", " : "") + Members()
                                 .Str("field", vec[i].strField)
                                 .Raw("a", vec[i].jsonA)
                                 .Raw("b", vec[i].jsonB)
                                 .StrOrNull("a_dec", vec[i].decA)
                                 .StrOrNull("b_dec", vec[i].decB)
                                 .Inline();
    return s + "]";
  };
  std::vector<std::string> vecItems;
  static const char* const kKinds[] = {"added", "removed", "changed"};
  for (const ItemDiff& d : diff.vecItems)
    vecItems.push_back(Members()
                           .Str("change", kKinds[int(d.kind)])
                           .Text("name", d.strName)
                           .Raw("a_index", IndexOrNull(d.llA))
                           .Raw("b_index", IndexOrNull(d.llB))
                           .Raw("fields", fields(d.vecFields))
                           .Inline());
  Members()
      .Num("schema_version", kJsonSchemaVersion)
      .Text("a", a.strPath)
      .Text("b", b.strPath)
      .Bool("same", diff.Same())
      .Raw("header", fields(diff.vecHeader))
      .Raw("items", ObjectList(vecItems))
      .PrintDocument(out);
}
