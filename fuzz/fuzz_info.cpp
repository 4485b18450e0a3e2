// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
// zarvok-info's loader and both renderers on arbitrary image bytes, loaded as
// --no-verify --checksums does (the widest path): the JSON document must be
// valid (read by nlohmann-json, an independent parser), of the schema, and say
// what the text view says: the same verdict, items, names and layout
// problems; the text view must hold no raw control byte; an image compared
// with itself must show no difference.
//
// The first input byte picks the form: bit 0 set means "the rest is an image
// body" and the harness appends its correct CRC, so that the fuzzer reaches
// the table at once; bit 1 picks 512-byte partition units instead of bytes.
#include <nlohmann/json.hpp>

#include <cstdlib>

#include "fuzz_support.h"
#include "info/image_diff.h"
#include "info/info.h"
#include "info/layout_text.h"
#include "json_oracle.h"

using namespace zarvok;
using namespace zarvok::info;

namespace {

std::string Render(void (*print)(const ImageInfo&, FILE*), const ImageInfo& info) {
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = open_memstream(&buf, &len);
  fz::Check(out != nullptr, "open_memstream failed");
  print(info, out);
  fclose(out);
  std::string text(buf, len);
  free(buf);
  return text;
}

// A text field of the document back to its bytes: the string, or the hex.
std::string TextOf(const zt::Json& obj, const std::string& key) {
  if (obj.at(key).is_string()) {
    fz::Check(obj.at(key + "_hex").is_null(), "a text given both as string and hex");
    return obj.at(key).get<std::string>();
  }
  const std::string hex = obj.at(key + "_hex").get<std::string>();
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes += char(std::stoi(hex.substr(i, 2), nullptr, 16));
  return bytes;
}

size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::string image = fz::Scratch() + "/in.img";
  fz::WriteImageInput(image, data, size);

  LoadOptions options;
  options.bNoVerify = true;
  options.bChecksums = true;
  options.ulPartUnit = (data[0] & 2) ? 512 : 1;
  ImageInfo info;
  std::string error;
  const int status = LoadImageInfo(image, info, error, options);
  fz::Check((status == kInfoOk) == !info.Damaged(), "status and damage disagree");

  const std::string json = Render(PrintImageJson, info);
  std::string parseError;
  const zt::Json doc = zt::ParseJson(json, &parseError);  // repeated keys refused too
  fz::Check(parseError.empty(), "the JSON document does not parse");
  fz::Check(doc.at("schema_version") == kJsonSchemaVersion, "another schema_version");
  fz::Check(doc.at("verdict").at("ok").get<bool>() == !info.Damaged(), "the JSON verdict is not the status");
  fz::Check(doc.at("ok").get<bool>() == (ImageStatus(info) == kInfoOk), "the run's verdict is not its status");
  if (!info.bLoaded) return 0;

  const std::string text = Render(PrintImageText, info);
  for (char c : text) fz::Check(c == '\n' || (uint8_t(c) >= 0x20 && c != 0x7f), "a raw control byte in the text view");
  fz::Check((text.find("\nDAMAGED:") != std::string::npos) == info.Damaged(), "the text view hides the damage");

  const zt::Json& items = doc.at("items");
  fz::Check(items.size() == info.vecItems.size(), "the JSON lists another number of items");
  for (size_t i = 0; i < items.size(); ++i) {
    const zt::Json& item = items[i];
    fz::Check(TextOf(item, "name") == ItemNameText(info.vecItems[i]), "an item name is not exact");
    fz::Check(text.find(DisplayText(ItemNameText(info.vecItems[i]))) != std::string::npos, "a name the text lacks");
    fz::Check(item.at("offset_dec").get<std::string>() == std::to_string(item.at("offset").get<uint64_t>()) &&
                  item.at("size_dec").get<std::string>() == std::to_string(item.at("size").get<uint64_t>()),
              "a 64-bit value and its string differ");
    for (const char* key : {"flash_offset", "part_size"})
      fz::Check(item.at(key).is_null() || item.at(key).get<uint64_t>() != 0xFFFFFFFFu, "a sentinel for none");
    fz::Check(item.at("fits").is_null() == (info.layout.vecFits[i].kind != InfoFit::Kind::kFits &&
                                            info.layout.vecFits[i].kind != InfoFit::Kind::kMisfit),
              "fits given for an item without a size to compare");
  }
  const zt::Json& layout = doc.at("layout_check");
  // A problem that follows from another is listed under it, indented. Only
  // a check calls the layout's problems so: the listing gives them as notes,
  // beside its own notes.
  const size_t uiOwnLines = info.judge == InfoJudge::kCheck
                                ? Count(text, "\n  PROBLEM: ")
                                : Count(text, "\n  note: ") - layout.at("notes").size();
  fz::Check(layout.at("problems").size() == uiOwnLines + Count(text, "\n    because of it: "),
            "the views count other layout problems");
  size_t uiOwn = 0;
  const zt::Json& problems = layout.at("problems");
  for (size_t k = 0; k < problems.size(); ++k) {
    const zt::Json& cause = problems.at(k).at("caused_by");
    if (cause.is_null()) {
      ++uiOwn;
      continue;
    }
    // A cause is a problem of its own, listed before what follows from it.
    fz::Check(cause.get<uint64_t>() < k, "a cause after what follows from it");
    if (cause.get<uint64_t>() < k)
      fz::Check(problems.at(size_t(cause.get<uint64_t>())).at("caused_by").is_null(), "a cause with a cause");
  }
  fz::Check(uiOwn == uiOwnLines, "the views count other causes");
  fz::Check(layout.at("hints").size() == Count(text, "\n  hint: "), "the views count other hints");
  fz::Check(layout.at("unit").get<uint64_t>() == options.ulPartUnit, "another unit than asked for");

  const ImageDiff diff = DiffImages(info, info);
  // Contents that cannot be read (outside a damaged image) leave it unsaid.
  fz::Check(diff.Same() || !diff.Complete(), "an image differs from itself");
  // One field of one item changed: the diff names that item and that field
  // alone (where every content could be compared).
  if (!info.vecItems.empty() && diff.Complete()) {
    ImageInfo changed = info;
    const size_t k = data[0] % info.vecItems.size();
    std::vector<InfoItem> records(info.vecItems.begin(), info.vecItems.end());
    records[k].flash_offset ^= 0x800;
    changed.vecItems = ItemList(std::move(records));
    const ImageDiff one = DiffImages(info, changed);
    const std::vector<DiffField> fields = one.vecItems.empty() ? std::vector<DiffField>()
                                                               : ItemDiffFields(info, changed, one, one.vecItems[0]);
    fz::Check(one.vecHeader.empty() && one.vecItems.size() == 1 && one.vecItems[0].llA == (long long)k &&
                  fields.size() == 1 && fields[0].strField == "flash_offset",
              "a changed flash offset is not the one difference");
  }
  return 0;
}
