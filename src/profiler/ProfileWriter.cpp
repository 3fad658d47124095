#include "profiler/ProfileWriter.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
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
  heads_.resize(kMaxPendingLines);
  Reserve(Statistics::All().size());
  text_.reserve(kWriteBytes + (1 << 16));
  Statistics::SetRecordAll(true);
  thread_ = std::thread([this] { Run(); });
  g_open = this;
  engine::CrashReporter::SetCrashFlush(&ProfileWriter::FlushOnCrash);
}

ProfileWriter::~ProfileWriter() { Close(); }

// Room for records of `columns` values. A wider record than the ring holds (statistics
// declared since) waits until the writer has emptied the ring: rare, and the only
// allocation after the start.
void ProfileWriter::Reserve(size_t columns) {
  if (columns <= stride_) return;
  const size_t stride = std::max<size_t>(columns + columns / 4, kMinColumns);
  std::unique_lock lock(mutex_);
  space_.wait(lock, [this] { return consumed_.load() == produced_.load() || failed_; });
  // Not cleared: a record's values are written before it is counted in, and the pages
  // are touched as the ring first fills rather than all at the start.
  values_.reset(new int64_t[kMaxPendingLines * stride]);
  stride_ = stride;
}

void ProfileWriter::AddColumns(size_t count) {
  const auto& all = Statistics::All();
  std::lock_guard lock(mutex_);
  for (size_t id = columns_.size(); id < count; ++id)
    columns_.push_back(Column{static_cast<uint8_t>(all[id].category), nlohmann::json(all[id].name).dump() + ":",
                              all[id].scale});
}

void ProfileWriter::WriteFrame(std::chrono::steady_clock::duration work) {
  const size_t columns = Statistics::All().size();
  if (columns > knownColumns_) {
    AddColumns(columns);
    Reserve(columns);
    knownColumns_ = columns;
  }
  const uint64_t produced = produced_.load(std::memory_order_relaxed);  // this thread's own
  if (produced - consumed_.load(std::memory_order_acquire) == kMaxPendingLines) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return produced - consumed_.load() < kMaxPendingLines || failed_; });
  }
  if (failed_ || closing_) return;
  // The slot past the filled part is the game thread's until it is counted in.
  const size_t slot = produced % kMaxPendingLines;
  heads_[slot] = Head{++frames_, engine::Time::unscaledTime(),
                      std::chrono::duration<double, std::milli>(work).count(), static_cast<uint32_t>(columns)};
  Statistics::CopyLastValues(values_.get() + slot * stride_, columns);
  produced_.store(produced + 1, std::memory_order_release);
  if (produced + 1 - consumed_.load(std::memory_order_acquire) == kWakeLines) {
    std::lock_guard lock(mutex_);  // the writer tests its wake condition under it
    wake_.notify_one();
  }
}

void ProfileWriter::TakeColumns() {
  if (writerColumns_.size() == columns_.size()) return;
  writerColumns_.insert(writerColumns_.end(), columns_.begin() + writerColumns_.size(), columns_.end());
  order_.clear();
  for (uint8_t category = 0; category < std::size(categoryEnd_); ++category) {
    for (uint32_t id = 0; id < writerColumns_.size(); ++id)
      if (writerColumns_[id].category == category) order_.push_back(id);
    categoryEnd_[category] = order_.size();
  }
}

bool ProfileWriter::WriteRecords(uint64_t first, size_t count) {
  bool ok = true;
  text_.clear();
  for (size_t i = 0; i < count; ++i) {
    const size_t slot = (first + i) % kMaxPendingLines;
    const Head& head = heads_[slot];
    const int64_t* values = values_.get() + slot * stride_;
    text_ += "{\"frame\":";
    AppendInt(text_, static_cast<int64_t>(head.frame));
    text_ += ",\"time\":";
    AppendNumber(text_, head.time);
    text_ += ",\"workMs\":";
    AppendNumber(text_, head.workMs);
    size_t begin = 0;
    for (uint8_t category = 0; category < std::size(categoryEnd_); ++category) {
      text_ += ",\"";
      text_ += engine::profiling::CategoryName(static_cast<Category>(category));
      text_ += "\":{";
      bool first = true;
      for (size_t k = begin; k < categoryEnd_[category]; ++k) {
        const uint32_t id = order_[k];
        if (id >= head.columns) continue;
        if (!first) text_ += ',';
        first = false;
        const Column& column = writerColumns_[id];
        text_ += column.key;
        if (column.scale == 1)
          AppendInt(text_, values[id]);
        else
          AppendNumber(text_, static_cast<double>(values[id]) / column.scale);
      }
      text_ += '}';
      begin = categoryEnd_[category];
    }
    text_ += "}\n";
    if (text_.size() >= kWriteBytes) {
      ok = ok && WriteAll(text_);
      text_.clear();
    }
  }
  return WriteAll(text_) && ok;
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
  // A background thread: placed on the game thread's core it gives way to the frame, and
  // the scheduler moves it to an idle core (the game thread waiting on a full ring idles its own).
  setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), kWriterNice);
  std::unique_lock lock(mutex_);
  for (;;) {
    wake_.wait_for(lock, kWakeInterval, [this] { return produced_.load() - consumed_.load() >= kWakeLines || closing_; });
    const uint64_t first = consumed_.load(std::memory_order_relaxed);
    const uint64_t end = produced_.load(std::memory_order_acquire);
    if (first == end) {
      if (closing_) return;
      continue;
    }
    // The records stay in the ring, and the game thread off them, until they are written;
    // a crash flush waits for the batch in hand, then writes the ones after it.
    TakeColumns();
    writing_ = true;
    lock.unlock();
    const bool ok = WriteRecords(first, static_cast<size_t>(end - first));
    lock.lock();
    writing_ = false;
    consumed_.store(end, std::memory_order_release);
    if (!ok && !failed_) {
      failed_ = true;  // the game thread adds no more records
      std::fprintf(stderr, "gamehost: cannot write profile file %s: %s\n", path_.c_str(), std::strerror(errno));
    }
    space_.notify_all();
  }
}

// Inside a crash: within a second, wait until the writer thread has no batch in hand and
// the lock is free, then write the records still queued. The writer holds the lock only
// for moments (taking a batch, giving its records back); a lock the crashed thread itself
// holds is never free, and then the queued records are given up after that second.
void ProfileWriter::FlushOnCrash() {
  ProfileWriter* w = g_open.load();
  if (!w || w->fd_ < 0) return;
  const struct timespec pause = {0, 1000000};
  bool locked = false;
  for (int i = 0; i < 1000 && !locked; ++i) {
    if (!w->writing_ && w->mutex_.try_lock()) {
      locked = !w->writing_;  // under the lock no batch can be taken
      if (!locked) w->mutex_.unlock();
    }
    if (!locked) nanosleep(&pause, nullptr);
  }
  if (!locked) return;
  w->TakeColumns();
  const uint64_t first = w->consumed_.load(), end = w->produced_.load();
  w->WriteRecords(first, static_cast<size_t>(end - first));
  w->consumed_.store(end);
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
