// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "info_json.h"

#include <cinttypes>
#include <string>

#include "display_text.h"

namespace {

std::string JsonHighOrNull(bool bMarked, uint64_t full) {
  return bMarked ? std::to_string(HighWord(full)) : "null";
}

}  // namespace

void PrintImageJson(const ImageInfo& info, FILE* out) {
  const QVIMAGE_HDR& hdr = info.hdr;
  const uint64_t ulLength = GetImageLength(hdr);
  fprintf(out, "{\n");
  fprintf(out, "  \"image\": %s,\n", JsonString(info.strPath).c_str());
  fprintf(out, "  \"file_size\": %lld,\n", (long long)info.check.llFileSize);
  fprintf(out, "  \"crc\": %u,\n", info.check.uiStoredCrc);
  fprintf(out, "  \"tag\": \"QVZK\",\n");
  fprintf(out, "  \"length\": %" PRIu64 ",\n", ulLength);
  fprintf(out, "  \"length_high\": %s,\n", JsonHighOrNull(ImageLengthMarked(hdr), ulLength).c_str());
  fprintf(out, "  \"machine_model\": %s,\n", JsonString(ModelText(hdr)).c_str());
  fprintf(out, "  \"machine_id\": %s,\n", JsonString(MachineIdText(hdr)).c_str());
  fprintf(out, "  \"manufacturer\": %s,\n", JsonString(ManufacturerText(hdr)).c_str());
  fprintf(out, "  \"version\": %u,\n", hdr.version);
  fprintf(out, "  \"version_text\": %s,\n", JsonString(VersionText(hdr.version)).c_str());
  fprintf(out, "  \"item_count\": %lld,\n", (long long)info.check.llItemCount);
  fprintf(out, "  \"item_count_extension\": %u,\n", GetItemCountExtension(hdr));
  fprintf(out, "  \"items\": [");
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    const QVIMAGE_ITEM& item = info.vecItems[i];
    uint64_t ulOffset = GetItemOffset(item), ulSize = GetItemSize(item);
    long long llShared = info.vecSharedWith[i];
    fprintf(out, "%s\n    {\"index\": %zu, \"name\": %s, \"file\": %s, ", i ? "," : "", i,
            JsonString(ItemNameText(item)).c_str(), JsonString(ItemFileText(item)).c_str());
    fprintf(out, "\"offset\": %" PRIu64 ", \"offset_high\": %s, \"size\": %" PRIu64 ", \"size_high\": %s, ", ulOffset,
            JsonHighOrNull(ItemOffsetMarked(item), ulOffset).c_str(), ulSize,
            JsonHighOrNull(ItemSizeMarked(item), ulSize).c_str());
    fprintf(out, "\"blocks\": %u, \"flash_offset\": %u, \"part_size\": %u, \"shares\": %s}", item.usespace,
            item.flash_offset, item.part_size, llShared < 0 ? "null" : std::to_string(llShared).c_str());
  }
  fprintf(out, "%s],\n", info.vecItems.empty() ? "" : "\n  ");
  fprintf(out, "  \"parameter_item\": %s,\n", info.llParamItem < 0 ? "null" : std::to_string(info.llParamItem).c_str());
  fprintf(out, "  \"layout_problem\": %s,\n",
          info.strLayoutProblem.empty() ? "null" : JsonString(info.strLayoutProblem).c_str());
  // Only present when -unpack would refuse the image: documents of the images
  // it takes stay as they were.
  if (!info.strUnpackProblem.empty())
    fprintf(out, "  \"unpack_problem\": %s,\n", JsonString(info.strUnpackProblem).c_str());
  fprintf(out, "  \"partitions\": [");
  for (size_t i = 0; i < info.vecParts.size(); ++i) {
    const InfoPartition& p = info.vecParts[i];
    std::string strOverlaps;
    for (size_t j : p.vecOverlaps) strOverlaps += (strOverlaps.empty() ? "" : ", ") + std::to_string(j);
    fprintf(out,
            "%s\n    {\"name\": %s, \"offset\": %u, \"size\": %u, \"grows\": %s, \"end\": %s, \"overlaps\": [%s]}",
            i ? "," : "", JsonString(p.part.name).c_str(), p.part.part_offset, p.part.part_size,
            p.bGrows ? "true" : "false", p.bGrows ? "null" : std::to_string(p.ulEnd).c_str(), strOverlaps.c_str());
  }
  fprintf(out, "%s]\n}\n", info.vecParts.empty() ? "" : "\n  ");
}
