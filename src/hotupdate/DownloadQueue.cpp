/*
 * Runs a list of file downloads through one HTTP request group, polled from the caller's frame
 * loop. Add sends a record at once while fewer than twice the limit are held, else parks it in
 * waiting_. Pump collects finished requests, hands good bodies to the callback, schedules retries
 * and refills from waiting_. A transfer between attempts keeps its place in active_, so list order
 * survives back-off. Once a file runs out of attempts, failed_ stays set and later Adds are
 * dropped.
 */
#include "hotupdate/DownloadQueue.h"

#include <algorithm>
#include <filesystem>
#include <limits>
#include <utility>

#include "engine/base/Format.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/base/AsciiText.h"
#include "engine/frame/Time.h"
#include "hotupdate/UpdateRequests.h"
#include "util/Util.h"

namespace GameHost::hotupdate {

namespace {
// A file of exactly 262144 bytes already gets a key; one byte less gives an empty key.
constexpr int64_t kResumeMinBytes = 256 * 1024;
// The packer keeps content names short enough for these keys (engine::kMaxContentNameBytes).
static_assert(32 + 1 + std::numeric_limits<int64_t>::digits10 + 1 <= engine::kMaxResumeKeyBytes);

std::string LowerCase(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return std::tolower(c); });
  return out;
}
}  // namespace

std::string ResumeKeyFor(const DownloadRecord& r) {
  if (r.size < kResumeMinBytes) return {};
  // The digest is trimmed but keeps its letter case, so the same digest listed in another case
  // makes another key.
  return std::string(engine::AsciiTrim(r.md5)) + "-" + std::to_string(r.size);
}

std::string PartialPathFor(const DownloadRecord& r) {
  return r.localfile + "." + ResumeKeyFor(r) + engine::kResumableSuffix;
}

DownloadQueue::Options DownloadQueue::FromSettings(int limit, bool checkSha256, std::string within) {
  // The two delays are set in milliseconds and kept in seconds: 1500 becomes 1.5.
  return {.limit = limit,
          .attempts = static_cast<int>(engine::Settings::GetInt("hotupdate.fileAttempts")),
          .retryDelay = static_cast<double>(engine::Settings::GetInt("hotupdate.retryDelayMs")) / 1000.0,
          .maxRetryDelay = static_cast<double>(engine::Settings::GetInt("hotupdate.retryDelayMaxMs")) / 1000.0,
          .checkSha256 = checkSha256,
          .within = std::move(within),
          .takenPerPump = kTakenPerPump};
}

DownloadQueue::DownloadQueue(Options options, Verified verified)
    : options_(std::move(options)), verified_(std::move(verified)), group_(engine::MakeRequestGroup(options_.limit)) {}

DownloadQueue::~DownloadQueue() { Abort(); }

void DownloadQueue::Add(DownloadRecord record) {
  if (failed_) return;
  if (active_.size() >= SentLimit()) {
    waiting_.push_back(std::move(record));
    return;
  }
  Transfer& t = active_.emplace_back();
  t.record = std::move(record);
  t.delay = options_.retryDelay;
  StartAttempt(t);
}

void DownloadQueue::StartAttempt(Transfer& t) {
  ++t.attempt;
  const DownloadRecord& r = t.record;
  // An entry listed without a SHA-256 is checked by MD5 and size alone, even with the option on.
  const bool sha = options_.checkSha256 && !r.sha256.empty();
  t.request = engine::WebRequest::Download(
      r.url, r.localfile,
      {.sha256 = sha, .expectedMd5 = std::string(engine::AsciiTrim(r.md5)),
       .expectedSha256 = sha ? LowerCase(engine::AsciiTrim(r.sha256)) : std::string(), .resumeKey = ResumeKeyFor(r),
       .within = options_.within, .expectedSize = r.size});
  // The flag is true only for retries, whose failed attempt still holds its slot in the group.
  t.request->SetGroup(group_, t.attempt > 1);
  SendUpdateRequest(t.request);
}

bool DownloadQueue::Retry(Transfer& t, const std::string& error) {
  if (error.starts_with("MD5 mismatch"))
    Util::LogWarning(std::filesystem::path(t.record.localfile).parent_path().string() + " Md5值不对");
  engine::Log::Warning(engine::Format("download {0} failed (attempt {1} of {2}): {3}", t.record.url, t.attempt,
                                      options_.attempts, error));
  if (t.attempt >= options_.attempts) return false;
  // The first wait is retryDelay as given; the cap applies only to the doubled ones. With a delay
  // of 1 and a cap of 5 the waits are 1, 2, 4, 5, 5 seconds.
  t.retryAt = engine::Time::time() + t.delay - 1e-9;  // the same tolerance as a timed wait
  t.delay = std::min(t.delay * 2, options_.maxRetryDelay);
  return true;
}

// Finished files leave the list in one pass that keeps the others in order (erasing
// each one moved every later record: quadratic in the files that ended in a frame).
void DownloadQueue::Pump() {
  size_t kept = 0;
  int taken = 0;
  for (size_t i = 0; i < active_.size(); ++i) {
    Transfer& t = active_[i];
    bool finished = false;
    if (!t.request) {
      if (engine::Time::time() >= t.retryAt) StartAttempt(t);
    } else if (taken < options_.takenPerPump && t.request->isDone()) {
      ++taken;
      // Emptying t.request marks the transfer as between attempts, while the local pointer keeps
      // the request alive for its digests and error text.
      const std::shared_ptr<engine::WebRequest> request = std::exchange(t.request, nullptr);
      if (request->result() == engine::WebResult::Success) {
        finished = true;
        // The record passed here lies inside active_, so the callback must not call Add or Abort
        // on this queue.
        verified_(t.record, request->md5(), request->sha256());
      } else if (!Retry(t, request->error())) {
        // Abort clears active_, so t dangles afterwards and the loop must not go on; hence the
        // return.
        failed_ = true;
        error_ = request->error();
        Abort();  // every record, the moved-from ones too
        return;
      }
    }
    if (finished) continue;
    // Survivors close up over finished slots: if the second of three finishes, the third moves to
    // index 1 and kept ends at 2. The test avoids moving an element onto itself.
    if (kept != i) active_[kept] = std::move(t);
    ++kept;
  }
  active_.erase(active_.begin() + static_cast<std::ptrdiff_t>(kept), active_.end());
  // There is room below SentLimit here, so Add sends the record instead of queueing it again at
  // the back.
  while (!failed_ && active_.size() < SentLimit() && !waiting_.empty()) {
    DownloadRecord next = std::move(waiting_.front());
    waiting_.pop_front();
    Add(std::move(next));
  }
}

void DownloadQueue::Abort() {
  for (Transfer& t : active_)
    if (t.request) t.request->Abort();
  active_.clear();
  waiting_.clear();
  group_ = engine::MakeRequestGroup(options_.limit);  // failed attempts kept their slots in the old one
}

std::vector<DownloadRecord> DownloadQueue::InFlight() const {
  std::vector<DownloadRecord> records;
  // Position decides, not request state: with a limit of 10 and 14 held, the first 10 count as in
  // flight and the other 4 lead Waiting's list.
  const size_t n = std::min(active_.size(), static_cast<size_t>(options_.limit));
  for (size_t i = 0; i < n; ++i) records.push_back(active_[i].record);
  return records;
}

std::vector<DownloadRecord> DownloadQueue::Waiting() const {
  std::vector<DownloadRecord> records;
  for (size_t i = static_cast<size_t>(options_.limit); i < active_.size(); ++i) records.push_back(active_[i].record);
  records.insert(records.end(), waiting_.begin(), waiting_.end());
  return records;
}

}  // namespace GameHost::hotupdate
