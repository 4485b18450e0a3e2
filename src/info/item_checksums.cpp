// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "item_checksums.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "chunk_reader.h"
#include "display_text.h"
#include "image_reader.h"
#include "sparse_file.h"

namespace {

// SHA-256 takes a hole's zeros from here, a piece at a time.
constexpr size_t kZeroChunk = 64 * 1024;
const uint8_t kZeros[kZeroChunk] = {};

std::string DigestHex(sha256_ctx& ctx) {
  uint8_t digest[SHA256_DIGEST_SIZE];
  sha256_digest(&ctx, sizeof digest, digest);
  return HexBytes(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

// One item's data being summed: [ulFrom, ulTo) of the image.
struct Target {
  size_t uiItem = 0;
  uint64_t ulFrom = 0, ulTo = 0;
  uint_32 crc = 0;
  sha256_ctx ctx;
  bool bFailed = false;
  int err = 0;
};

// Feeds the bytes of an image, in file order, to the targets that cover
// them and to the image's CRC. A piece is summed by CRC once; the targets
// and the image take it by combination, which costs the same for any length.
class Summer {
 public:
  Summer(std::vector<Target>& targets, bool bSha256) : t_(targets), bSha_(bSha256) {
    order_.resize(t_.size());
    for (size_t k = 0; k < order_.size(); ++k) order_[k] = k;
    std::stable_sort(order_.begin(), order_.end(), [&](size_t x, size_t y) { return t_[x].ulFrom < t_[y].ulFrom; });
  }

  // The targets by start, for the caller's walk.
  const std::vector<size_t>& Order() const { return order_; }

  // n bytes at pos: p, or zeros when p is nullptr.
  void Feed(uint64_t pos, const uint8_t* p, uint64_t n) {
    while (n > 0) {
      Activate(pos);
      uint64_t stop = pos + n;
      if (next_ < order_.size()) stop = std::min(stop, t_[order_[next_]].ulFrom);
      for (size_t a : active_) stop = std::min(stop, t_[a].ulTo);
      const uint64_t m = stop - pos;
      if (!p) {
        imageCrc_ = Crc32ShiftZeros(imageCrc_, m);
        for (size_t a : active_) {
          t_[a].crc = Crc32ShiftZeros(t_[a].crc, m);
          if (bSha_) ShaZeros(t_[a].ctx, m);
        }
      } else if (active_.empty()) {
        imageCrc_ = Crc32Update(imageCrc_, p, m);
      } else {
        const uint_32 crc = Crc32Update(0, p, m);
        imageCrc_ = Crc32Combine(imageCrc_, crc, m);
        for (size_t a : active_) {
          t_[a].crc = Crc32Combine(t_[a].crc, crc, m);
          if (bSha_) sha256_update(&t_[a].ctx, size_t(m), p);
        }
      }
      pos += m;
      n -= m;
      if (p) p += m;
      Retire(pos);
    }
  }

  // A read failed at pos: the targets that hold it fail, with those that
  // start before the walk can resume, after them all. Where to resume; pos
  // itself when no target holds it.
  uint64_t Fail(uint64_t pos, int err) {
    bImageCrc_ = false;
    Activate(pos);
    uint64_t resume = pos;
    for (size_t a : active_) resume = Failed(a, err, resume);
    active_.clear();
    if (resume == pos) return pos;
    while (next_ < order_.size() && t_[order_[next_]].ulFrom < resume) resume = Failed(order_[next_++], err, resume);
    return resume;
  }

  // Every target not yet summed whole fails: a walk that ends at pos.
  void FailFrom(uint64_t pos, int err) {
    for (Target& t : t_)
      if (t.ulTo > pos && !t.bFailed) {
        t.bFailed = true;
        t.err = err;
      }
    active_.clear();
    next_ = order_.size();
    bImageCrc_ = false;
  }

  // Skips the targets that end before pos, for a walk that starts there.
  void SkipTo(uint64_t pos) {
    Activate(pos);
    Retire(pos);
  }

  uint_32 ImageCrc() const { return imageCrc_; }
  bool ImageCrcKnown() const { return bImageCrc_; }

 private:
  void Activate(uint64_t pos) {
    while (next_ < order_.size() && t_[order_[next_]].ulFrom <= pos) {
      const size_t k = order_[next_++];
      if (t_[k].ulTo > pos && !t_[k].bFailed) active_.push_back(k);
    }
  }
  void Retire(uint64_t pos) {
    active_.erase(std::remove_if(active_.begin(), active_.end(), [&](size_t a) { return t_[a].ulTo <= pos; }),
                  active_.end());
  }
  uint64_t Failed(size_t k, int err, uint64_t resume) {
    t_[k].bFailed = true;
    t_[k].err = err;
    return std::max(resume, t_[k].ulTo);
  }
  static void ShaZeros(sha256_ctx& ctx, uint64_t n) {
    for (; n > 0;) {
      const size_t m = size_t(std::min<uint64_t>(n, kZeroChunk));
      sha256_update(&ctx, m, kZeros);
      n -= m;
    }
  }

  std::vector<Target>& t_;
  bool bSha_;
  std::vector<size_t> order_;
  size_t next_ = 0;
  std::vector<size_t> active_;
  uint_32 imageCrc_ = 0;
  bool bImageCrc_ = true;
};

// Walks [ulFrom, ulTo) of fd into the summer: data read a chunk at a time
// (read ahead on a second thread for a long extent), holes never read. A
// failed or short read goes to summer.Fail, and the walk resumes after the
// targets that hold it. False when a read failed outside every target: the
// walk ends there, at ulFailAt, errno telling why.
bool Walk(int fd, uint64_t ulFrom, uint64_t ulTo, Summer& summer, uint64_t& ulFailAt) {
  while (ulFrom < ulTo) {
    ExtentWalker walker(fd, ulFrom, ulTo);
    FileExtent ext;
    uint64_t failAt = ulTo;
    int err = 0;
    while (failAt == ulTo && walker.Next(ext)) {
      if (ext.bHole) {
        summer.Feed(ext.ulOffset, nullptr, ext.ulLength);
        continue;
      }
      ChunkReader reader(fd, ext.ulOffset, ext.ulLength);
      for (uint64_t at = ext.ulOffset, end = ext.ulOffset + ext.ulLength; at < end;) {
        const uint8_t* p = nullptr;
        const ssize_t got = reader.Next(p);
        if (got <= 0) {
          err = got < 0 ? errno : 0;
          failAt = at;
          break;
        }
        summer.Feed(at, p, uint64_t(got));
        at += uint64_t(got);
      }
    }
    if (failAt >= ulTo) return true;
    ulFrom = summer.Fail(failAt, err);
    if (ulFrom == failAt) {
      ulFailAt = failAt;
      errno = err;
      return false;
    }
    summer.SkipTo(ulFrom);
  }
  return true;
}

// The targets of the items to sum: one per stored content (a shared content
// is read once, unless the names make one a parameter item and the other
// not: their data then differ by the container), only where it lies in the
// image; with vecOnly, only its items. Empty data is done at once.
std::vector<Target> MakeTargets(const ImageInfo& info, bool bSha256, const std::vector<size_t>& vecOnly,
                                std::vector<ItemChecksum>& vecSums, std::vector<long long>& vecCopyOf) {
  vecSums.assign(info.vecItems.size(), ItemChecksum());
  vecCopyOf.assign(info.vecItems.size(), -1);
  std::vector<bool> vecWanted(info.vecItems.size(), vecOnly.empty());
  for (size_t i : vecOnly)
    if (i < vecWanted.size()) vecWanted[i] = true;
  std::vector<Target> targets;
  for (size_t i = 0; i < info.vecItems.size(); ++i) {
    if (!vecWanted[i]) continue;
    const QVIMAGE_ITEM& item = info.vecItems[i];
    const long long llOwner = info.vecSharedWith[i];
    if (llOwner >= 0 && IsParameterItem(info.vecItems[size_t(llOwner)]) == IsParameterItem(item) &&
        vecWanted[size_t(llOwner)]) {
      vecCopyOf[i] = llOwner;
      continue;
    }
    if (!info.vecContentInImage[i]) continue;
    const ByteRange range = ItemDataRange(item);
    if (range.llSize < 1) {
      vecSums[i].bDone = true;
      if (bSha256) {
        sha256_ctx ctx;
        sha256_init(&ctx);
        vecSums[i].strSha256 = DigestHex(ctx);
      }
      continue;
    }
    if (range.ulOffset > uint64_t(INT64_MAX)) {
      vecSums[i].bReadFailed = true;
      vecSums[i].err = EOVERFLOW;
      continue;
    }
    Target t;
    t.uiItem = i;
    t.ulFrom = range.ulOffset;
    t.ulTo = range.ulOffset + uint64_t(range.llSize);
    if (bSha256) sha256_init(&t.ctx);
    targets.push_back(t);
  }
  return targets;
}

void Finish(std::vector<Target>& targets, bool bSha256, const std::vector<long long>& vecCopyOf,
            std::vector<ItemChecksum>& vecSums) {
  for (Target& t : targets) {
    ItemChecksum& sum = vecSums[t.uiItem];
    if (t.bFailed) {
      // The content lies inside the image as checked: a read that fails or
      // ends early is the disk's doing or the file's since, not damage.
      sum.bReadFailed = true;
      sum.err = t.err;
      continue;
    }
    sum.bDone = true;
    sum.uiCrc = t.crc;
    if (bSha256) sum.strSha256 = DigestHex(t.ctx);
  }
  for (size_t i = 0; i < vecCopyOf.size(); ++i)
    if (vecCopyOf[i] >= 0) vecSums[i] = vecSums[size_t(vecCopyOf[i])];
}

// A stretch of a file handed out piece by piece, a hole as zeros that are
// never read.
class DataCursor {
 public:
  DataCursor(int fd, uint64_t ulFrom, uint64_t ulTo) : fd_(fd), walker_(fd, ulFrom, ulTo) {}

  // The bytes available now: their count, with p at them (nullptr for a
  // hole's zeros); 0 at the end; -1 when a read failed (errno; 0 when the
  // file ended first).
  int64_t Peek(const uint8_t*& p) {
    if (extLeft_ == 0) {
      FileExtent ext;
      if (!walker_.Next(ext)) return 0;
      extLeft_ = ext.ulLength;
      bHole_ = ext.bHole;
      reader_.reset(bHole_ ? nullptr : new ChunkReader(fd_, ext.ulOffset, ext.ulLength));
      chunkLeft_ = 0;
    }
    if (bHole_) {
      p = nullptr;
      return int64_t(std::min<uint64_t>(extLeft_, INT64_MAX));
    }
    if (chunkLeft_ == 0) {
      const ssize_t got = reader_->Next(chunk_);
      if (got <= 0) {
        if (got == 0) errno = 0;
        return -1;
      }
      chunkLeft_ = size_t(got);
    }
    p = chunk_;
    return int64_t(chunkLeft_);
  }

  void Advance(uint64_t n) {
    extLeft_ -= n;
    if (!bHole_) {
      chunk_ += n;
      chunkLeft_ -= size_t(n);
    }
  }

 private:
  int fd_;
  ExtentWalker walker_;
  uint64_t extLeft_ = 0;
  bool bHole_ = false;
  std::unique_ptr<ChunkReader> reader_;
  const uint8_t* chunk_ = nullptr;
  size_t chunkLeft_ = 0;
};

}  // namespace

std::vector<ItemChecksum> SumItems(const ImageInfo& info, bool bSha256, const std::vector<size_t>& vecOnly) {
  std::vector<ItemChecksum> vecSums;
  std::vector<long long> vecCopyOf;
  std::vector<Target> targets = MakeTargets(info, bSha256, vecOnly, vecSums, vecCopyOf);
  Summer summer(targets, bSha256);
  // Only the contents are read: each run of contents that meet, in turn.
  const std::vector<size_t>& order = summer.Order();
  for (size_t k = 0; k < order.size();) {
    const uint64_t ulFrom = targets[order[k]].ulFrom;
    uint64_t ulTo = targets[order[k]].ulTo;
    for (++k; k < order.size() && targets[order[k]].ulFrom <= ulTo; ++k) ulTo = std::max(ulTo, targets[order[k]].ulTo);
    summer.SkipTo(ulFrom);
    uint64_t ulFailAt = 0;
    if (!Walk(info.image->Fd(), ulFrom, ulTo, summer, ulFailAt)) summer.FailFrom(ulFailAt, errno);
  }
  Finish(targets, bSha256, vecCopyOf, vecSums);
  return vecSums;
}

bool SumImageAndItems(const ImageInfo& info, bool bSha256, ImagePass& pass) {
  const int64_t llEnd = info.check.llFileSize - int64_t(kTrailerSize);
  if (llEnd < 0) return false;
  std::vector<long long> vecCopyOf;
  std::vector<Target> targets = MakeTargets(info, bSha256, {}, pass.vecSums, vecCopyOf);
  for (const ItemChecksum& sum : pass.vecSums)
    if (sum.bReadFailed) return false;
  for (const Target& t : targets)
    if (t.ulTo > uint64_t(llEnd)) return false;
  Summer summer(targets, bSha256);
  uint64_t ulFailAt = 0;
  if (!Walk(info.image->Fd(), 0, uint64_t(llEnd), summer, ulFailAt)) {
    // Outside every content: the image's own read failed, unless contents
    // failed before (a file cut short), whose items then say it, with those
    // not yet read.
    if (std::none_of(targets.begin(), targets.end(), [](const Target& t) { return t.bFailed; })) return false;
    summer.FailFrom(ulFailAt, errno);
  }
  Finish(targets, bSha256, vecCopyOf, pass.vecSums);
  pass.bImageCrc = summer.ImageCrcKnown();
  pass.uiImageCrc = summer.ImageCrc();
  return true;
}

DataVerdict CompareItemData(const ImageInfo& a, size_t i, const ImageInfo& b, size_t j) {
  const ByteRange ra = ItemDataRange(a.vecItems[i]), rb = ItemDataRange(b.vecItems[j]);
  if (ra.llSize < 1) return DataVerdict::kSame;
  DataCursor ca(a.image->Fd(), ra.ulOffset, ra.ulOffset + uint64_t(ra.llSize));
  DataCursor cb(b.image->Fd(), rb.ulOffset, rb.ulOffset + uint64_t(rb.llSize));
  for (;;) {
    const uint8_t *pa = nullptr, *pb = nullptr;
    const int64_t na = ca.Peek(pa);
    if (na < 0) return DataVerdict::kReadFailedA;
    const int64_t nb = cb.Peek(pb);
    if (nb < 0) return DataVerdict::kReadFailedB;
    if (na == 0 || nb == 0) return na == nb ? DataVerdict::kSame : DataVerdict::kDiffers;
    const uint64_t n = uint64_t(std::min(na, nb));
    const bool bSame = pa && pb ? memcmp(pa, pb, size_t(n)) == 0 : pa ? AllZero(pa, size_t(n))
                                                                    : pb ? AllZero(pb, size_t(n)) : true;
    if (!bSame) return DataVerdict::kDiffers;
    ca.Advance(n);
    cb.Advance(n);
  }
}
