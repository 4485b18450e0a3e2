// SPDX-License-Identifier: Apache-2.0
// Copyright 2026 The Zarvok authors
#include "lib/item_checksums.h"

#include <nettle/sha2.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "lib/chunk_reader.h"
#include "lib/file_walk.h"
#include "lib/image_reader.h"
#include "lib/os/linux/platform.h"
#include "lib/progress.h"
#include "lib/sparse_file.h"

namespace zarvok {

static_assert(sizeof(ItemChecksum::sha256) == SHA256_DIGEST_SIZE, "a SHA-256 digest");

std::string ItemChecksum::Sha256Hex() const {
  if (!bDone || !bSha256) return "";
  static const char kDigits[] = "0123456789abcdef";
  std::string strHex;
  strHex.reserve(2 * sha256.size());
  for (uint_8 b : sha256) {
    strHex += kDigits[b >> 4];
    strHex += kDigits[b & 15];
  }
  return strHex;
}

namespace {

// SHA-256 takes a hole's zeros from here, a piece at a time.
constexpr size_t kZeroChunk = 64 * 1024;
const uint8_t kZeros[kZeroChunk] = {};

void ShaZeros(sha256_ctx& ctx, uint64_t n) {
  for (; n > 0;) {
    const size_t m = size_t(std::min<uint64_t>(n, kZeroChunk));
    sha256_update(&ctx, m, kZeros);
    n -= m;
  }
}

// SHA-256 work handed from the pass's thread to threads of its own, so that
// distinct streams (items apart, the whole file) are hashed at once while
// the file is still read once, front to back. The chunks read are shared
// read-only; each context is fed, in order, by the one worker it was given
// to, which also digests and frees it. Memory is bounded whatever the item
// count: kRing chunks in all, the reader waiting for one to come free, and
// at most kMaxQueued batches of kBatchOps steps handed over.
class HashCrew {
 public:
  struct Op {
    enum Kind : uint8_t { kData, kZeros, kDigest, kDrop };
    Kind kind;
    sha256_ctx* ctx;
    const uint8_t* p;  // kData
    uint64_t n;        // kData, kZeros
    uint8_t* out;      // kDigest: where the digest goes
  };

  HashCrew() = default;
  HashCrew(const HashCrew&) = delete;
  HashCrew& operator=(const HashCrew&) = delete;
  // The work handed over is done, then the workers end. Steps never handed
  // over (a pass left by an exception) only free what they own.
  ~HashCrew() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      bStop_ = true;
    }
    for (auto& w : workers_) w->cv.notify_one();
    for (auto& w : workers_) w->thread.join();
    for (auto& w : workers_) {
      for (const Batch& batch : w->queue) FreeOwned(batch.ops);
      FreeOwned(w->pending);
    }
  }

  // Up to uiWorkers workers and their chunks; false, with none, when not
  // even one could be had (the pass then hashes on its own thread).
  bool Start(unsigned uiWorkers) {
    ring_.reset(new (std::nothrow) uint8_t[kRing * ChunkReader::kChunk]);
    if (!ring_) return false;
    refs_.assign(kRing, 0);
    free_.reserve(kRing);
    for (int i = 0; i < kRing; ++i) free_.push_back(i);
    for (unsigned k = 0; k < uiWorkers; ++k) {
      workers_.emplace_back(new Worker);
      Worker* w = workers_.back().get();
      try {
        w->thread = start_thread_without_signals([this, w] { Run(*w); });
      } catch (const std::system_error&) {
        workers_.pop_back();
        break;
      }
    }
    return !workers_.empty();
  }
  unsigned Workers() const { return unsigned(workers_.size()); }

  // A free chunk for the reader, once one comes free: the current one, whose
  // bytes the steps added until EndChunk may point into.
  uint8_t* Acquire() {
    std::unique_lock<std::mutex> lock(mutex_);
    cvReader_.wait(lock, [this] { return !free_.empty() || bBroken_; });
    CheckBroken();
    current_ = free_.back();
    free_.pop_back();
    refs_[size_t(current_)] = 1;
    return ring_.get() + size_t(current_) * ChunkReader::kChunk;
  }

  // A step for worker w, after those given to it before.
  void Add(unsigned w, const Op& op) {
    std::vector<Op>& pending = workers_[w]->pending;
    pending.push_back(op);
    if (pending.size() >= kBatchOps) Flush(*workers_[w]);
  }

  // Hands over the steps added, and the reader lets go of its chunk.
  void EndChunk() {
    for (auto& w : workers_) Flush(*w);
    if (current_ < 0) return;
    std::lock_guard<std::mutex> lock(mutex_);
    Release(current_);
    current_ = -1;
  }

  // Every step added is done.
  void Drain() {
    EndChunk();
    std::unique_lock<std::mutex> lock(mutex_);
    cvReader_.wait(lock, [this] { return uiQueued_ == 0 || bBroken_; });
    CheckBroken();
  }

 private:
  static constexpr int kRing = 4;  // 4 MiB of chunks: six measured no faster
  static constexpr size_t kBatchOps = 1024;
  static constexpr size_t kMaxQueued = 64;

  struct Batch {
    std::vector<Op> ops;
    int buf;  // the chunk the steps may point into, or -1
  };
  struct Worker {
    std::condition_variable cv;
    std::deque<Batch> queue;
    std::vector<Op> pending;  // the reader's, not yet handed over
    std::thread thread;
  };

  void Flush(Worker& w) {
    if (w.pending.empty()) return;
    Batch batch{std::move(w.pending), current_};
    w.pending.clear();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      cvReader_.wait(lock, [this] { return uiQueued_ < kMaxQueued || bBroken_; });
      CheckBroken();
      w.queue.push_back(std::move(batch));
      if (current_ >= 0) ++refs_[size_t(current_)];
      ++uiQueued_;
    }
    w.cv.notify_one();
  }

  void Release(int buf) {  // under mutex_
    if (buf >= 0 && --refs_[size_t(buf)] == 0) free_.push_back(buf);
  }

  // A worker that could not go on leaves the pass without an answer; no
  // exception leaves its thread.
  void CheckBroken() const {
    if (bBroken_) throw std::bad_alloc();
  }

  static void FreeOwned(const std::vector<Op>& ops) {
    for (const Op& op : ops)
      if (op.kind == Op::kDigest || op.kind == Op::kDrop) delete op.ctx;
  }

  static void Apply(const Op& op) {
    switch (op.kind) {
      case Op::kData:
        sha256_update(op.ctx, size_t(op.n), op.p);
        break;
      case Op::kZeros:
        ShaZeros(*op.ctx, op.n);
        break;
      case Op::kDigest:
        sha256_digest(op.ctx, SHA256_DIGEST_SIZE, op.out);
        delete op.ctx;
        break;
      case Op::kDrop:
        delete op.ctx;
        break;
    }
  }

  void Run(Worker& w) {
    try {
      std::unique_lock<std::mutex> lock(mutex_);
      for (;;) {
        w.cv.wait(lock, [&] { return bStop_ || !w.queue.empty(); });
        if (w.queue.empty()) return;
        Batch batch = std::move(w.queue.front());
        w.queue.pop_front();
        lock.unlock();
        for (const Op& op : batch.ops) Apply(op);
        batch.ops.clear();
        lock.lock();
        Release(batch.buf);
        --uiQueued_;
        cvReader_.notify_one();
      }
    } catch (...) {
      bBroken_ = true;
      cvReader_.notify_all();
    }
  }

  std::unique_ptr<uint8_t[]> ring_;
  std::vector<int> refs_;  // per chunk: the reader's hold and the batches pointing into it
  std::vector<int> free_;
  int current_ = -1;
  std::mutex mutex_;
  std::condition_variable cvReader_;  // a chunk or a place in the queues came free
  size_t uiQueued_ = 0;               // batches handed over and not yet done
  bool bStop_ = false;
  std::atomic<bool> bBroken_{false};
  std::vector<std::unique_ptr<Worker>> workers_;
};

// Hashing is shared out only for a pass of two chunks at least, whose
// hashing can overlap the reading: starting threads costs more than a
// shorter one takes, and the sums of small items taken one at a time stay
// on the caller's thread.
constexpr uint64_t kShareFrom = 2 * ChunkReader::kChunk;
// Workers at most: the reader feeds them all on its one thread.
constexpr unsigned kMaxWorkers = 8;

// One item's data being summed: [ulFrom, ulTo) of the image. Its SHA-256
// context exists only while the pass is inside it: a table of the most
// items would otherwise hold one each, 7 MB.
struct Target {
  size_t uiItem = 0;
  uint64_t ulFrom = 0, ulTo = 0;
  uint_32 crc = 0;
  bool bOneByte = false;
  uint8_t uiByte = 0;
  // Where the pass entered it, and the CRC of all it had fed before.
  uint64_t ulEntered = 0;
  uint_32 crcBefore = 0;
  bool bFailed = false;
  int err = 0;
  std::unique_ptr<sha256_ctx> ctx;
  unsigned worker = 0;  // which of a HashCrew's feeds ctx
};

// Feeds the bytes of an image, in file order, to the targets that cover
// them (sorted by their start) and to one running CRC of all it is fed. A
// target's CRC follows from that running CRC where the target starts and
// where it ends (the CRC is linear), so a piece is summed once however many
// targets hold it, and a target costs the same at any length: any number of
// overlapping targets cost the pass a heap of their ends, not a step each
// per piece. Only SHA-256 is fed to each target that holds a piece. A
// target summed whole leaves its SHA-256 in sums[its item].
class Summer {
 public:
  Summer(std::vector<Target>& targets, bool bSha256, std::vector<ItemChecksum>& sums)
      : t_(targets), bSha_(bSha256), sums_(sums) {}

  // Every byte fed also goes to whole, for the file's own SHA-256.
  void SumWhole(sha256_ctx* whole) { whole_ = whole; }

  // Hands the SHA-256 work of a pass over ulBytes to a crew of threads,
  // one per usable processor and stream at most, when worth it: a thread
  // pinned to one processor hashes on its own, as does a short pass. Before
  // the first Feed.
  void ShareHashing(uint64_t ulBytes) {
    const size_t uiStreams = (bSha_ ? t_.size() : 0) + (whole_ ? 1 : 0);
    const unsigned uiCpus = usable_cpu_count();
    if (uiCpus < 2 || uiStreams == 0 || ulBytes < kShareFrom) return;
    std::unique_ptr<HashCrew> crew(new HashCrew);
    if (crew->Start(unsigned(std::min<size_t>({uiCpus, kMaxWorkers, uiStreams})))) crew_ = std::move(crew);
  }
  HashCrew* Crew() const { return crew_.get(); }
  // Every SHA-256 step handed over is done: the digests are in place.
  void Drain() {
    if (crew_) crew_->Drain();
  }

  // n bytes at pos: p, or zeros when p is nullptr.
  void Feed(uint64_t pos, const uint8_t* p, uint64_t n) {
    while (n > 0) {
      Activate(pos);
      uint64_t stop = pos + n;
      if (next_ < t_.size()) stop = std::min(stop, t_[next_].ulFrom);
      if (!ends_.empty()) stop = std::min(stop, ends_.front().first);
      const uint64_t m = stop - pos;
      if (crew_) {
        crc_ = p ? Crc32Update(crc_, p, m) : Crc32ShiftZeros(crc_, m);
        const HashCrew::Op op{p ? HashCrew::Op::kData : HashCrew::Op::kZeros, nullptr, p, m, nullptr};
        if (bSha_)
          for (size_t a : active_) Hand(t_[a].worker, op, t_[a].ctx.get());
        if (whole_) Hand(0, op, whole_);
      } else if (!p) {
        crc_ = Crc32ShiftZeros(crc_, m);
        if (bSha_)
          for (size_t a : active_) ShaZeros(*t_[a].ctx, m);
        if (whole_) ShaZeros(*whole_, m);
      } else {
        crc_ = Crc32Update(crc_, p, m);
        if (bSha_)
          for (size_t a : active_) sha256_update(t_[a].ctx.get(), size_t(m), p);
        if (whole_) sha256_update(whole_, size_t(m), p);
      }
      FollowRun(pos, p, m);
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
    for (const auto& end : ends_) resume = Failed(end.second, err, resume);
    ends_.clear();
    active_.clear();
    if (resume == pos) return pos;
    while (next_ < t_.size() && t_[next_].ulFrom < resume) resume = Failed(next_++, err, resume);
    return resume;
  }

  // Every target not yet summed whole fails: a walk that ends at pos.
  void FailFrom(uint64_t pos, int err) {
    for (Target& t : t_)
      if (t.ulTo > pos && !t.bFailed) {
        t.bFailed = true;
        t.err = err;
        Drop(t);
      }
    ends_.clear();
    active_.clear();
    next_ = t_.size();
    bImageCrc_ = false;
  }

  // Skips the targets that end before pos, for a walk that starts there.
  void SkipTo(uint64_t pos) {
    Activate(pos);
    Retire(pos);
  }

  // The CRC of all that was fed: of the image, for a walk of it from its start.
  uint_32 ImageCrc() const { return crc_; }
  bool ImageCrcKnown() const { return bImageCrc_; }

 private:
  using End = std::pair<uint64_t, size_t>;  // a target's end and its index, for a heap of the nearest
  static bool Later(const End& x, const End& y) { return x > y; }

  void Activate(uint64_t pos) {
    while (next_ < t_.size() && t_[next_].ulFrom <= pos) {
      const size_t k = next_++;
      if (t_[k].ulTo > pos && !t_[k].bFailed) {
        t_[k].ulEntered = pos;
        t_[k].crcBefore = crc_;
        ends_.emplace_back(t_[k].ulTo, k);
        std::push_heap(ends_.begin(), ends_.end(), Later);
        if (bSha_) {
          active_.push_back(k);
          t_[k].ctx.reset(new sha256_ctx);
          sha256_init(t_[k].ctx.get());
          if (crew_) t_[k].worker = NextWorker();
        }
      }
    }
  }
  void Retire(uint64_t pos) {
    bool bRetired = false;
    while (!ends_.empty() && ends_.front().first <= pos) {
      Target& t = t_[ends_.front().second];
      std::pop_heap(ends_.begin(), ends_.end(), Later);
      ends_.pop_back();
      // crc_ = crcBefore * x^(8 * length) + the target's own CRC.
      t.crc = crc_ ^ Crc32ShiftZeros(t.crcBefore, t.ulTo - t.ulEntered);
      t.bOneByte = bRun_ && ulRunFrom_ <= t.ulEntered;
      t.uiByte = runByte_;
      if (bSha_) {
        Sha256Digest& out = sums_[t.uiItem].sha256;
        if (crew_) {
          crew_->Add(t.worker, HashCrew::Op{HashCrew::Op::kDigest, t.ctx.release(), nullptr, 0, out.data()});
        } else {
          sha256_digest(t.ctx.get(), out.size(), out.data());
          t.ctx.reset();
        }
        bRetired = true;
      }
    }
    // Kept in the order they came, as their contexts were made: fed in
    // another order, thousands of them cost several times as much.
    if (bRetired)
      active_.erase(std::remove_if(active_.begin(), active_.end(), [&](size_t a) { return !t_[a].ctx; }),
                    active_.end());
  }
  uint64_t Failed(size_t k, int err, uint64_t resume) {
    t_[k].bFailed = true;
    t_[k].err = err;
    Drop(t_[k]);
    return std::max(resume, t_[k].ulTo);
  }
  // The run of one byte value that ends where the pass is, after m bytes
  // at pos (p, or zeros): a target inside it is that byte over and over. A
  // piece is looked at from its end back to where its last run starts.
  void FollowRun(uint64_t pos, const uint8_t* p, uint64_t m) {
    const uint8_t last = p ? p[m - 1] : 0;
    const uint64_t ulOther = p ? LastOther(p, size_t(m), last) : m;  // m: none
    if (ulOther < m) {
      ulRunFrom_ = pos + ulOther + 1;
    } else if (!bRun_ || runByte_ != last) {
      ulRunFrom_ = pos;
    }
    runByte_ = last;
    bRun_ = true;
  }
  // The index of the last of n bytes at p that is not v, or n when all are.
  static size_t LastOther(const uint8_t* p, size_t n, uint8_t v) {
    uint64_t word;
    memset(&word, v, sizeof word);
    size_t i = n;
    for (; i >= sizeof word; i -= sizeof word) {
      uint64_t got;
      memcpy(&got, p + i - sizeof word, sizeof got);
      if (got != word) break;
    }
    while (i > 0)
      if (p[--i] != v) return i;
    return n;
  }
  void Hand(unsigned worker, HashCrew::Op op, sha256_ctx* ctx) {
    op.ctx = ctx;
    crew_->Add(worker, op);
  }
  // A context no longer fed: freed, by its worker once it is done with it.
  void Drop(Target& t) {
    if (crew_ && t.ctx)
      crew_->Add(t.worker, HashCrew::Op{HashCrew::Op::kDrop, t.ctx.release(), nullptr, 0, nullptr});
    t.ctx.reset();
  }
  // The workers in turn, the whole file's apart when there is another.
  unsigned NextWorker() {
    const unsigned first = whole_ && crew_->Workers() > 1 ? 1 : 0;
    if (uiNext_ < first || uiNext_ >= crew_->Workers()) uiNext_ = first;
    return uiNext_++;
  }

  std::vector<Target>& t_;
  bool bSha_;
  std::vector<ItemChecksum>& sums_;
  sha256_ctx* whole_ = nullptr;
  size_t next_ = 0;
  std::vector<End> ends_;      // the targets the pass is inside, nearest end first (a heap)
  std::vector<size_t> active_;  // the same, for SHA-256 alone
  uint_32 crc_ = 0;
  bool bImageCrc_ = true;
  unsigned uiNext_ = 0;
  // The run of one byte value that ends where the pass is (when bRun_); no
  // target spans a stretch the pass skipped, so a run may.
  bool bRun_ = false;
  uint64_t ulRunFrom_ = 0;
  uint8_t runByte_ = 0;
  // Declared last, so that its workers, which feed the targets' contexts
  // and the caller's, are done before anything goes.
  std::unique_ptr<HashCrew> crew_;
};

// WalkExtents for a summer whose hashing is shared out: each chunk is read
// into one of the crew's, which the workers hash from while the next is
// read. The reads, and where and how a walk ends, are WalkExtents' own.
WalkEnd WalkShared(int fd, uint64_t ulFrom, uint64_t ulLength, HashCrew& crew, const ExtentSinks& sinks,
                   uint64_t& ulHanded) {
  ulHanded = 0;
  const uint64_t ulTo = ulLength > UINT64_MAX - ulFrom ? UINT64_MAX : ulFrom + ulLength;
  ExtentWalker walker(fd, ulFrom, ulTo);
  FileExtent extent;
  while (walker.Next(extent)) {
    if (extent.bHole) {
      const bool bGo = sinks.hole(extent.ulLength);
      crew.EndChunk();
      if (!bGo) return WalkEnd::kStopped;
      ulHanded += extent.ulLength;
      if (sinks.progress) sinks.progress->Add(extent.ulLength);
      continue;
    }
    for (uint64_t done = 0; done < extent.ulLength;) {
      uint8_t* buf = crew.Acquire();
      const size_t want = size_t(std::min<uint64_t>(ChunkReader::kChunk, extent.ulLength - done));
      const ssize_t got = ReadOnceAt(fd, buf, want, extent.ulOffset + done);
      if (got <= 0) {
        const int err = got < 0 ? errno : 0;
        crew.EndChunk();
        errno = err;
        return got < 0 ? WalkEnd::kReadFailed : WalkEnd::kFileEnded;
      }
      const bool bGo = sinks.data(buf, size_t(got));
      crew.EndChunk();
      if (!bGo) return WalkEnd::kStopped;
      ulHanded += uint64_t(got);
      done += uint64_t(got);
      if (sinks.progress) sinks.progress->Add(uint64_t(got));
    }
  }
  return WalkEnd::kDone;
}

// Walks [ulFrom, ulTo) of fd into the summer (WalkExtents: data read a
// chunk at a time, holes never read). A failed or short read goes to
// summer.Fail, and the walk resumes after the targets that hold it. False
// when a read failed outside every target: the walk ends there, at ulFailAt,
// errno telling why.
bool Walk(int fd, uint64_t ulFrom, uint64_t ulTo, Summer& summer, uint64_t& ulFailAt, Progress* progress = nullptr) {
  while (ulFrom < ulTo) {
    uint64_t pos = ulFrom;
    ExtentSinks sinks;
    sinks.progress = progress;
    sinks.hole = [&](uint64_t n) {
      summer.Feed(pos, nullptr, n);
      pos += n;
      return true;
    };
    sinks.data = [&](const uint8_t* p, size_t n) {
      summer.Feed(pos, p, n);
      pos += n;
      return true;
    };
    uint64_t ulHanded = 0;
    const WalkEnd end = summer.Crew()
                            ? WalkShared(fd, ulFrom, ulTo - ulFrom, *summer.Crew(), sinks, ulHanded)
                            : WalkExtents(fd, ulFrom, ulTo - ulFrom, WalkMode::kPositioned, sinks, ulHanded);
    if (end == WalkEnd::kDone) return true;
    const int err = end == WalkEnd::kFileEnded ? 0 : errno;
    const uint64_t failAt = ulFrom + ulHanded;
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

// The targets of the items to sum: one per distinct range of data, however
// many items give it (any number of records may point at one content, and
// hashing it for each would cost their number times its size; a parameter
// item's range is inside its container, so it differs from its container's
// item's), only where it lies in the image; with vecOnly, only its items.
// They come sorted by their start. An item whose range equals an earlier
// one's is a copy of it (vecCopyOf). Empty data is done at once.
std::vector<Target> MakeTargets(const std::vector<QVIMAGE_ITEM>& vecItems, const std::vector<bool>& vecContentInImage,
                                bool bSha256, const std::vector<size_t>& vecOnly, std::vector<ItemChecksum>& vecSums,
                                std::vector<long long>& vecCopyOf) {
  vecSums.assign(vecItems.size(), ItemChecksum());
  vecCopyOf.assign(vecItems.size(), -1);
  std::vector<bool> vecWanted(vecItems.size(), vecOnly.empty());
  for (size_t i : vecOnly)
    if (i < vecWanted.size()) vecWanted[i] = true;
  auto rangeOf = [&](size_t i) {
    const ByteRange range = ItemDataRange(vecItems[i]);
    return std::make_pair(range.ulOffset, range.llSize);
  };
  std::vector<size_t> vecOrder;
  for (size_t i = 0; i < vecItems.size(); ++i)
    if (vecWanted[i] && vecContentInImage[i]) vecOrder.push_back(i);
  std::stable_sort(vecOrder.begin(), vecOrder.end(), [&](size_t x, size_t y) { return rangeOf(x) < rangeOf(y); });
  std::vector<Target> targets;
  for (size_t k = 0; k < vecOrder.size(); ++k) {
    const size_t i = vecOrder[k];
    if (k > 0 && rangeOf(vecOrder[k - 1]) == rangeOf(i)) {
      const long long llPrev = (long long)vecOrder[k - 1];
      vecCopyOf[i] = vecCopyOf[size_t(llPrev)] >= 0 ? vecCopyOf[size_t(llPrev)] : llPrev;
      continue;
    }
    const ByteRange range = ItemDataRange(vecItems[i]);
    if (range.llSize < 1) {
      vecSums[i].bDone = true;
      vecSums[i].bSha256 = bSha256;
      if (bSha256) {
        sha256_ctx ctx;
        sha256_init(&ctx);
        sha256_digest(&ctx, vecSums[i].sha256.size(), vecSums[i].sha256.data());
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
    targets.push_back(std::move(t));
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
    sum.bSha256 = bSha256;
    sum.uiCrc = t.crc;
    sum.bOneByte = t.bOneByte;
    sum.uiByte = t.uiByte;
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

// Where n bytes at pa and at pb (either nullptr for zeros) first differ; n
// when they do not.
size_t FirstDifference(const uint8_t* pa, const uint8_t* pb, size_t n) {
  if (pa && pb) {
    if (memcmp(pa, pb, n) == 0) return n;
    return size_t(std::mismatch(pa, pa + n, pb).first - pa);
  }
  const uint8_t* p = pa ? pa : pb;
  if (!p || AllZero(p, n)) return n;
  return size_t(std::find_if(p, p + n, [](uint8_t c) { return c != 0; }) - p);
}

// Compares ulLength bytes of fdA at ulA with those of fdB at ulB, front to
// back up to the first that differs, walking both by their data and holes;
// ulEqual counts the bytes before it (all of them when the same).
DataVerdict CompareStretch(int fdA, uint64_t ulA, int fdB, uint64_t ulB, uint64_t ulLength, uint64_t& ulEqual) {
  ulEqual = 0;
  DataCursor ca(fdA, ulA, ulA + ulLength);
  DataCursor cb(fdB, ulB, ulB + ulLength);
  for (;;) {
    const uint8_t *pa = nullptr, *pb = nullptr;
    const int64_t na = ca.Peek(pa);
    if (na < 0) return DataVerdict::kReadFailedA;
    const int64_t nb = cb.Peek(pb);
    if (nb < 0) return DataVerdict::kReadFailedB;
    if (na == 0 || nb == 0) return na == nb ? DataVerdict::kSame : DataVerdict::kDiffers;
    const uint64_t n = uint64_t(std::min(na, nb));
    if (pa || pb) {
      // A chunk read is at most a megabyte: n fits a size_t.
      const size_t uiSame = FirstDifference(pa, pb, size_t(n));
      ulEqual += uiSame;
      if (uiSame < n) return DataVerdict::kDiffers;
    } else {
      ulEqual += n;
    }
    ca.Advance(n);
    cb.Advance(n);
  }
}

}  // namespace

std::vector<ItemChecksum> SumItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                                   const std::vector<bool>& vecContentInImage, bool bSha256,
                                   const std::vector<size_t>& vecOnly) {
  std::vector<ItemChecksum> vecSums;
  std::vector<long long> vecCopyOf;
  std::vector<Target> targets = MakeTargets(vecItems, vecContentInImage, bSha256, vecOnly, vecSums, vecCopyOf);
  Summer summer(targets, bSha256, vecSums);
  uint64_t ulRead = 0, ulReach = 0;  // the bytes of all contents, those met more than once counted once
  for (const Target& t : targets) {
    ulRead += t.ulTo - std::max(t.ulFrom, std::min(ulReach, t.ulTo));
    ulReach = std::max(ulReach, t.ulTo);
  }
  summer.ShareHashing(ulRead);
  // Only the contents are read: each run of contents that meet, in turn.
  for (size_t k = 0; k < targets.size();) {
    const uint64_t ulFrom = targets[k].ulFrom;
    uint64_t ulTo = targets[k].ulTo;
    for (++k; k < targets.size() && targets[k].ulFrom <= ulTo; ++k) ulTo = std::max(ulTo, targets[k].ulTo);
    summer.SkipTo(ulFrom);
    uint64_t ulFailAt = 0;
    if (!Walk(image.Fd(), ulFrom, ulTo, summer, ulFailAt)) summer.FailFrom(ulFailAt, errno);
  }
  summer.Drain();
  Finish(targets, bSha256, vecCopyOf, vecSums);
  return vecSums;
}

bool SumImageAndItems(const ImageFile& image, const std::vector<QVIMAGE_ITEM>& vecItems,
                      const std::vector<bool>& vecContentInImage, bool bSha256, bool bImageSha256,
                      ImagePass& pass, Progress* progress) {
  const int64_t llEnd = image.Size() - int64_t(kTrailerSize);
  if (llEnd < 0) return false;
  std::vector<long long> vecCopyOf;
  std::vector<Target> targets =
      MakeTargets(vecItems, vecContentInImage, bSha256, {}, pass.vecSums, vecCopyOf);
  for (const ItemChecksum& sum : pass.vecSums)
    if (sum.bReadFailed) return false;
  for (const Target& t : targets)
    if (t.ulTo > uint64_t(llEnd)) return false;
  sha256_ctx whole;  // before the summer, whose workers may feed it until it goes
  sha256_init(&whole);
  Summer summer(targets, bSha256, pass.vecSums);
  if (bImageSha256) summer.SumWhole(&whole);
  summer.ShareHashing(uint64_t(llEnd));
  uint64_t ulFailAt = 0;
  if (!Walk(image.Fd(), 0, uint64_t(llEnd), summer, ulFailAt, progress)) {
    // Outside every content: the image's own read failed, unless contents
    // failed before (a file cut short), whose items then say it, with those
    // not yet read.
    if (std::none_of(targets.begin(), targets.end(), [](const Target& t) { return t.bFailed; })) return false;
    summer.FailFrom(ulFailAt, errno);
  }
  summer.Drain();
  Finish(targets, bSha256, vecCopyOf, pass.vecSums);
  pass.bImageCrc = summer.ImageCrcKnown();
  pass.uiImageCrc = summer.ImageCrc();
  // The trailer the CRC is held against is the one the file's SHA-256 takes.
  if (pass.bImageCrc) {
    std::string strTrailer;
    pass.bTrailer = image.ReadRange(uint64_t(llEnd), pass.trailer.size(), strTrailer);
    if (pass.bTrailer) memcpy(pass.trailer.data(), strTrailer.data(), pass.trailer.size());
    if (pass.bTrailer && bImageSha256) {
      sha256_update(&whole, pass.trailer.size(), pass.trailer.data());
      sha256_digest(&whole, pass.imageSha256.size(), pass.imageSha256.data());
      pass.bImageSha256 = true;
    }
  }
  return true;
}

bool Sha256OfFile(int fd, uint64_t ulSize, Sha256Digest& digest) {
  std::vector<Target> none;
  std::vector<ItemChecksum> sums;
  Summer summer(none, false, sums);
  sha256_ctx whole;
  sha256_init(&whole);
  summer.SumWhole(&whole);
  uint64_t ulFailAt = 0;
  if (!Walk(fd, 0, ulSize, summer, ulFailAt)) return false;
  sha256_digest(&whole, digest.size(), digest.data());
  return true;
}

DataVerdict DataComparer::Compare(uint64_t ulA, uint64_t ulB, uint64_t ulLength) {
  if (ulLength == 0) return DataVerdict::kSame;
  Distance& distance = mapByDistance_[int64_t(ulB) - int64_t(ulA)];
  const uint64_t ulEnd = ulA + ulLength;
  const auto differs = distance.setDiffers.lower_bound(ulA);
  if (differs != distance.setDiffers.end() && *differs < ulEnd) return DataVerdict::kDiffers;
  // Only the gaps between the stretches found equal are read, in order.
  for (uint64_t pos = ulA; pos < ulEnd;) {
    auto next = distance.mapSame.upper_bound(pos);
    if (next != distance.mapSame.begin()) {
      const auto covering = std::prev(next);
      if (covering->second > pos) {
        pos = covering->second;
        continue;
      }
    }
    const uint64_t ulGapEnd = next == distance.mapSame.end() ? ulEnd : std::min(ulEnd, next->first);
    uint64_t ulEqual = 0;
    const DataVerdict verdict = CompareStretch(fdA_, pos, fdB_, ulB + (pos - ulA), ulGapEnd - pos, ulEqual);
    const int err = errno;
    AddSame(distance, pos, pos + ulEqual);
    if (verdict == DataVerdict::kDiffers) distance.setDiffers.insert(pos + ulEqual);
    errno = err;
    if (verdict != DataVerdict::kSame) return verdict;
    pos = ulGapEnd;
  }
  return DataVerdict::kSame;
}

void DataComparer::AddSame(Distance& distance, uint64_t ulFrom, uint64_t ulTo) {
  if (ulFrom >= ulTo) return;
  std::map<uint64_t, uint64_t>& same = distance.mapSame;
  // Merged with every stretch it meets or touches, so that they stay apart.
  auto it = same.upper_bound(ulFrom);
  if (it != same.begin() && std::prev(it)->second >= ulFrom) --it;
  while (it != same.end() && it->first <= ulTo) {
    ulFrom = std::min(ulFrom, it->first);
    ulTo = std::max(ulTo, it->second);
    it = same.erase(it);
  }
  same.emplace(ulFrom, ulTo);
}

}  // namespace zarvok
