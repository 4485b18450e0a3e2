// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_json.h"

#include <functional>
#include <string>
#include <vector>

#include "display_text.h"
#include "info_manifest.h"
#include "layout_text.h"

namespace zarvok::info {

namespace {

// Members of one object, written inline ({"a": 1, "b": 2}) or one a line.
class Members {
 public:
  // The value goes in as it stands, so it must already be JSON text: a number, true, null, a
  // quoted string or a whole array. Only the key is quoted and escaped here. Returning the object
  // itself lets callers chain, and members keep the order of the calls.
  Members& Raw(const std::string& key, const std::string& value) {
    members_.push_back(JsonString(key) + ": " + value);
    return *this;
  }
  Members& Num(const std::string& key, uint64_t v) { return Raw(key, std::to_string(v)); }
  Members& Bool(const std::string& key, bool b) { return Raw(key, b ? "true" : "false"); }
  Members& Str(const std::string& key, const std::string& str) { return Raw(key, JsonString(str)); }
  // An empty string is taken as "nothing to say" and becomes null, so a reader never sees "" from
  // here.
  Members& StrOrNull(const std::string& key, const std::string& str) {
    return Raw(key, str.empty() ? "null" : JsonString(str));
  }
  /// A 64-bit value as a number and, under key_dec, as a decimal string.
  Members& Big(const std::string& key, uint64_t v) {
    // The second member carries the same digits in quotes, for readers that hold numbers as
    // doubles: 9007199254740993 (2^53 + 1) would be rounded there, but its string under key_dec
    // stays exact.
    return Num(key, v).Raw(key + "_dec", "\"" + std::to_string(v) + "\"");
  }
  // Both keys are written either way, so the set of keys does not depend on the data. When bSet is
  // false v is ignored, and a caller may pass a value worked out from a sentinel.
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
  std::string Inline() const { return InlineHead() + "}"; }
  /// Inline() without its closing brace, for members that follow streamed.
  std::string InlineHead() const {
    // The brace is left open for the caller to close. A caller that goes on with ", " needs at
    // least one member in the list, or the comma would follow the brace directly.
    std::string out = "{";
    for (size_t i = 0; i < members_.size(); ++i) out += (i ? ", " : "") + members_[i];
    return out;
  }
  const std::vector<std::string>& List() const { return members_; }

 private:
  std::vector<std::string> members_;
};

// A document of one member a line, written as it goes, so that a list of any
// length is never held whole: "{", the members separated by ",", "}".
class Document {
 public:
  // The opening brace is written at once, and no destructor writes the closing one: each path
  // through a printer has to call End() once, after the last member.
  explicit Document(FILE* out) : out_(out) { fputs("{\n", out_); }
  /// Starts the next member; its value is then written to the stream returned.
  FILE* Key(const std::string& key) {
    // The separator goes before a member, not after it, so the last one never has a trailing
    // comma. The caller must write exactly one JSON value to the stream before the next Key(),
    // Add() or End().
    fprintf(out_, "%s  %s: ", bFirst_ ? "" : ",\n", JsonString(key).c_str());
    bFirst_ = false;
    return out_;
  }
  Document& Add(const Members& m) {
    for (const std::string& strMember : m.List()) {
      fprintf(out_, "%s  %s", bFirst_ ? "" : ",\n", strMember.c_str());
      bFirst_ = false;
    }
    return *this;
  }
  void End() { fputs("\n}\n", out_); }

 private:
  FILE* out_;
  // Shared by Key() and Add(), so the two can be mixed in any order and still get their commas
  // right.
  bool bFirst_ = true;
};

// An array of uiCount inline objects, one a line inside a document, each
// made when it is written.
void PrintObjectList(FILE* out, size_t uiCount, const std::function<std::string(size_t)>& object) {
  // Without this an empty list would be spread over two lines, as the closing bracket below brings
  // its own line break.
  if (uiCount == 0) {
    fputs("[]", out);
    return;
  }
  fputs("[", out);
  // Only one object's text is held at a time. The indents suit a list that is the value of a
  // top-level member: four spaces for the objects, two for the closing bracket.
  for (size_t i = 0; i < uiCount; ++i) fprintf(out, "%s%s", i ? ",\n    " : "\n    ", object(i).c_str());
  fputs("\n  ]", out);
}

// Indexes 0 and 2 give "[0, 2]", and an empty vector gives "[]".
std::string IndexList(const std::vector<size_t>& vec) {
  std::string out = "[";
  for (size_t i = 0; i < vec.size(); ++i) out += (i ? ", " : "") + std::to_string(vec[i]);
  return out + "]";
}

// A negative value stands for "no index" and becomes null; 0 is a real index and is printed.
std::string IndexOrNull(long long v) { return v < 0 ? "null" : std::to_string(v); }

void PrintVerdict(const ImageInfo& info, FILE* out) {
  const struct zarvok_header& c = info.header;
  // Both CRCs are known once the trailer was read.
  const bool bCrcs = info.crc != InfoCrc::kUnknown;
  Members m;
  m.Bool("ok", !info.Damaged());
  if (info.Damaged()) {
    m.Str("reason", info.vecDamage.front().strCode)
        .Str("text", FaultText(info.vecDamage.front(), info));
  } else {
    m.Raw("reason", "null").Raw("text", "null");
  }
  m.Raw("stored_crc", bCrcs ? std::to_string(c.stored_crc) : "null")
      .Raw("computed_crc", bCrcs ? std::to_string(c.computed_crc) : "null");
  fprintf(out, "%s, \"problems\": [", m.InlineHead().c_str());
  for (size_t i = 0; i < info.vecDamage.size(); ++i) {
    const InfoFault& f = info.vecDamage[i];
    fprintf(out, "%s%s", i ? ", " : "",
            Members().Str("reason", f.strCode).Str("text", FaultText(f, info)).Inline().c_str());
  }
  fputs("]}", out);
}

std::string ItemObject(const ImageInfo& info, size_t i) {
  const InfoItem& item = info.vecItems[i];
  const uint64_t ulOffset = item.offset, ulSize = item.size, ulUnit = info.layout.ulUnit;
  const InfoFit& fit = info.layout.vecFits[i];
  const bool bFlash = item.flash_offset != ZARVOK_UNSET_FLASH_OFFSET, bGrows = item.part_size == ZARVOK_UNSET_FLASH_OFFSET;
  // Without a flash offset the record's partition size means nothing (-pack
  // leaves it 0): no partition, null.
  const bool bPartSize = bFlash && !bGrows;
  Members m;
  m.Num("index", i).Text("name", ItemNameText(item)).Text("file", ItemFileText(item));
  m.Big("offset", ulOffset).Raw("offset_high", (item.flags & ZARVOK_ITEM_OFFSET_MARKED) ? std::to_string(HighWord(ulOffset)) : "null");
  m.Big("size", ulSize).Raw("size_high", (item.flags & ZARVOK_ITEM_SIZE_MARKED) ? std::to_string(HighWord(ulSize)) : "null");
  m.Num("blocks", item.blocks).Bool("content_in_image", info.vecContentInImage[i]);
  m.Raw("flash_offset", bFlash ? std::to_string(item.flash_offset) : "null");
  m.BigOrNull("flash_offset_bytes", bFlash, uint64_t(item.flash_offset) * ulUnit);
  m.Raw("part_size", bPartSize ? std::to_string(item.part_size) : "null");
  m.BigOrNull("part_size_bytes", bPartSize, uint64_t(item.part_size) * ulUnit);
  m.Bool("grows", bFlash && bGrows);
  m.Raw("fits", fit.kind == InfoFit::Kind::kFits ? "true" : fit.kind == InfoFit::Kind::kMisfit ? "false" : "null");
  m.BigOrNull("overflow", fit.kind == InfoFit::Kind::kMisfit, fit.ulOverflow);
  m.Raw("shares", IndexOrNull(info.vecItems[i].shared_with));
  const InfoChecksum sum = ChecksumOf(info, i);
  m.Raw("crc32", sum.bDone ? std::to_string(sum.uiCrc) : "null");
  m.Raw("sha256", sum.bDone ? JsonString(sum.Sha256Hex()) : "null");
  return m.Inline();
}

std::string VerdictObject(const ImageInfo& info, const ManifestVerdict& v) {
  const bool bItem = v.llItem >= 0;
  Members m;
  m.Raw("index", bItem ? std::to_string(v.llItem) : "null");
  if (bItem) {
    m.Text("name", ItemNameText(info.vecItems[size_t(v.llItem)]));
  } else {
    m.Raw("name", "null").Raw("name_hex", "null");
  }
  m.Text("path", v.strPath).Str("verdict", VerdictName(v.verdict));
  m.Raw("line", v.ulLine ? std::to_string(v.ulLine) : "null");
  m.Raw("expected", v.ulLine ? JsonString(Sha256Text(v.expected)) : "null");
  m.Raw("found", v.bSummed ? JsonString(Sha256Text(v.found)) : "null");
  return m.Inline();
}

// How a manifest's signatures counted: the verdict against --require, then
// each signature file's, in their order.
std::string SignaturesObject(const SignatureCheck& check) {
  Members m;
  m.Bool("ok", check.bSigned).Num("required", check.uiRequire).Num("valid", check.uiValid);
  m.Text("signers", check.strSigners);
  std::string strFiles = "[";
  for (size_t i = 0; i < check.vecResults.size(); ++i) {
    const zarvok_signature_result& r = check.vecResults[i];
    Members f;
    f.Text("file", check.vecFiles[i]).Str("verdict", zarvok_signature_verdict_name(r.verdict));
    f.StrOrNull("key_type", r.key_type).StrOrNull("fingerprint", r.fingerprint);
    f.Raw("signers_line", r.signers_line ? std::to_string(r.signers_line) : "null");
    if (r.signers_line)
      f.Text("principals", std::string(r.principals.data, r.principals.size));
    else
      f.Raw("principals", "null").Raw("principals_hex", "null");
    strFiles += (i ? ", " : "") + f.Inline();
  }
  m.Raw("files", strFiles + "]");
  return m.Inline();
}

// The image held against its manifest: the verdict, the image's line, each
// file -unpack writes.
void PrintManifestObject(const ImageInfo& info, FILE* out) {
  const ManifestCheck& check = info.manifest;
  Members m;
  m.Text("file", check.strFile).Bool("ok", check.Ok()).Bool("image_listed", check.ImageListed());
  m.Raw("image", check.vecVerdicts.empty() ? "null" : VerdictObject(info, check.vecVerdicts[0]));
  std::string strItems = "[";
  for (size_t k = 1; k < check.vecVerdicts.size(); ++k)
    strItems += (k > 1 ? ", " : "") + VerdictObject(info, check.vecVerdicts[k]);
  m.Raw("items", strItems + "]");
  m.Raw("signatures", check.signatures ? SignaturesObject(*check.signatures) : "null");
  fputs(m.Inline().c_str(), out);
}

// A finding's JSON kind.
const char* KindName(InfoFinding::Kind kind) {
  static const char* const kKinds[] = {"misfit",    "items_overlap", "partitions_overlap", "no_partition",
                                       "unfilled_partition", "no_layout", "sector_unit", "misspelt_name",
                                       "partition_mismatch", "flash_size", "min_free", "required",
                                       "max_growth", "unchanged", "wrong_unit", "other_unit"};
  static_assert(sizeof kKinds / sizeof kKinds[0] == size_t(InfoFinding::Kind::kOtherUnit) + 1,
                "a name for every kind of finding");
  return kKinds[int(kind)];
}

// caused_by: the place in the same list of the problem it follows from.
std::string FindingObject(const ImageInfo& info, const InfoFinding& f, long long llCausedBy = -1) {
  return Members()
      .Str("kind", KindName(f.kind))
      .Raw("items", IndexList(f.ItemIndexes()))
      .Raw("partitions", IndexList(f.PartitionIndexes()))
      .BigOrNull("overflow", f.kind == InfoFinding::Kind::kMisfit,
                 f.kind == InfoFinding::Kind::kMisfit ? info.layout.vecFits[f.uiFirst].ulOverflow : 0)
      .Str("text", FindingText(f, info))
      .Raw("caused_by", IndexOrNull(llCausedBy))
      .Inline();
}

void PrintLayoutObject(const ImageInfo& info, FILE* out) {
  const InfoLayout& layout = info.layout;
  const Members head = Members()
                           .Bool("ok", layout.Ok())
                           .Num("unit", layout.ulUnit)
                           .Num("misfits", layout.uiMisfits)
                           .Num("overlaps", layout.uiOverlaps);
  fprintf(out, "%s, \"problems\": ", head.InlineHead().c_str());
  // In the text's order: each problem of its own, then what follows from it
  // (the objects are made in order, so the last cause seen is theirs).
  const std::vector<uint32_t> vecOrder = ProblemOrder(layout);
  long long llCause = -1;
  PrintObjectList(out, vecOrder.size(), [&](size_t i) {
    const InfoFinding& f = layout.vecProblems[vecOrder[i]];
    if (f.uiCause == InfoFinding::kNoCause) llCause = (long long)i;
    return FindingObject(info, f, f.uiCause == InfoFinding::kNoCause ? -1 : llCause);
  });
  fputs(", \"notes\": ", out);
  PrintObjectList(out, layout.vecNotes.size(), [&](size_t i) { return FindingObject(info, layout.vecNotes[i]); });
  fputs(", \"hints\": ", out);
  PrintObjectList(out, layout.vecHints.size(), [&](size_t i) { return FindingObject(info, layout.vecHints[i]); });
  fputs("}", out);
}

std::string SameOutputObject(const ImageInfo& info, const SameOutput& same) {
  return Members()
      .Raw("items", IndexList({same.first, same.second}))
      .Text("output", same.strOutput)
      .Str("text", SameOutputText(info.vecItems, same))
      .Inline();
}

const char* UnitSourceText(PartUnitSource source) {
  switch (source) {
    case PartUnitSource::kDefault:
      return "default";
    case PartUnitSource::kOption:
      return "option";
    case PartUnitSource::kEnvironment:
      return "environment";
    case PartUnitSource::kProfile:
      return "profile";
  }
  return "default";
}

}  // namespace

void PrintImageJson(const ImageInfo& info, FILE* out) {
  Document doc(out);
  doc.Add(Members()
              .Num("schema_version", kJsonSchemaVersion)
              .Text("image", info.strPath)
              .Bool("ok", ImageStatus(info) == kInfoOk));
  PrintVerdict(info, doc.Key("verdict"));
  if (!info.bLoaded) {
    doc.End();
    return;
  }
  const struct zarvok_header& hdr = info.header;
  const uint64_t ulLength = hdr.length;
  Members head;
  head.Big("file_size", uint64_t(info.header.file_size)).Num("crc", info.header.stored_crc).Str("tag", "QVZK");
  head.Big("length", ulLength).Raw("length_high", (hdr.flags & ZARVOK_HEADER_LENGTH_MARKED) ? std::to_string(HighWord(ulLength)) : "null");
  head.Text("machine_model", Text(hdr.model)).Text("machine_id", Text(hdr.machine_id));
  head.Text("manufacturer", Text(hdr.manufacturer));
  head.Num("version", hdr.version).Str("version_text", VersionText(hdr.version));
  head.Num("item_count", info.vecItems.size()).Num("item_count_extension", hdr.count_extension);
  head.Num("part_unit", info.layout.ulUnit).Str("part_unit_source", UnitSourceText(info.layout.source));
  head.Raw("image_sha256", info.bImageSha256 ? JsonString(Sha256Text(info.imageSha256)) : "null");
  doc.Add(head);
  PrintObjectList(doc.Key("items"), info.vecItems.size(), [&](size_t i) { return ItemObject(info, i); });
  doc.Add(Members()
              .Raw("parameter_item", IndexOrNull(info.llParamItem))
              .StrOrNull("layout_problem", info.strLayoutProblem)
              .StrOrNull("unpack_problem", info.strUnpackProblem));
  PrintObjectList(doc.Key("same_outputs"), info.vecSameOutputs.size(),
                  [&](size_t i) { return SameOutputObject(info, info.vecSameOutputs[i]); });
  const uint64_t ulUnit = info.layout.ulUnit;
  PrintObjectList(doc.Key("partitions"), info.vecParts.size(), [&](size_t i) {
    const InfoPart& p = info.vecParts[i];
    return Members()
        .Text("name", p.strName)
        .Num("offset", p.uiOffset)
        .Big("offset_bytes", uint64_t(p.uiOffset) * ulUnit)
        .Raw("size", p.bGrows ? "null" : std::to_string(p.uiSize))
        .BigOrNull("size_bytes", !p.bGrows, uint64_t(p.uiSize) * ulUnit)
        .Bool("grows", p.bGrows)
        .Raw("end", p.bGrows ? "null" : std::to_string(p.ulEnd))
        .BigOrNull("end_bytes", !p.bGrows, p.ulEnd * ulUnit)
        .Raw("overlaps", IndexList(p.vecOverlaps))
        .Inline();
  });
  PrintLayoutObject(info, doc.Key("layout_check"));
  // Only with --manifest: without one, the document stays as it was.
  if (info.manifest.bChecked) PrintManifestObject(info, doc.Key("manifest"));
  doc.End();
}

void PrintSignaturesJson(const SignatureCheck& check, FILE* out) {
  Document doc(out);
  doc.Add(Members()
              .Num("schema_version", kJsonSchemaVersion)
              .Text("manifest", check.strManifest)
              .Bool("ok", check.bSigned)
              .Raw("signatures", SignaturesObject(check)));
  doc.End();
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
  // Item i's partition in an image: its bytes and how much the item fills.
  auto fill = [](const ImageInfo& info, long long i) -> std::string {
    uint64_t ulBytes = 0;
    if (i < 0 || !PartitionBytes(info, size_t(i), ulBytes)) return "null";
    const uint64_t tenths = FillTenths(info.vecItems[size_t(i)].size, ulBytes);
    return Members()
        .Big("partition_bytes", ulBytes)
        .Raw("percent", std::to_string(tenths / 10) + "." + std::to_string(tenths % 10))
        .Inline();
  };
  static const char* const kKinds[] = {"added", "removed", "changed"};
  const bool bSame = diff.Same() && diff.Complete();
  Document doc(out);
  doc.Add(Members()
              .Num("schema_version", kJsonSchemaVersion)
              .Text("a", a.strPath)
              .Text("b", b.strPath)
              .Bool("ok", bSame)
              .Bool("same", bSame)
              .Bool("complete", diff.Complete())
              .Raw("header", fields(diff.vecHeader)));
  PrintObjectList(doc.Key("items"), diff.vecItems.size(), [&](size_t i) {
    const ItemDiff& d = diff.vecItems[i];
    return Members()
        .Str("change", kKinds[int(d.kind)])
        .Text("name", ItemDiffName(a, b, d))
        .Raw("a_index", IndexOrNull(d.llA))
        .Raw("b_index", IndexOrNull(d.llB))
        .Raw("fields", fields(ItemDiffFields(a, b, diff, d)))
        .Raw("a_fill", fill(a, d.llA))
        .Raw("b_fill", fill(b, d.llB))
        .StrOrNull("not_compared", d.llNotCompared < 0 ? "" : diff.vecNotCompared[size_t(d.llNotCompared)])
        .Inline();
  });
  std::string strLines = "[";
  for (size_t k = 0; k < diff.vecParamLines.size(); ++k)
    strLines += (k ? ", " : "") + JsonTextValue(diff.vecParamLines[k]);
  doc.Add(Members().Raw("parameter_text", strLines + "]"));
  // As in the text: none listed when the images are the same.
  const size_t uiUnchanged = bSame ? 0 : diff.vecUnchanged.size();
  PrintObjectList(doc.Key("unchanged"), uiUnchanged, [&](size_t k) {
    const auto& pair = diff.vecUnchanged[k];
    return Members()
        .Text("name", ItemNameText(a.vecItems[pair.first]))
        .Num("a_index", pair.first)
        .Num("b_index", pair.second)
        .Inline();
  });
  // Only with a profile: without one, the document stays as it was.
  if (diff.bRulesJudged)
    PrintObjectList(doc.Key("rules"), diff.vecRules.size(), [&](size_t k) {
      const InfoFinding& f = diff.vecRules[k];
      // The item of each image the rule names (the second's first), or null.
      const bool bItems = f.uiItems > 0;
      return Members()
          .Str("kind", KindName(f.kind))
          .Raw("a_index", bItems ? std::to_string(f.uiSecond) : "null")
          .Raw("b_index", bItems ? std::to_string(f.uiFirst) : "null")
          .Str("text", FindingText(f, b))
          .Inline();
    });
  doc.End();
}

}  // namespace zarvok::info
