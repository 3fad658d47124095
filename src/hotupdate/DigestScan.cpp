/*
 * Gets digests for the listed files present on disk, from the cache or by hashing on several
 * threads, and compares them with the list. Run does this on the calling thread plus helpers; a
 * DigestScan object calls it on a thread of its own, and Take or Wait hands over the result or
 * rethrows the failure. Workers share an index counter and write to separate slots. The new cache
 * is built from this run's files alone, so entries for files no longer listed drop out.
 */
#include "hotupdate/DigestScan.h"

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <vector>

#include "engine/base/Digest.h"

namespace GameHost::hotupdate {

namespace {

constexpr unsigned kDefaultWorkers = 4;

// Strips the data path as plain text: "/data/" and "/data/ui/a.bin" give "ui/a.bin". A path
// outside it stays whole. Run and RecordVerifiedFile must both build keys here, or they would miss
// each other's entries.
std::string CacheKey(const CompareSettings& settings, const std::string& localPath) {
  const std::string& base = settings.dataPath;
  return localPath.compare(0, base.size(), base) == 0 ? localPath.substr(base.size()) : localPath;
}

struct Pending {
  size_t index;
  std::string localPath;
  FileStamp stamp;
  bool withSha256;
};

}  // namespace

ScanResult DigestScan::Run(const ScanJob& job, const std::atomic<bool>& cancel) {
  const FileList parsed = job.listText.empty() ? FileList() : ReadServerFileList(job.listText);
  // The list text wins over job.list when given. `list` and `files` are references, so `parsed`
  // has to live until the end of the function.
  const FileList& list = job.listText.empty() ? job.list : parsed;
  const auto& files = list.files;
  DigestCache cache = job.useCache ? DigestCache::Load(job.settings.dataPath) : DigestCache();
  DigestCache next;
  ScanResult result;
  std::vector<std::optional<LocalDigest>> local(files.size());
  std::vector<Pending> pending;

  for (size_t i = 0; i < files.size(); ++i) {
    std::string path = LocalPathFor(job.settings, files[i]);
    std::error_code ec;
    // This looks at the link itself while StampOf follows it, so a dangling link counts as
    // existing and raises below, as a folder does.
    auto status = std::filesystem::symlink_status(path, ec);
    if (ec || !std::filesystem::exists(status)) continue;  // absent (or unreachable): to download
    auto stamp = StampOf(path);
    if (!stamp) throw std::runtime_error("listed file " + path + " exists but is not a regular file");
    const bool withSha = job.settings.checkSha256 && !files[i].sha256.empty();
    std::string key = CacheKey(job.settings, path);
    const DigestCache::Entry* hit = cache.Find(key, *stamp);
    // An entry without a SHA-256 does not serve when the list gives one to check, so the file is
    // hashed again.
    if (hit && (!withSha || !hit->sha256.empty())) {
      local[i] = LocalDigest{hit->md5, hit->sha256};
      next.Record(key, *hit, WallClockNs());
      ++result.fromCache;
      continue;
    }
    // The stamp dates from before the hashing, so a file changed later normally no longer matches
    // its entry. The key was built earlier because the path is moved away here.
    pending.push_back({i, std::move(path), *stamp, withSha});
  }

  // Hash the rest on the pool; each worker takes the next file in list order.
  std::atomic<size_t> nextJob{0};
  std::mutex failureMutex;
  std::exception_ptr failure;
  auto work = [&] {
    // fetch_add gives each index to one worker, so the slots in `local` need no lock.
    for (size_t j; (j = nextJob.fetch_add(1)) < pending.size();) {
      if (cancel.load(std::memory_order_relaxed)) return;
      try {
        engine::ContentDigests d = engine::DigestFile(pending[j].localPath, pending[j].withSha256, SIZE_MAX, &cancel);
        local[pending[j].index] = LocalDigest{std::move(d.md5), std::move(d.sha256)};
      } catch (...) {
        // An exception leaving a thread would end the program, so it is caught and the first one
        // kept. Moving the counter to the end lets the other workers finish their file and stop.
        std::lock_guard lock(failureMutex);
        if (!failure) failure = std::current_exception();
        nextJob.store(pending.size());
      }
    }
  };
  unsigned workers = job.workers ? job.workers : kDefaultWorkers;
  workers = static_cast<unsigned>(std::min<size_t>(workers, pending.size()));
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: four workers mean three new threads. With
  // nothing pending the count is 0 and no thread starts.
  for (unsigned w = 1; w < workers; ++w) pool.emplace_back(work);
  if (workers) work();
  for (auto& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  // Must precede the loop below, since a cancelled run can leave slots empty that the loop
  // dereferences.
  if (cancel.load()) throw std::runtime_error("digest scan cancelled");

  const int64_t now = WallClockNs();
  for (const Pending& p : pending) {
    const LocalDigest& d = *local[p.index];
    // Only a file that is current counts as verified.
    const ListedFile& f = files[p.index];
    if (d.md5 != engine::AsciiTrim(f.md5)) continue;
    next.Record(CacheKey(job.settings, p.localPath), {p.stamp, d.md5, d.sha256}, now);
  }
  result.hashed = static_cast<int>(pending.size());
  result.comparison = CompareFileList(list, job.package, job.settings, local, job.known);
  result.skipped = list.skipped;
  // Unchanged when every entry came from the cache and none was dropped: no write.
  const bool cacheChanged = !pending.empty() || next.size() != cache.size();
  // Comparing sizes is enough when nothing was pending: `next` then holds only entries taken from
  // `cache`. With ten cached and one no longer listed, 9 differs from 10 and the file is written.
  if (job.useCache && cacheChanged) {
    try {
      next.Save(job.settings.dataPath);
    } catch (const std::exception& e) {
      // The comparison is still good without a saved cache, so the error is reported beside it and
      // does not fail the scan.
      result.cacheError = e.what();
    }
  }
  return result;
}

DigestScan::DigestScan(ScanJob job) : job_(std::move(job)) {
  // Started in the body, when all members are built. The thread uses `this`, so the object must
  // stay in place while it runs.
  thread_ = std::thread([this] {
    try {
      result_ = Run(job_, cancel_);
    } catch (...) {
      failure_ = std::current_exception();
    }
    // Stored last, and after a failure too, so that a reader using an acquire load also sees
    // result_ or failure_.
    done_.store(true, std::memory_order_release);
  });
}

DigestScan::~DigestScan() {
  // The thread uses this object's members, so it is told to stop and then waited for before they
  // go.
  cancel_.store(true);
  if (thread_.joinable()) thread_.join();
}

ScanResult DigestScan::Take() {
  if (!Done()) throw std::logic_error("digest scan not finished");
  if (thread_.joinable()) thread_.join();
  if (failure_) std::rethrow_exception(failure_);
  // Moves the result out, so it can be taken once.
  return std::move(result_);
}

ScanResult DigestScan::Wait() {
  // Once the thread has ended done_ is set, so Take does not raise its "not finished" error.
  if (thread_.joinable()) thread_.join();
  return Take();
}

void RecordVerifiedFile(DigestCache& cache, const CompareSettings& settings, const DownloadRecord& record,
                        const LocalDigest& digest) {
  // Stamped at this moment, so call it when the file is in its final place and `digest` belongs to
  // that content.
  auto stamp = StampOf(record.localfile);
  std::string key = CacheKey(settings, record.localfile);
  if (!stamp) {
    cache.Forget(key);
    return;
  }
  cache.Record(key, {*stamp, digest.md5, digest.sha256}, WallClockNs());
}

}  // namespace GameHost::hotupdate
