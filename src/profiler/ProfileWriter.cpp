#include "profiler/ProfileWriter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <ctime>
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

void ProfileWriter::AppendFrameLine(std::string& line, uint64_t frame, std::chrono::steady_clock::duration work) {
  line += "{\"frame\":";
  AppendInt(line, static_cast<int64_t>(frame));
  line += ",\"time\":";
  AppendNumber(line, engine::Time::unscaledTime());
  line += ",\"workMs\":";
  AppendNumber(line, std::chrono::duration<double, std::milli>(work).count());
  const auto& all = Statistics::All();
  while (keys_.size() < all.size()) keys_.push_back(nlohmann::json(all[keys_.size()].name).dump() + ":");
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
      line += keys_[id];
      int64_t value = Statistics::LastValue(static_cast<engine::profiling::StatId>(id));
      if (entry.scale == 1)
        AppendInt(line, value);
      else
        AppendNumber(line, static_cast<double>(value) / entry.scale);
    }
    line += '}';
  }
  line += "}\n";
}

void ProfileWriter::WriteFrame(std::chrono::steady_clock::duration work) {
  std::string line;
  {
    std::lock_guard lock(mutex_);
    if (!spare_.empty()) {
      line = std::move(spare_.back());
      spare_.pop_back();
    }
  }
  line.clear();
  AppendFrameLine(line, ++frames_, work);
  std::unique_lock lock(mutex_);
  space_.wait(lock, [this] { return pending_.size() < kMaxPendingLines || failed_; });
  if (failed_ || closing_) return;
  pending_.push_back(std::move(line));
  if (pending_.size() == kWakeLines) wake_.notify_one();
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
    wake_.wait_for(lock, kWakeInterval, [this] { return pending_.size() >= kWakeLines || closing_; });
    if (pending_.empty()) {
      if (closing_) return;
      continue;
    }
    // The lines are moved out under the lock and written without it; a crash flush waits
    // for the batch in hand, then writes the ones still queued.
    std::vector<std::string> batch;
    batch.reserve(pending_.size());
    while (!pending_.empty()) {
      batch.push_back(std::move(pending_.front()));
      pending_.pop_front();
    }
    space_.notify_all();
    writing_ = true;
    lock.unlock();
    std::string text;
    bool ok = true;
    for (std::string& line : batch) {
      text += line;
      if (text.size() >= (1 << 20)) {
        ok = ok && WriteAll(text);
        text.clear();
      }
    }
    ok = ok && WriteAll(text);
    writing_ = false;
    lock.lock();
    for (std::string& line : batch)
      if (spare_.size() < kMaxPendingLines) spare_.push_back(std::move(line));
    if (!ok && !failed_) {
      failed_ = true;
      std::fprintf(stderr, "gamehost: cannot write profile file %s: %s\n", path_.c_str(), std::strerror(errno));
      pending_.clear();
    }
    space_.notify_all();
  }
}

// Inside a crash: within a second, wait until the writer thread has no batch in hand and
// the lock is free, then write the lines still queued. The writer holds the lock only for
// moments (taking a batch out, putting its buffers back); a lock the crashed thread itself
// holds is never free, and then the queued lines are given up after that second.
void ProfileWriter::FlushOnCrash() {
  ProfileWriter* w = g_open.load();
  if (!w || w->fd_ < 0) return;
  const struct timespec pause = {0, 1000000};
  bool locked = false;
  for (int i = 0; i < 1000 && !locked; ++i) {
    if (!w->writing_ && w->mutex_.try_lock()) {
      locked = !w->writing_;  // under the lock no batch can be taken out
      if (!locked) w->mutex_.unlock();
    }
    if (!locked) nanosleep(&pause, nullptr);
  }
  if (!locked) return;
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
