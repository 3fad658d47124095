#include "profiler/ProfileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "engine/frame/Time.h"
#include "engine/platform/CrashReporter.h"
#include "engine/profiling/Statistics.h"

namespace Profiling {

namespace {

using engine::profiling::Category;
using engine::profiling::Statistics;

std::atomic<ProfileWriter*> g_open{nullptr};

void AppendNumber(std::string& out, double value) {
  char buf[32];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, ec == std::errc() ? end : buf);
}

void AppendInt(std::string& out, int64_t value) {
  char buf[24];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value);
  out.append(buf, ec == std::errc() ? end : buf);
}

}  // namespace

ProfileWriter::ProfileWriter(const std::string& path) : path_(path) {
  fd_ = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0644);
  if (fd_ < 0) throw std::runtime_error("cannot open profile file " + path + ": " + std::strerror(errno));
  struct stat st {};
  if (fstat(fd_, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd_);
    fd_ = -1;
    throw std::runtime_error("profile file " + path + " is not a regular file");
  }
  fcntl(fd_, F_SETFL, fcntl(fd_, F_GETFL) & ~O_NONBLOCK);
  Statistics::SetRecordAll(true);
  thread_ = std::thread([this] { Run(); });
  g_open = this;
  engine::CrashReporter::SetCrashFlush(&ProfileWriter::FlushOnCrash);
}

ProfileWriter::~ProfileWriter() { Close(); }

std::string ProfileWriter::FrameLine(uint64_t frame, std::chrono::steady_clock::duration work) {
  std::string line;
  line.reserve(4096);
  line += "{\"frame\":";
  AppendInt(line, static_cast<int64_t>(frame));
  line += ",\"time\":";
  AppendNumber(line, engine::Time::unscaledTime());
  line += ",\"workMs\":";
  AppendNumber(line, std::chrono::duration<double, std::milli>(work).count());
  const auto& all = Statistics::All();
  for (Category category : {Category::Memory, Category::Render, Category::Scripts}) {
    line += ",\"";
    line += engine::profiling::CategoryName(category);
    line += "\":{";
    bool first = true;
    for (size_t id = 0; id < all.size(); ++id) {
      const auto& entry = all[id];
      if (entry.category != category) continue;
      if (!first) line += ',';
      first = false;
      line += nlohmann::json(entry.name).dump();
      line += ':';
      int64_t value = Statistics::LastValue(static_cast<engine::profiling::StatId>(id));
      if (entry.scale == 1)
        AppendInt(line, value);
      else
        AppendNumber(line, static_cast<double>(value) / entry.scale);
    }
    line += '}';
  }
  line += "}\n";
  return line;
}

void ProfileWriter::WriteFrame(std::chrono::steady_clock::duration work) {
  std::string line = FrameLine(++frames_, work);
  std::unique_lock lock(mutex_);
  space_.wait(lock, [this] { return pending_.size() < kMaxPendingLines || failed_; });
  if (failed_ || closing_) return;
  pending_.push_back(std::move(line));
  if (pending_.size() == 1) wake_.notify_one();
}

bool ProfileWriter::WriteAll(const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = write(fd_, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

void ProfileWriter::Run() {
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait(lock, [this] { return !pending_.empty() || closing_; });
    if (pending_.empty() && closing_) return;
    // Lines leave the queue only once written, so a crash flush sees every unwritten one.
    std::string batch;
    size_t taken = 0;
    for (; taken < pending_.size() && batch.size() < (1 << 20); ++taken) batch += pending_[taken];
    lock.unlock();
    bool ok = WriteAll(batch);
    lock.lock();
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(taken));
    if (!ok && !failed_) {
      failed_ = true;
      std::fprintf(stderr, "gamehost: cannot write profile file %s: %s\n", path_.c_str(), std::strerror(errno));
      pending_.clear();
    }
    space_.notify_all();
  }
}

// Inside a crash: the writer thread may be mid-write, so take the lines only when the
// lock is free at once; written twice is better than lost for a last line.
void ProfileWriter::FlushOnCrash() {
  ProfileWriter* w = g_open.load();
  if (!w || w->fd_ < 0) return;
  if (!w->mutex_.try_lock()) return;
  for (const std::string& line : w->pending_) w->WriteAll(line);
  w->pending_.clear();
  fsync(w->fd_);
  w->mutex_.unlock();
}

bool ProfileWriter::Close() {
  if (fd_ < 0) return !failed_;
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  wake_.notify_one();
  if (thread_.joinable()) thread_.join();
  ProfileWriter* self = this;
  if (g_open.compare_exchange_strong(self, nullptr)) engine::CrashReporter::SetCrashFlush(nullptr);
  Statistics::SetRecordAll(false);
  bool ok = !failed_;
  if (close(fd_) != 0) ok = false;
  fd_ = -1;
  return ok;
}

}  // namespace Profiling
