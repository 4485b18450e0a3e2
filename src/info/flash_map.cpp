// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "flash_map.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "display_text.h"
#include "info_output.h"
#include "layout_text.h"

namespace zarvok::info {

namespace {

// Marks from the Okabe-Ito palette, which most colour-blind readers tell
// apart too; each problem mark also has a pattern of its own and is named in
// words beside it. Texts in darker shades of the same hues, for contrast.
constexpr const char* kOverflowColour = "#D55E00";  // vermillion
constexpr const char* kOverlapColour = "#E69F00";   // orange
constexpr const char* kItemColour = "#56B4E9";      // sky blue
constexpr const char* kGrowColour = "#009E73";      // bluish green
constexpr const char* kUnplacedColour = "#CC79A7";  // reddish purple

// Geometry in pixels. The labels' column is as wide as its widest line, up
// to kLabelMaxWidth; the side panel's is fixed; the picture ends after it.
constexpr int kAxisRight = 104;
constexpr int kFlashLeft = 112, kFlashWidth = 240;
constexpr double kLabelLeft = 372, kLabelMinWidth = 240, kLabelMaxWidth = 460;
constexpr double kGap = 24, kPanelWidth = 380, kMargin = 16;
constexpr double kSwatch = 26;  // a legend's key before its text
constexpr double kMinOverflow = 6;
constexpr double kPxPerDoubling = 10;  // counted from 256 bytes
constexpr double kMinStretch = 12;
constexpr double kGrowTail = 44;  // below the last boundary, for partitions that grow
constexpr double kLabelPad = 8;
constexpr double kLine = 16;  // header and side panel

// Stands for the end of a partition that grows. As the largest value it compares as later than
// other ends, which keeps the lane of such a partition taken, and DrawSlots reads it as the bottom
// of the column.
constexpr uint64_t kNoEnd = UINT64_MAX;

// The room left above a is tested before the addition, because unsigned arithmetic would wrap and
// give an end that lies before its start. A sum that does not fit becomes UINT64_MAX, the same
// value as kNoEnd.
uint64_t SaturatingAdd(uint64_t a, uint64_t b) { return b > UINT64_MAX - a ? UINT64_MAX : a + b; }

// One pass over the input, so the ampersands it writes are not escaped again. Both kinds of quote
// are replaced as well, so the result can stand in an attribute value as well as between tags.
std::string XmlEscaped(const std::string& str) {
  std::string out;
  out.reserve(str.size());
  for (char c : str) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

// The length of the character at str[i] of a text DisplayText made, which
// holds whole UTF-8 characters only: told by its first byte.
size_t CharLength(const std::string& str, size_t i) {
  const uint8_t c = uint8_t(str[i]);
  return c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
}

// Characters DisplayText lets through that would break the XML (U+FFFE,
// U+FFFF, "\xEF\xBF\xBE" and "\xEF\xBF\xBF"): each of their bytes as \xNN,
// as DisplayText shows any other.
bool NotInXml(const std::string& str, size_t i, size_t n) {
  return n == 3 && str.compare(i, 2, "\xEF\xBF") == 0 && (uint8_t(str[i + 2]) | 1) == 0xBF;
}

// Changes A to Z only, whatever the locale, and leaves the bytes of multi-byte UTF-8 characters as
// they are. Names that differ just in ASCII case therefore give the same lookup key.
std::string LowerAscii(std::string str) {
  for (char& c : str)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return str;
}

std::string Num(double v) { return Format("%.1f", v); }

// A size in bytes and in a human unit.
std::string Bytes(uint64_t ul) { return std::to_string(ul) + " bytes (" + HumanSize(ul) + ")"; }

// Advance widths of DejaVu Sans and DejaVu Sans Bold for ' ' to '~', in
// thousandths of an em, rounded up: wider than the other fonts a browser
// takes for sans-serif, so that a line measured by them fits in those too.
constexpr uint16_t kSansWidths[95] = {
    318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361, 318, 337, 637, 637, 637, 637,
    637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 531, 1000, 685, 687, 699, 771, 632, 576, 775,
    752, 295, 295, 656, 558, 863, 749, 788, 604, 788, 695, 635, 611, 732, 685, 989, 686, 611, 686, 391,
    337, 391, 838, 500, 500, 613, 635, 550, 635, 616, 353, 635, 634, 278, 278, 580, 278, 975, 634, 612,
    635, 635, 412, 521, 393, 634, 592, 818, 592, 592, 525, 637, 337, 637, 838};
constexpr uint16_t kBoldWidths[95] = {
    349, 457, 521, 838, 696, 1002, 873, 307, 458, 458, 523, 838, 380, 416, 380, 366, 696, 696, 696, 696,
    696, 696, 696, 696, 696, 696, 400, 400, 838, 838, 838, 581, 1000, 774, 763, 734, 831, 684, 684, 821,
    837, 373, 373, 775, 638, 996, 837, 851, 733, 851, 771, 721, 683, 813, 774, 1104, 771, 725, 726, 458,
    366, 458, 838, 500, 500, 675, 716, 593, 716, 679, 436, 716, 712, 343, 343, 666, 343, 1042, 712, 688,
    716, 716, 494, 596, 479, 712, 652, 924, 646, 652, 583, 712, 366, 712, 838};
constexpr double kMonoWidth = 603;  // DejaVu Sans Mono, every character

// How a class of text is set (the style sheet in Render says the same).
struct Face {
  double px;
  enum { kSans, kBold, kMono } kind;
};

Face FaceOf(const std::string& strClass) {
  const std::string strFirst = strClass.substr(0, strClass.find(' '));
  if (strFirst == "title") return {16, Face::kBold};
  if (strFirst == "name") return {13, Face::kBold};
  if (strFirst == "mono") return {11, Face::kMono};
  if (strFirst == "onmark") return {11, Face::kBold};
  if (strFirst == "good" || strFirst == "overflow" || strFirst == "overlap" || strFirst == "unplaced")
    return {12, Face::kBold};
  return {12, Face::kSans};
}

// The width of SVG character data (its entities one character each) set in
// the class's face: an ASCII character by the tables, any other as 1 em.
double TextWidth(const std::string& str, const std::string& strClass) {
  const Face face = FaceOf(strClass);
  double em = 0;
  for (size_t i = 0; i < str.size();) {
    uint8_t c = uint8_t(str[i]);
    size_t n = CharLength(str, i);
    if (c == '&') {
      const size_t end = str.find(';', i);
      n = end == std::string::npos ? 1 : end + 1 - i;
      const std::string strEntity = str.substr(i, n);
      c = strEntity == "&amp;"    ? '&'
          : strEntity == "&lt;"   ? '<'
          : strEntity == "&gt;"   ? '>'
          : strEntity == "&quot;" ? '"'
          : strEntity == "&apos;" ? '\''
                                  : 0x80;
    }
    if (face.kind == Face::kMono) {
      em += kMonoWidth;
    } else if (c >= 0x20 && c < 0x7F) {
      em += (face.kind == Face::kBold ? kBoldWidths : kSansWidths)[c - 0x20];
    } else {
      em += 1000;
    }
    i += n;
  }
  return em / 1000 * face.px;
}

struct Line {
  std::string strText;  // SVG character data
  const char* strClass;
  bool bShrunk = false;     // one word wider than its column: set to the column's width
  bool bContinued = false;  // the rest of the line before, wrapped
  double Height() const { return std::string(strClass) == "name" ? 16 : 14; }  // from one baseline to the next
};

// A number, or one in brackets: a line breaks neither after it (it stays
// with its unit) nor before one in brackets (which stays with the size it
// restates).
bool IsNumber(const std::string& strWord) {
  const size_t at = strWord[0] == '(' ? 1 : 0;
  return at < strWord.size() && strWord[at] >= '0' && strWord[at] <= '9';
}

// The line broken at its spaces into lines of at most dWidth, never after
// a number; a word wider than that alone on a line that is shrunk to fit.
// Nothing is cut.
std::vector<Line> Wrapped(const Line& line, double dWidth) {
  // The words, a number joined to the word after it and a bracketed number
  // to the word before it; runs of spaces kept.
  std::vector<std::string> units;
  bool bJoin = false;
  for (size_t at = 0; at <= line.strText.size();) {
    size_t end = line.strText.find(' ', at);
    if (end == std::string::npos) end = line.strText.size();
    const std::string strWord = line.strText.substr(at, end - at);
    at = end + 1;
    if (strWord.empty()) {
      if (!units.empty()) units.back() += ' ';
      continue;
    }
    if (!units.empty() && (bJoin || (strWord[0] == '(' && IsNumber(strWord)))) {
      units.back() += " " + strWord;
    } else {
      units.push_back(strWord);
    }
    bJoin = IsNumber(strWord);
  }
  std::vector<Line> out;
  std::string strCurrent;
  auto flush = [&] {
    if (strCurrent.empty()) return;
    Line l{strCurrent, line.strClass};
    l.bShrunk = TextWidth(strCurrent, line.strClass) > dWidth;
    l.bContinued = !out.empty();
    out.push_back(std::move(l));
    strCurrent.clear();
  };
  for (const std::string& strUnit : units) {
    const std::string strLonger = strCurrent.empty() ? strUnit : strCurrent + " " + strUnit;
    if (!strCurrent.empty() && TextWidth(strLonger, line.strClass) > dWidth) {
      flush();
      strCurrent = strUnit;
    } else {
      strCurrent = strLonger;
    }
  }
  flush();
  if (out.empty()) out.push_back(line);
  return out;
}

std::vector<Line> Wrapped(const std::vector<Line>& lines, double dWidth) {
  std::vector<Line> out;
  for (const Line& line : lines) {
    std::vector<Line> some = Wrapped(line, dWidth);
    out.insert(out.end(), some.begin(), some.end());
  }
  return out;
}

// Lines as text elements from the baseline y on, a line wrapped one element
// whose pieces after the first are tspans; a shrunk piece is set to dWidth.
// Lines are dLine apart, or as their class has it (0). Returns the baseline
// after the last line.
double DrawLines(std::string& svg, const std::vector<Line>& lines, double x, double y, double dWidth,
                 double dLine = 0) {
  bool bOpen = false;
  for (const Line& line : lines) {
    const std::string strFit =
        line.bShrunk ? " textLength=\"" + Num(dWidth) + "\" lengthAdjust=\"spacingAndGlyphs\"" : std::string();
    if (!line.bContinued) {
      if (bOpen) svg += "</text>\n";
      svg += "<text class=\"" + std::string(line.strClass) + "\" x=\"" + Num(x) + "\" y=\"" + Num(y) + "\">";
      svg += line.bShrunk ? "<tspan" + strFit + ">" + line.strText + "</tspan>" : line.strText;
      bOpen = true;
    } else {
      svg += "<tspan x=\"" + Num(x) + "\" dy=\"" + Num(dLine ? dLine : line.Height()) + "\"" + strFit + ">" +
             line.strText + "</tspan>";
    }
    y += dLine ? dLine : line.Height();
  }
  if (bOpen) svg += "</text>\n";
  return y;
}

// A partition as drawn: one of the parameter file, or the numbers of item
// records that no partition of the parameter file has.
struct Slot {
  uint64_t ulStart = 0, ulEnd = 0;  // bytes; ulEnd == ulStart when it grows
  bool bGrows = false;
  long long llPart = -1;  // index in vecParts; -1 for an item record's numbers
  uint32_t uiOffset = 0, uiSize = 0;  // the numbers as written, in partition units
  std::vector<size_t> vecItems;
  size_t uiMisfits = 0;
  size_t uiLane = 0;
  bool bDrawn = false;
  std::vector<std::string> vecOverlaps;  // label lines, kMapOverlapsPerPartition at most
  size_t uiOverlaps = 0;
  std::vector<std::string> vecHints;  // label lines: an item that may have meant it
  std::vector<Line> label;            // wrapped to the labels' column
  uint64_t DrawnEnd() const { return bGrows ? kNoEnd : std::max(ulEnd, ulStart); }
};

class FlashMap {
 public:
  // A unit of 0 is replaced by 1, so that offsets are still multiplied into distinct positions
  // instead of all falling on 0. The header goes on showing the unit as the layout has it.
  explicit FlashMap(const ImageInfo& info) : info_(info), unit_(info.layout.ulUnit ? info.layout.ulUnit : 1) {}
  std::string Render();

 private:
  void MakeSlots();
  void PlaceSlots();
  void ReadFindings();
  void ReadUnplaced();
  void Lay();
  void Measure();
  std::vector<Line> LabelOf(const Slot& s) const;
  double LabelHeight(const Slot& s) const {
    double h = kLabelPad;
    for (const Line& line : s.label) h += line.Height();
    return h;
  }
  double Y(uint64_t ulAt) const;
  double SlotBottom(const Slot& s) const {
    return s.bGrows ? yBottom_ : std::max(Y(s.ulEnd), Y(s.ulStart) + 2);
  }
  double LaneX(size_t lane) const { return kFlashLeft + double(lane) * LaneWidth(); }
  double LaneWidth() const { return double(kFlashWidth) / double(std::max<size_t>(lanes_, 1)); }
  std::string SlotName(const Slot& s) const {
    return s.llPart >= 0 ? info_.vecParts[size_t(s.llPart)].strName : ItemNameText(info_.vecItems[s.vecItems[0]]);
  }
  uint64_t ItemEnd(const Slot& s, size_t i) const { return SaturatingAdd(s.ulStart, info_.vecItems[i].size); }
  InfoFit::Kind FitOf(size_t i) const {
    return i < info_.layout.vecFits.size() ? info_.layout.vecFits[i].kind : InfoFit::Kind::kNoPartition;
  }
  void Mark(uint64_t ulFrom, uint64_t ulTo);

  std::vector<Line> HeaderLines() const;
  std::string ProblemsLine() const;
  std::string PartitionTitle(const Slot& s) const;
  void DrawSlots(std::string& svg) const;
  void DrawLabels(std::string& svg) const;
  double DrawPanel(std::string& svg, double y) const;

  const ImageInfo& info_;
  const uint64_t unit_;
  std::vector<Slot> slots_;
  std::vector<long long> slotOfPart_;
  std::vector<size_t> order_;  // slot indexes in flash order
  std::vector<size_t> unplaced_;
  size_t uiUnplaced_ = 0;
  // Per item in unplaced_: whether --check counts it a problem, and its hint.
  std::vector<bool> unplacedProblem_;
  std::vector<std::string> unplacedHint_;
  double labelWidth_ = kLabelMinWidth, panelLeft_ = 0, width_ = 0;
  std::vector<Line> header_;
  size_t lanes_ = 0, uiDrawn_ = 0, uiPastCap_ = 0, uiPastLanes_ = 0, uiItemsNotDrawn_ = 0;
  std::vector<std::pair<uint64_t, uint64_t>> marks_;
  size_t uiMarksLeftOut_ = 0;
  // The flash column: boundaries in bytes and where each is drawn.
  std::vector<uint64_t> bounds_;
  // Parallel to bounds_: ys_[k] is the height at which the offset bounds_[k] is drawn. Both
  // ascend, and Y interpolates between neighbours.
  std::vector<double> ys_;
  std::vector<bool> covered_;  // per stretch: inside a drawn partition
  double top_ = 0, yBottom_ = 0;
  bool bAnyGrows_ = false;
};

void FlashMap::MakeSlots() {
  const std::vector<InfoPart>& parts = info_.vecParts;
  // Items find their partition by its numbers, as -pack wrote them into
  // their records; by name too where several partitions share the numbers.
  std::unordered_map<uint64_t, size_t> byNumbers;
  std::unordered_map<std::string, size_t> byNumbersAndName;
  auto key = [](uint32_t offset, uint32_t size) { return uint64_t(offset) << 32 | size; };
  auto keyWithName = [](uint64_t k, const std::string& name) {
    return std::string(reinterpret_cast<const char*>(&k), sizeof k) + LowerAscii(name);
  };
  slotOfPart_.assign(parts.size(), -1);
  slots_.reserve(parts.size());
  for (size_t i = 0; i < parts.size(); ++i) {
    Slot s;
    s.llPart = (long long)i;
    s.uiOffset = parts[i].uiOffset;
    s.uiSize = parts[i].uiSize;
    s.bGrows = parts[i].bGrows;
    s.ulStart = uint64_t(s.uiOffset) * unit_;
    s.ulEnd = s.bGrows ? s.ulStart : s.ulStart + uint64_t(s.uiSize) * unit_;
    slotOfPart_[i] = (long long)slots_.size();
    byNumbers.emplace(key(s.uiOffset, s.uiSize), slots_.size());
    byNumbersAndName.emplace(keyWithName(key(s.uiOffset, s.uiSize), parts[i].strName), slots_.size());
    slots_.push_back(std::move(s));
  }
  for (size_t i = 0; i < info_.vecItems.size(); ++i) {
    const InfoItem& item = info_.vecItems[i];
    const InfoFit::Kind kind = FitOf(i);
    if (kind == InfoFit::Kind::kNoPartition) {
      if (unplaced_.size() < kMapMaxUnplaced) unplaced_.push_back(i);
      ++uiUnplaced_;
      continue;
    }
    const uint64_t k = key(item.flash_offset, item.part_size);
    const std::string strNamed = keyWithName(k, ItemNameText(item));
    size_t index = 0;
    const auto named = byNumbersAndName.find(strNamed);
    const auto numbered = named == byNumbersAndName.end() ? byNumbers.find(k) : byNumbers.end();
    if (named != byNumbersAndName.end()) {
      index = named->second;
    } else if (numbered != byNumbers.end()) {
      index = numbered->second;
    } else {
      Slot s;
      s.uiOffset = item.flash_offset;
      s.uiSize = item.part_size;
      s.bGrows = kind == InfoFit::Kind::kGrows;
      s.ulStart = uint64_t(s.uiOffset) * unit_;
      s.ulEnd = s.bGrows ? s.ulStart : s.ulStart + uint64_t(s.uiSize) * unit_;
      index = slots_.size();
      byNumbers.emplace(k, index);
      byNumbersAndName.emplace(strNamed, index);
      slots_.push_back(std::move(s));
    }
    slots_[index].vecItems.push_back(i);
    slots_[index].uiMisfits += kind == InfoFit::Kind::kMisfit;
  }
}

// Flash order; partitions that meet side by side in lanes, the first that
// finds a lane free from its start; a partition that finds none, and all past
// kMapMaxPartitions, are counted instead.
void FlashMap::PlaceSlots() {
  order_.resize(slots_.size());
  for (size_t i = 0; i < order_.size(); ++i) order_[i] = i;
  // At equal starts a partition of the parameter file goes before one from an item record, so it
  // gets the lane further left and is drawn first when the limit is near. Remaining ties keep the
  // order of slots_, which makes the picture the same on each run.
  std::stable_sort(order_.begin(), order_.end(), [&](size_t a, size_t b) {
    if (slots_[a].ulStart != slots_[b].ulStart) return slots_[a].ulStart < slots_[b].ulStart;
    return (slots_[a].llPart < 0) < (slots_[b].llPart < 0);
  });
  std::vector<uint64_t> laneEnds;
  for (size_t i : order_) {
    Slot& s = slots_[i];
    // Tested before the search for a lane, so a partition past the limit is counted under this
    // reason only and takes no lane from others.
    if (uiDrawn_ == kMapMaxPartitions) {
      ++uiPastCap_;
      uiItemsNotDrawn_ += s.vecItems.size();
      continue;
    }
    // An empty partition still takes its line in the lane.
    const uint64_t ulEnd = s.bGrows ? kNoEnd : std::max(s.ulEnd, SaturatingAdd(s.ulStart, 1));
    // A lane is free when its last partition ends at or before this start, so neighbours that only
    // touch share a lane. With A from 0 to 0x1000, B from 0x800 to 0x2000 and C from 0x1000 to
    // 0x3000, A gets lane 0, B lane 1, and C lane 0 again.
    size_t lane = 0;
    while (lane < laneEnds.size() && laneEnds[lane] > s.ulStart) ++lane;
    if (lane == laneEnds.size()) {
      if (laneEnds.size() == kMapMaxLanes) {
        ++uiPastLanes_;
        uiItemsNotDrawn_ += s.vecItems.size();
        continue;
      }
      laneEnds.push_back(0);
    }
    laneEnds[lane] = ulEnd;
    s.uiLane = lane;
    s.bDrawn = true;
    bAnyGrows_ = bAnyGrows_ || s.bGrows;
    ++uiDrawn_;
  }
  lanes_ = laneEnds.size();
}

// The counter is shared with ReadFindings, which also raises it for overlaps whose partitions are
// not drawn; the header reports both together.
void FlashMap::Mark(uint64_t ulFrom, uint64_t ulTo) {
  if (marks_.size() < kMapMaxOverlapMarks) {
    marks_.emplace_back(ulFrom, ulTo);
  } else {
    ++uiMarksLeftOut_;
  }
}

// The overlaps the layout check found, on the partitions that are drawn.
void FlashMap::ReadFindings() {
  std::vector<long long> slotOfItem(info_.vecItems.size(), -1);
  for (size_t s = 0; s < slots_.size(); ++s)
    for (size_t i : slots_[s].vecItems) slotOfItem[i] = (long long)s;
  auto note = [&](Slot& s, std::string strLine) {
    if (s.vecOverlaps.size() < kMapOverlapsPerPartition) s.vecOverlaps.push_back(std::move(strLine));
    ++s.uiOverlaps;
  };
  for (const InfoFinding& f : info_.layout.vecProblems) {
    if (f.kind == InfoFinding::Kind::kPartitionsOverlap) {
      if (f.uiFirst >= slotOfPart_.size() || f.uiSecond >= slotOfPart_.size()) continue;
      Slot& a = slots_[size_t(slotOfPart_[f.uiFirst])];
      Slot& b = slots_[size_t(slotOfPart_[f.uiSecond])];
      if (!a.bDrawn || !b.bDrawn) {
        ++uiMarksLeftOut_;
        continue;
      }
      note(a, "OVERLAP with partition " + SvgText(SlotName(b)));
      note(b, "OVERLAP with partition " + SvgText(SlotName(a)));
      Mark(std::max(a.ulStart, b.ulStart), std::min(a.DrawnEnd(), b.DrawnEnd()));
    } else if (f.kind == InfoFinding::Kind::kItemsOverlap) {
      if (f.uiFirst >= slotOfItem.size() || f.uiSecond >= slotOfItem.size() || slotOfItem[f.uiFirst] < 0 ||
          slotOfItem[f.uiSecond] < 0)
        continue;
      Slot& a = slots_[size_t(slotOfItem[f.uiFirst])];
      Slot& b = slots_[size_t(slotOfItem[f.uiSecond])];
      if (!a.bDrawn || !b.bDrawn) {
        ++uiMarksLeftOut_;
        continue;
      }
      const std::string strA = ItemNameText(info_.vecItems[f.uiFirst]);
      const std::string strB = ItemNameText(info_.vecItems[f.uiSecond]);
      note(a, "OVERLAP: item " + SvgText(strA) + " with item " + SvgText(strB));
      if (&a != &b) note(b, "OVERLAP: item " + SvgText(strB) + " with item " + SvgText(strA));
      Mark(std::max(a.ulStart, b.ulStart), std::min(ItemEnd(a, f.uiFirst), ItemEnd(b, f.uiSecond)));
    }
  }
}

// Which of the items listed without a partition --check counts as problems,
// and the hint it gives about each (a partition that holds no item, its
// name perhaps misspelt): said beside the item and on that partition.
void FlashMap::ReadUnplaced() {
  std::vector<long long> listed(info_.vecItems.size(), -1);
  for (size_t k = 0; k < unplaced_.size(); ++k) listed[unplaced_[k]] = (long long)k;
  unplacedProblem_.assign(unplaced_.size(), false);
  unplacedHint_.assign(unplaced_.size(), "");
  for (const InfoFinding& f : info_.layout.vecProblems)
    if (f.kind == InfoFinding::Kind::kNoPartition && f.uiFirst < listed.size() && listed[f.uiFirst] >= 0)
      unplacedProblem_[size_t(listed[f.uiFirst])] = true;
  for (const InfoFinding& f : info_.layout.vecHints) {
    if (f.kind != InfoFinding::Kind::kMisspeltName || f.uiFirst >= info_.vecItems.size() ||
        f.uiSecond >= slotOfPart_.size())
      continue;
    const std::string strPart = SvgText(info_.vecParts[f.uiSecond].strName);
    const std::string strItem = SvgText(ItemNameText(info_.vecItems[f.uiFirst]));
    if (listed[f.uiFirst] >= 0)
      unplacedHint_[size_t(listed[f.uiFirst])] = "hint: partition " + strPart + " holds no item: a misspelt name?";
    Slot& slot = slots_[size_t(slotOfPart_[f.uiSecond])];
    if (slot.vecHints.size() < kMapOverlapsPerPartition)
      slot.vecHints.push_back("hint: item " + strItem + " has no partition: a misspelt name?");
  }
}

// The labels wrapped, and the columns as wide as they need.
void FlashMap::Lay() {
  double widest = kLabelMinWidth;
  std::vector<std::vector<Line>> raw(slots_.size());
  for (size_t i = 0; i < slots_.size(); ++i) {
    if (!slots_[i].bDrawn) continue;
    raw[i] = LabelOf(slots_[i]);
    for (const Line& line : raw[i]) widest = std::max(widest, TextWidth(line.strText, line.strClass));
  }
  labelWidth_ = std::ceil(std::min(widest, kLabelMaxWidth));
  for (size_t i = 0; i < slots_.size(); ++i)
    if (slots_[i].bDrawn) slots_[i].label = Wrapped(raw[i], labelWidth_);
  panelLeft_ = kLabelLeft + labelWidth_ + kGap;
  width_ = std::ceil(panelLeft_ + kPanelWidth + kMargin);
  header_ = Wrapped(HeaderLines(), width_ - 2 * kMargin);
}

// The boundaries of the flash column and the height of each stretch between
// two: 10 px per doubling of its size, at least as tall as the labels that
// start there.
void FlashMap::Measure() {
  bounds_.push_back(0);
  for (const Slot& s : slots_) {
    if (!s.bDrawn) continue;
    bounds_.push_back(s.ulStart);
    if (!s.bGrows && s.ulEnd > s.ulStart) bounds_.push_back(s.ulEnd);
  }
  const uint64_t ulLast = *std::max_element(bounds_.begin(), bounds_.end());
  for (const Slot& s : slots_) {
    for (size_t j = 0; s.bDrawn && j < s.vecItems.size() && j < kMapItemsPerPartition; ++j) {
      const size_t i = s.vecItems[j];
      if (info_.vecItems[i].size == 0) continue;
      // An item in a partition that grows sets how far it is drawn; one past
      // its partition ends a stretch only past every partition's end. Within
      // the flash the partitions span, an overflow is drawn as its share of
      // the stretches it runs into, not as a stretch of its own as tall as
      // the rest of the partition.
      if (s.bGrows || (FitOf(i) == InfoFit::Kind::kMisfit && ItemEnd(s, i) > ulLast))
        bounds_.push_back(ItemEnd(s, i));
    }
  }
  std::sort(bounds_.begin(), bounds_.end());
  bounds_.erase(std::unique(bounds_.begin(), bounds_.end()), bounds_.end());

  const size_t n = bounds_.size();
  std::vector<double> stacks(n, 0);
  std::vector<int> starts(n + 1, 0);
  auto at = [&](uint64_t ul) { return size_t(std::lower_bound(bounds_.begin(), bounds_.end(), ul) - bounds_.begin()); };
  for (const Slot& s : slots_) {
    if (!s.bDrawn) continue;
    const size_t k = at(s.ulStart);
    stacks[k] += LabelHeight(s);
    ++starts[k];
    --starts[s.bGrows ? n : std::max(k + 1, at(s.ulEnd))];
  }
  covered_.assign(n, false);
  ys_.assign(n, top_);
  int depth = 0;
  for (size_t k = 0; k + 1 < n; ++k) {
    depth += starts[k];
    covered_[k] = depth > 0;
    const double log2Size = std::log2(double(bounds_[k + 1] - bounds_[k]) / 256.0);
    const double h = std::max({kMinStretch, kPxPerDoubling * log2Size, stacks[k]});
    ys_[k + 1] = ys_[k] + h;
  }
  yBottom_ = ys_[n - 1] + std::max(stacks[n - 1], bAnyGrows_ ? kGrowTail : 0.0);
}

// Finds the first boundary above the offset and interpolates from the one before it. If 0x1000 is
// drawn at 100 and 0x2000 at 140, then 0x1800 comes out at 120. An offset at or past the last
// boundary gets the height of that boundary. Needs Measure to have run.
double FlashMap::Y(uint64_t ulAt) const {
  const size_t k = size_t(std::upper_bound(bounds_.begin(), bounds_.end(), ulAt) - bounds_.begin());
  if (k == 0) return ys_.front();
  if (k == bounds_.size()) return ys_.back();
  const long double frac = (long double)(ulAt - bounds_[k - 1]) / (long double)(bounds_[k] - bounds_[k - 1]);
  return ys_[k - 1] + double(frac * (long double)(ys_[k] - ys_[k - 1]));
}

std::vector<Line> FlashMap::LabelOf(const Slot& s) const {
  std::vector<Line> lines;
  lines.push_back({SvgText(SlotName(s)) + (s.llPart < 0 ? " (item record)" : ""), "name"});
  // In bytes, as the axis; the numbers as written are in the tooltip.
  lines.push_back({s.bGrows ? "at " + Hex(s.ulStart) + ", grows to the end of the flash"
                            : HumanSize(s.ulEnd - s.ulStart) + " at " + Hex(s.ulStart),
                   s.bGrows ? "mono grow" : "mono"});
  for (size_t j = 0; j < s.vecItems.size() && j < kMapItemsPerPartition; ++j) {
    const size_t i = s.vecItems[j];
    const uint64_t ulSize = info_.vecItems[i].size;
    const std::string strName = "item " + SvgText(ItemNameText(info_.vecItems[i]));
    const InfoFit fit = info_.layout.vecFits[i];
    if (fit.kind == InfoFit::Kind::kMisfit) {
      lines.push_back({"OVERFLOW: " + strName + ", " + Bytes(ulSize), "overflow"});
      lines.push_back({Bytes(fit.ulOverflow) + " past its partition's end", "overflow"});
    } else if (ulSize == 0) {
      lines.push_back({strName + ": empty", "dim"});
    } else if (fit.kind == InfoFit::Kind::kGrows) {
      lines.push_back({strName + ": " + HumanSize(ulSize), "item"});
    } else {
      const uint64_t ulPartBytes = uint64_t(info_.vecItems[i].part_size) * unit_;
      const uint64_t ulPercent = ulPartBytes ? uint64_t((long double)ulSize * 100 / ulPartBytes) : 100;
      lines.push_back({strName + ": " + HumanSize(ulSize) + ", " +
                           (ulPercent == 0 ? std::string("under 1") : std::to_string(ulPercent)) + "% full",
                       "item"});
    }
  }
  if (s.vecItems.size() > kMapItemsPerPartition) {
    const size_t uiMore = s.vecItems.size() - kMapItemsPerPartition;
    size_t uiMoreMisfits = s.uiMisfits;
    for (size_t j = 0; j < kMapItemsPerPartition; ++j) uiMoreMisfits -= FitOf(s.vecItems[j]) == InfoFit::Kind::kMisfit;
    lines.push_back({Format("and %zu more item%s here, not drawn", uiMore, uiMore == 1 ? "" : "s") +
                         (uiMoreMisfits ? Format(" (OVERFLOW: %zu of them)", uiMoreMisfits) : std::string()),
                     uiMoreMisfits ? "overflow" : "dim"});
  }
  for (const std::string& str : s.vecOverlaps) lines.push_back({str, "overlap"});
  if (s.uiOverlaps > s.vecOverlaps.size())
    lines.push_back({Format("and %zu more overlaps", s.uiOverlaps - s.vecOverlaps.size()), "overlap"});
  if (s.vecItems.empty()) lines.push_back({"holds no item", "dim"});
  for (const std::string& str : s.vecHints) lines.push_back({str, "hint"});
  return lines;
}

std::vector<Line> FlashMap::HeaderLines() const {
  const InfoLayout& layout = info_.layout;
  std::vector<Line> lines;
  lines.push_back({"Flash map of " + SvgText(info_.strPath, 80), "title"});
  lines.push_back({Format("%zu items, %zu partitions; partition unit: ", info_.vecItems.size(), info_.vecParts.size()) +
                       UnitText(layout.ulUnit) + "; offsets and sizes in bytes",
                   "plain"});
  if (CheckProblemCount(info_) == 0) {
    lines.push_back({"Layout: every item fits its partition, no flash ranges overlap", "good"});
  } else {
    lines.push_back({ProblemsLine(), "overflow"});
  }
  if (!info_.strLayoutProblem.empty())
    lines.push_back({"No partition layout (" + SvgText(info_.strLayoutProblem, 90) +
                         "): partitions from the items' records only",
                     "overflow"});
  if (info_.Damaged())
    lines.push_back({"DAMAGED IMAGE, shown as far as it reads: " + SvgText(info_.vecDamage.front().strText, 90),
                     "overflow"});
  if (!info_.strUnpackProblem.empty())
    lines.push_back({"zarvok -unpack would refuse it: " + SvgText(info_.strUnpackProblem, 90), "overflow"});
  if (uiPastCap_ || uiPastLanes_) {
    std::string strWhy;
    if (uiPastCap_) strWhy = Format("the first %zu in flash order", kMapMaxPartitions);
    if (uiPastLanes_)
      strWhy += (strWhy.empty() ? "" : ", ") +
                Format("%zu left out where more than %zu overlap", uiPastLanes_, kMapMaxLanes);
    lines.push_back({Format("Only %zu of %zu partitions are drawn (", uiDrawn_, slots_.size()) + strWhy +
                         "); zarvok-info --check lists every finding",
                     "note"});
  }
  if (uiItemsNotDrawn_)
    lines.push_back({Format("%zu item%s in partitions not drawn", uiItemsNotDrawn_, uiItemsNotDrawn_ == 1 ? "" : "s"),
                     "note"});
  if (uiMarksLeftOut_)
    lines.push_back({Format("%zu overlap%s not marked (beyond %zu marks, or partitions not drawn)", uiMarksLeftOut_,
                            uiMarksLeftOut_ == 1 ? "" : "s", kMapMaxOverlapMarks),
                     "note"});
  return lines;
}

// What --check counts, by kind: each kind the picture marks by its mark's
// name, the rest (which it does not draw) as more.
std::string FlashMap::ProblemsLine() const {
  size_t uiMisfits = 0, uiOverlaps = 0, uiUnplaced = 0, uiOthers = 0, uiNoLayout = 0;
  for (const InfoFinding& f : info_.layout.vecProblems) {
    if (f.uiCause != InfoFinding::kNoCause) continue;  // listed under its cause, counted with it
    switch (f.kind) {
      case InfoFinding::Kind::kMisfit: ++uiMisfits; break;
      case InfoFinding::Kind::kItemsOverlap:
      case InfoFinding::Kind::kPartitionsOverlap: ++uiOverlaps; break;
      case InfoFinding::Kind::kNoPartition: ++uiUnplaced; break;
      case InfoFinding::Kind::kNoLayout: ++uiNoLayout; break;
      default: break;
    }
  }
  const size_t uiAll = CheckProblemCount(info_);
  const size_t uiSame = info_.vecSameOutputs.size();
  // A missing layout is --check's own problem, counted whatever the judge.
  if (!uiNoLayout) uiNoLayout = uiAll - info_.layout.Causes() - uiSame;
  uiOthers = uiAll - uiMisfits - uiOverlaps - uiUnplaced - uiNoLayout - uiSame;
  std::string str = Format("%zu PROBLEM%s, as zarvok-info --check counts them:", uiAll, uiAll == 1 ? "" : "S");
  std::string strSep = " ";
  auto part = [&](size_t n, const char* strOne, const char* strMany, const char* strMark) {
    if (!n) return;
    str += strSep + Format("%zu ", n) + (n == 1 ? strOne : strMany) + strMark;
    strSep = ", ";
  };
  part(uiMisfits, "misfit", "misfits", " (OVERFLOW)");
  part(uiOverlaps, "overlap", "overlaps", " (OVERLAP)");
  part(uiUnplaced, "item without a partition", "items without a partition", " (NO PARTITION)");
  part(uiNoLayout, "partition layout missing", "partition layouts missing", "");
  part(uiSame, "pair of items unpacking to one file", "pairs of items unpacking to one file", "");
  part(uiOthers, "more", "more", "");
  return str;
}

void FlashMap::DrawSlots(std::string& svg) const {
  // Stretches inside no partition.
  for (size_t k = 0; k + 1 < bounds_.size(); ++k) {
    if (covered_[k]) continue;
    const double h = ys_[k + 1] - ys_[k];
    svg += "<rect class=\"unused\" x=\"" + Num(kFlashLeft) + "\" y=\"" + Num(ys_[k]) + "\" width=\"" +
           Num(kFlashWidth) + "\" height=\"" + Num(h) + "\"/>\n";
    if (h >= 13)
      svg += "<text class=\"dim\" x=\"" + Num(kFlashLeft + kFlashWidth / 2.0) + "\" y=\"" + Num(ys_[k] + h / 2 + 4) +
             "\" text-anchor=\"middle\">unused, " + HumanSize(bounds_[k + 1] - bounds_[k]) + "</text>\n";
  }
  std::string strOverflows;  // drawn last: over the partitions they run into
  for (size_t index : order_) {
    const Slot& s = slots_[index];
    if (!s.bDrawn) continue;
    const double x = LaneX(s.uiLane) + 1, w = LaneWidth() - 2;
    const double y0 = Y(s.ulStart), y1 = SlotBottom(s);
    const char* strClass = s.bGrows ? "grows" : s.llPart < 0 ? "record" : "part";
    svg += "<rect class=\"" + std::string(strClass) + "\" x=\"" + Num(x) + "\" y=\"" + Num(y0) + "\" width=\"" +
           Num(w) + "\" height=\"" + Num(y1 - y0) + "\"/>\n";
    const size_t uiShown = std::min(s.vecItems.size(), kMapItemsPerPartition);
    const double colW = (w - 6) / double(std::max<size_t>(uiShown, 1));
    for (size_t j = 0; j < uiShown; ++j) {
      const size_t i = s.vecItems[j];
      const uint64_t ulSize = info_.vecItems[i].size;
      if (ulSize == 0) continue;
      const double xi = x + 3 + double(j) * colW, wi = std::max(colW - 2, 1.0);
      const uint64_t ulEnd = ItemEnd(s, i);
      const bool bMisfit = FitOf(i) == InfoFit::Kind::kMisfit;
      const double yEnd = Y(bMisfit ? s.ulEnd : ulEnd);
      svg += "<rect class=\"item\" x=\"" + Num(xi) + "\" y=\"" + Num(y0) + "\" width=\"" + Num(wi) + "\" height=\"" +
             Num(std::max(yEnd - y0, 2.0)) + "\"/>\n";
      if (!bMisfit) continue;
      const double yOver = Y(s.ulEnd), hOver = std::max(Y(ulEnd) - yOver, kMinOverflow);
      strOverflows += "<rect class=\"overflow\" x=\"" + Num(xi) + "\" y=\"" + Num(yOver) + "\" width=\"" + Num(wi) +
                      "\" height=\"" + Num(hOver) + "\"/>\n";
      if (hOver >= 16 && wi >= 64)
        strOverflows += "<text class=\"onmark\" x=\"" + Num(xi + wi / 2) + "\" y=\"" + Num(yOver + 12) +
                        "\" text-anchor=\"middle\">OVERFLOW</text>\n";
    }
  }
  // Overlaps across the column and, solid, in the gutter at its left, where
  // an overflow drawn over them leaves them visible.
  for (const auto& mark : marks_) {
    const double y0 = Y(mark.first), y1 = mark.second == kNoEnd ? yBottom_ : Y(mark.second);
    const std::string strY = "\" y=\"" + Num(y0) + "\" height=\"" + Num(std::max(y1 - y0, kMinOverflow)) + "\"";
    svg += "<rect class=\"overlap\" x=\"" + Num(kFlashLeft) + "\" width=\"" + Num(kFlashWidth) + strY + "/>\n";
    svg += "<rect class=\"overlap-bar\" x=\"" + Num(kFlashLeft - 7) + "\" width=\"5" + strY + "/>\n";
  }
  svg += strOverflows;
  // Where a partition grows to, unknown here: an arrow past the last boundary.
  if (bAnyGrows_)
    svg += "<text class=\"grow\" x=\"" + Num(kFlashLeft + kFlashWidth / 2.0) + "\" y=\"" + Num(yBottom_ - 8) +
           "\" text-anchor=\"middle\">grows to the end of the flash &#8595;</text>\n";
  // The offsets at the left, where they do not run into each other.
  double yLast = -100;
  for (size_t k = 0; k < bounds_.size(); ++k) {
    svg += "<line class=\"tick\" x1=\"" + Num(kAxisRight + 2) + "\" y1=\"" + Num(ys_[k]) + "\" x2=\"" +
           Num(kFlashLeft) +
           "\" y2=\"" + Num(ys_[k]) + "\"/>\n";
    if (ys_[k] - yLast < 12) continue;
    svg += "<text class=\"mono\" x=\"" + Num(kAxisRight) + "\" y=\"" + Num(ys_[k] + 4) + "\" text-anchor=\"end\">" +
           Hex(bounds_[k]) + "</text>\n";
    yLast = ys_[k];
  }
}

void FlashMap::DrawLabels(std::string& svg) const {
  std::vector<double> stackTops(bounds_.size(), -1);
  for (size_t index : order_) {
    const Slot& s = slots_[index];
    if (!s.bDrawn) continue;
    const size_t k = size_t(std::lower_bound(bounds_.begin(), bounds_.end(), s.ulStart) - bounds_.begin());
    if (stackTops[k] < 0) stackTops[k] = ys_[k];
    double y = stackTops[k] + 2;
    stackTops[k] += LabelHeight(s);
    svg += "<polyline class=\"leader\" points=\"" + Num(LaneX(s.uiLane) + LaneWidth()) + "," + Num(ys_[k] + 1) + " " +
           Num(kLabelLeft - 6) + "," + Num(y + 1) + "\"/>\n";
    svg += "<g><title>" + PartitionTitle(s) + "</title>\n";
    DrawLines(svg, s.label, kLabelLeft, y + 12, labelWidth_);
    svg += "</g>\n";
  }
}

// The numbers of a partition as written, in its unit, and in bytes: its
// tooltip.
std::string FlashMap::PartitionTitle(const Slot& s) const {
  const std::string strNumbers = (s.bGrows ? std::string("-") : Hex(s.uiSize)) + "@" + Hex(s.uiOffset);
  std::string str = SvgText(SlotName(s)) + ": " + strNumbers +
                    (s.llPart < 0 ? " in the item's record" : " in the parameter file") + " (partition unit: " +
                    UnitText(unit_) + "): ";
  if (s.bGrows) return str + "from byte " + Hex(s.ulStart) + " to the end of the flash";
  const uint64_t ulBytes = s.ulEnd - s.ulStart;
  return str + std::to_string(ulBytes) + " bytes (" + HumanSize(ulBytes) + ") at byte " + Hex(s.ulStart);
}

// The legend, the scale, and the items without a partition; returns the
// bottom.
double FlashMap::DrawPanel(std::string& svg, double y) const {
  const double x0 = panelLeft_;
  auto text = [&](const char* strClass, const std::string& str, double x) {
    const std::vector<Line> lines = Wrapped(Line{str, strClass}, x0 + kPanelWidth - x);
    DrawLines(svg, lines, x, y + 12, x0 + kPanelWidth - x, kLine);
    y += kLine * double(lines.size());
  };
  auto swatch = [&](const char* strClass) {
    svg += "<rect class=\"" + std::string(strClass) + "\" x=\"" + Num(x0) + "\" y=\"" + Num(y + 2) +
           "\" width=\"18\" height=\"12\"/>\n";
  };
  text("name", "Legend", x0);
  static const struct {
    const char* strClass;
    const char* strText;
  } kKeys[] = {
      {"part", "partition of the parameter file"},
      {"record", "partition from an item's record only"},
      {"grows", "partition that grows to the end of the flash (size -)"},
      {"item", "item data, from its partition's start, to scale"},
      {"overflow", "OVERFLOW (vermillion): item data past its partition"},
      {"overlap", "OVERLAP (orange): flash that two partitions or items share"},
      {"unplaced", "NO PARTITION (purple): an item without a partition"},
      {"unused", "flash in no partition"},
  };
  for (const auto& key : kKeys) {
    swatch(key.strClass);
    text("plain", key.strText, x0 + kSwatch);
  }
  y += 6;
  text("name", "Scale", x0);
  text("plain",
       "The flash is cut at every partition's start and end. Each stretch between two cuts is 10 px taller per "
       "doubling of its size (a log scale), and at least as tall as the labels that start there; within a stretch, "
       "linear: an overflow is drawn as its share of the partition it runs into, at least 6 px. Sizes and "
       "percentages in the labels are exact; an item is drawn at least 2 px. A partition's numbers as the "
       "parameter file writes them are in its tooltip.",
       x0);
  y += 6;
  text("name",
       uiUnplaced_ ? Format("Not flashed (no partition): %zu item%s", uiUnplaced_, uiUnplaced_ == 1 ? "" : "s")
                   : std::string("Every item has a partition"),
       x0);
  for (size_t k = 0; k < unplaced_.size(); ++k) {
    const InfoItem& item = info_.vecItems[unplaced_[k]];
    const std::string str =
        Format("#%zu ", unplaced_[k]) + SvgText(ItemNameText(item)) + ", " + HumanSize(item.size);
    if (!unplacedProblem_[k]) {
      text("plain", str, x0);
      continue;
    }
    swatch("unplaced");
    text("unplaced", str + ": NO PARTITION", x0 + kSwatch);
    if (!unplacedHint_[k].empty()) text("hint", unplacedHint_[k], x0 + kSwatch);
  }
  if (uiUnplaced_ > unplaced_.size()) text("note", Format("and %zu more", uiUnplaced_ - unplaced_.size()), x0);
  return y;
}

std::string FlashMap::Render() {
  MakeSlots();
  PlaceSlots();
  ReadFindings();
  ReadUnplaced();
  Lay();
  top_ = 16 + kLine * double(header_.size()) + 20;
  Measure();

  std::string body;
  double y = 16;
  DrawLines(body, header_, kMargin, y + 12, width_ - 2 * kMargin, kLine);
  DrawSlots(body);
  DrawLabels(body);
  const double yPanel = DrawPanel(body, top_);
  // Whole pixels, so that a screenshot of the picture's own size holds all of it.
  const std::string strWidth = Format("%.0f", width_);
  const std::string strHeight = Format("%.0f", std::ceil(std::max(yBottom_, yPanel) + kMargin));

  std::string svg;
  svg += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  svg += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + strWidth + "\" height=\"" +
         strHeight + "\" viewBox=\"0 0 " + strWidth + " " + strHeight + "\" font-family=\"sans-serif\" font-size=\"12\">\n";
  svg += "<title>Flash map of " + SvgText(info_.strPath, 80) + "</title>\n";
  svg += std::string("<style>\n") +
         "text{fill:#222}\n"
         ".title{font-size:16px;font-weight:bold}\n"
         ".name{font-size:13px;font-weight:bold}\n"
         ".mono{font-family:monospace;font-size:11px}\n"
         ".dim{fill:#777;font-style:italic}\n"
         ".good{fill:#006B4F;font-weight:bold}\n"
         ".note{fill:#555;font-style:italic}\n"
         "text.overflow{fill:#B34700;font-weight:bold}\n"
         "text.overlap{fill:#8A5A00;font-weight:bold}\n"
         "text.grow{fill:#006B4F}\n"
         "text.item{fill:#1A4F72}\n"
         "text.unplaced{fill:#8E3F6E;font-weight:bold}\n"
         "text.hint{fill:#5E3A52;font-style:italic}\n"
         ".onmark{fill:#fff;font-weight:bold;font-size:11px}\n"
         "rect.part{fill:#ececec;stroke:#555;stroke-width:1}\n"
         "rect.record{fill:#f8f8f8;stroke:#777;stroke-width:1;stroke-dasharray:4 3}\n"
         "rect.grows{fill:url(#stripes-grow);stroke:" + kGrowColour + ";stroke-width:1.5;stroke-dasharray:6 3}\n"
         "rect.item{fill:" + kItemColour + ";stroke:#1A6FA0;stroke-width:1}\n"
         "rect.overflow{fill:url(#hatch-overflow);stroke:" + kOverflowColour + ";stroke-width:2}\n"
         "rect.overlap{fill:url(#hatch-overlap);stroke:" + kOverlapColour + ";stroke-width:1.5}\n"
         "rect.overlap-bar{fill:" + kOverlapColour + "}\n"
         "rect.unplaced{fill:url(#stripes-unplaced);stroke:" + kUnplacedColour + ";stroke-width:1.5}\n"
         "rect.unused{fill:#fff;stroke:#bbb;stroke-width:1;stroke-dasharray:2 3}\n"
         ".tick{stroke:#999;stroke-width:1}\n"
         ".leader{fill:none;stroke:#aaa;stroke-width:1}\n"
         "</style>\n";
  // Patterns, so that no mark is told by its colour alone.
  svg += std::string("<defs>\n") +
         "<pattern id=\"hatch-overflow\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"8\" height=\"8\" fill=\"" + kOverflowColour + "\"/>"
         "<path d=\"M0,8 L8,0\" stroke=\"#fff\" stroke-width=\"1.5\"/></pattern>\n"
         "<pattern id=\"hatch-overlap\" width=\"8\" height=\"8\" patternUnits=\"userSpaceOnUse\">"
         "<path d=\"M0,0 L8,8 M8,0 L0,8\" stroke=\"" + kOverlapColour + "\" stroke-width=\"2\"/></pattern>\n"
         "<pattern id=\"stripes-grow\" width=\"10\" height=\"10\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"10\" height=\"10\" fill=\"#e6f5ef\"/>"
         "<path d=\"M0,10 L10,0\" stroke=\"#b5e0d0\" stroke-width=\"3\"/></pattern>\n"
         "<pattern id=\"stripes-unplaced\" width=\"6\" height=\"6\" patternUnits=\"userSpaceOnUse\">"
         "<rect width=\"6\" height=\"6\" fill=\"" + kUnplacedColour + "\"/>"
         "<path d=\"M3,0 L3,6\" stroke=\"#fff\" stroke-width=\"1\"/></pattern>\n"
         "</defs>\n";
  svg += "<rect width=\"100%\" height=\"100%\" fill=\"#fff\"/>\n";
  svg += body;
  svg += "</svg>\n";
  return svg;
}

}  // namespace

std::string SvgText(const std::string& str, size_t uiMaxChars) {
  const std::string strShown = DisplayText(str);
  // Characters DisplayText passes but XML does not: as \xNN.
  std::string strSafe;
  for (size_t i = 0; i < strShown.size();) {
    const size_t n = std::min(CharLength(strShown, i), strShown.size() - i);
    if (NotInXml(strShown, i, n)) {
      for (size_t b = 0; b < n; ++b) strSafe += Format("\\x%02X", unsigned(uint8_t(strShown[i + b])));
    } else {
      strSafe.append(strShown, i, n);
    }
    i += n;
  }
  // Cut after uiMaxChars characters, an escape counting as one and never
  // split.
  size_t uiChars = 0, at = 0;
  while (at < strSafe.size() && uiChars < uiMaxChars) {
    at += strSafe.compare(at, 2, "\\x") == 0 && at + 4 <= strSafe.size() ? 4 : CharLength(strSafe, at);
    ++uiChars;
  }
  if (at < strSafe.size()) return XmlEscaped(strSafe.substr(0, at)) + "...";
  return XmlEscaped(strSafe);
}

std::string FlashMapSvg(const ImageInfo& info) { return FlashMap(info).Render(); }

// The whole picture is composed in memory before WriteOutputFile is called, so the result depends
// on the writing alone and is passed on unchanged.
int WriteFlashMap(const ImageInfo& info, const std::string& strOutput, std::string& strError) {
  return WriteOutputFile(info, strOutput, FlashMapSvg(info), strError);
}

}  // namespace zarvok::info
