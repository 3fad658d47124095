/*
 * Carries one HTTP transfer from its curl handle to a settled outcome. Begin configures the handle
 * and opens the body's file, curl then calls OnHeader and OnBody, and Store puts the bytes in
 * memory or passes them through HandOver to DrainChunks on a body worker. Finish settles memory
 * bodies and failures; a download that arrived whole goes on to Commit, which verifies the digests
 * and renames the file onto the target. The mutex commit_ orders Cancel against both of them,
 * while chunksMutex_ guards the chunk queue. AwaitBody must come before anything that closes,
 * restarts or checks the file.
 */
#include "engine/http/Transfer.h"

#include "engine/http/BodyWorkers.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <unistd.h>

namespace engine::http {

namespace {

// Curl outcomes that mean the server answered with something that is not valid HTTP;
// everything else that is not ours to blame on the body is a connection error.
constexpr CURLcode kProtocolErrors[] = {
    CURLE_UNSUPPORTED_PROTOCOL, CURLE_URL_MALFORMAT, CURLE_WEIRD_SERVER_REPLY, CURLE_HTTP2,
    CURLE_HTTP2_STREAM, CURLE_TOO_MANY_REDIRECTS, CURLE_RANGE_ERROR, CURLE_HTTP3,
};
constexpr CURLcode kDataErrors[] = {
    CURLE_WRITE_ERROR, CURLE_FILESIZE_EXCEEDED, CURLE_BAD_CONTENT_ENCODING, CURLE_OUT_OF_MEMORY,
    CURLE_ABORTED_BY_CALLBACK,
};

// A code in neither table counts as a connection error. That includes CURLE_HTTP_RETURNED_ERROR,
// which is why Finish tests for it separately.
WebResult KindOf(CURLcode code) {
  for (CURLcode c : kProtocolErrors)
    if (c == code) return WebResult::ProtocolError;
  for (CURLcode c : kDataErrors)
    if (c == code) return WebResult::DataProcessingError;
  return WebResult::ConnectionError;
}

std::string Trimmed(std::string_view s) {
  while (!s.empty() && (s.back() == '\r' || s.back() == '\n' || s.back() == ' ')) s.remove_suffix(1);
  return std::string(s);
}

}  // namespace

Transfer::Transfer(std::string url, HttpLimits l) : curlUrl(std::move(url)), limits(l) {}

// A retry that kept its slot passes without taking a second one. The separate load and add cannot
// exceed the limit, because only the I/O thread takes slots and the commit thread can only lower
// the count in between.
bool Transfer::TakeSlot() {
  if (!group || holdsSlot) return true;
  if (group->taken.load(std::memory_order_relaxed) >= group->limit) return false;
  group->taken.fetch_add(1, std::memory_order_relaxed);
  holdsSlot = true;
  return true;
}

// Clearing holdsSlot first makes a second call return false, so one slot is never subtracted from
// the group twice.
bool Transfer::ReleaseSlot() {
  if (!holdsSlot) return false;
  holdsSlot = false;
  group->taken.fetch_sub(1, std::memory_order_relaxed);
  return true;
}

// RemoveTemporary waits for the body workers, whose posted job holds a raw pointer to this object.
Transfer::~Transfer() {
  if (easy_) curl_easy_cleanup(easy_);
  RemoveTemporary();
}

// On failure the handle and any opened file stay in place; the client's call to Drop releases
// them.
bool Transfer::Begin() {
  easy_ = curl_easy_init();
  if (!easy_) {
    Settle(WebResult::ConnectionError, "could not create a transfer");
    return false;
  }
  CURL* e = easy_;
  curl_easy_setopt(e, CURLOPT_URL, curlUrl.c_str());
  curl_easy_setopt(e, CURLOPT_PRIVATE, this);
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, curlError_);
  // Curl must not use signals for its timeouts here, since transfers run on a thread of a
  // multithreaded process.
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https,file");
  // Narrower than the line above: a caller may name a file URL, but a server's redirect cannot
  // lead to one.
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, limits.maxRedirects > 0 ? 1L : 0L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, static_cast<long>(limits.maxRedirects));
  curl_easy_setopt(e, CURLOPT_FAILONERROR, 1L);  // an error status ends the transfer, its page unread
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT, static_cast<long>(limits.connectTimeoutSeconds));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.stallTimeoutSeconds));
  curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, static_cast<long>(limits.stallBytesPerSecond));
  if (limits.timeoutSeconds > 0) curl_easy_setopt(e, CURLOPT_TIMEOUT, static_cast<long>(limits.timeoutSeconds));
  // Lets curl refuse a body by its declared length; Store applies the same limit to the bytes that
  // really arrive, for answers that declare none.
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE,
                   static_cast<curl_off_t>(toFile ? limits.maxFileBytes : limits.maxBodyBytes));
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(e, CURLOPT_PIPEWAIT, 1L);  // wait for a connection that can multiplex
  curl_easy_setopt(e, CURLOPT_BUFFERSIZE, 128L * 1024);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, &Transfer::OnBody);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, this);
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, this);
  if (toFile && !(resumeKey.empty() ? OpenTemporary() : OpenResumable())) return false;
  // Must follow OpenResumable, which sets resumedFrom_. With 1000 bytes kept, the server is asked
  // to continue at offset 1000.
  if (resumedFrom_ > 0) curl_easy_setopt(e, CURLOPT_RESUME_FROM_LARGE, static_cast<curl_off_t>(resumedFrom_));
  return true;
}

size_t Transfer::OnHeader(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  std::string_view line(data, size * count);
  t->headerBytes_ += line.size();
  // The count is not reset between responses, so a redirect chain shares one allowance. Returning
  // 0 makes curl stop with a write error; failure_ and failureKind_ preserve the real reason for
  // Finish.
  if (t->headerBytes_ > static_cast<uint64_t>(t->limits.maxHeaderBytes)) {
    t->failure_ = "the response headers exceed " + std::to_string(t->limits.maxHeaderBytes) + " bytes";
    t->failureKind_ = WebResult::ProtocolError;
    return 0;
  }
  if (line.starts_with("HTTP/")) t->statusLine_ = Trimmed(line);  // the last response's status
  return size * count;
}

// Runs on the I/O thread inside curl. Returning fewer bytes than were offered aborts the transfer,
// which is how a cancel or a failed Store ends it.
size_t Transfer::OnBody(char* data, size_t size, size_t count, void* self) {
  auto* t = static_cast<Transfer*>(self);
  const size_t n = size * count;
  if (t->cancelled()) return 0;
  if (!t->bodyStarted_) {
    t->bodyStarted_ = true;
    long status = 0;
    curl_easy_getinfo(t->easy_, CURLINFO_RESPONSE_CODE, &status);
    // A continued body needs a partial answer; a whole one replaces what was kept.
    if (t->resumedFrom_ > 0 && status != 206 && !t->RestartBody()) return 0;
  }
  if (t->total.load(std::memory_order_relaxed) == 0) {
    curl_off_t length = -1;
    if (curl_easy_getinfo(t->easy_, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
      // A partial answer declares only the remaining length: 1000 bytes kept and 500 declared give
      // a total of 1500. RestartBody has to run before this, as it zeroes resumedFrom_ when the
      // whole body is sent again.
      t->total.store(static_cast<uint64_t>(length) + t->resumedFrom_, std::memory_order_relaxed);
      // Memory is reserved only for a declared length within the limit, so a huge header value
      // cannot cause a huge allocation.
      if (!t->toFile && length <= t->limits.maxBodyBytes) t->body.reserve(static_cast<size_t>(length));
    }
  }
  return t->Store(data, n) ? n : 0;
}

bool Transfer::Store(const char* data, size_t n) {
  // The count includes resumed bytes, so the limits apply to the whole file. With 1000 received
  // and an expected size of 1200, a chunk of 300 makes 1300 and is refused before any of it is
  // stored.
  const uint64_t after = received.load(std::memory_order_relaxed) + n;
  if (expectedSize >= 0 && after > static_cast<uint64_t>(expectedSize)) {
    failure_ = "the body exceeds its expected size of " + std::to_string(expectedSize) + " bytes";
    return false;
  }
  const int64_t limit = toFile ? limits.maxFileBytes : limits.maxBodyBytes;
  if (after > static_cast<uint64_t>(limit)) {
    failure_ = std::string(toFile ? "the body exceeds the file limit of " : "the body exceeds the in-memory limit of ") +
               std::to_string(limit) + " bytes";
    return false;
  }
  if (toFile && bodyWorkers) {
    if (!HandOver(data, n)) return false;
  } else if (toFile) {
    failure_ = WriteChunk(std::string_view(data, n));
    if (!failure_.empty()) return false;
  } else {
    body.append(data, n);
  }
  // With body workers this counts bytes handed over, which may not be on disk yet.
  received.store(after, std::memory_order_relaxed);
  return true;
}

std::string Transfer::WriteChunk(std::string_view bytes) {
  std::string error;
  if (!UpdateDigests(bytes, error)) return error;
  // A write may accept only part of the chunk, so the loop continues from where it stopped.
  for (size_t done = 0; done < bytes.size();) {
    ssize_t w = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (w < 0 && errno == EINTR) continue;
    if (w < 0) return "could not write '" + temporary_ + "': " + std::strerror(errno);
    done += static_cast<size_t>(w);
  }
  return {};
}

// Each reservation is released once: by DrainChunks after the chunk is dealt with, or here when it
// is refused. A worker's error therefore surfaces on the next chunk, or through AwaitBody if none
// follows.
bool Transfer::HandOver(const char* data, size_t n) {
  bodyWorkers->Reserve(n);
  bool post = false, failed = false;
  {
    std::lock_guard lock(chunksMutex_);
    failed = !chunksError_.empty();
    if (failed) {
      failure_ = chunksError_;
    } else {
      // The bytes are copied because curl's buffer is valid only during the callback.
      chunks_.emplace_back(data, n);
      // A job is posted only when none is draining. One worker at a time thus uses fd_ and
      // digests_, and the chunks keep their order.
      post = !std::exchange(draining_, true);
    }
  }
  if (failed) {
    bodyWorkers->Release(n);
    return false;
  }
  if (post) bodyWorkers->Post([this] { DrainChunks(); });
  return true;
}

void Transfer::DrainChunks() {
  for (;;) {
    std::vector<std::string> chunks;
    std::string error;
    {
      std::lock_guard lock(chunksMutex_);
      // The emptiness test and the clearing of draining_ share one lock, so a chunk queued around
      // this moment is either seen here or gets a new job. Notifying under the lock keeps a waiter
      // from destroying the transfer while the condition variable is in use; no member may be
      // touched afterwards.
      if (chunks_.empty()) {
        draining_ = false;
        chunksIdle_.notify_all();
        return;
      }
      // The whole queue is taken at once so that hashing and writing happen without the lock and
      // HandOver is not held up by the disk.
      chunks.swap(chunks_);
      error = chunksError_;
    }
    size_t bytes = 0;
    for (const std::string& c : chunks) {
      bytes += c.size();
      if (error.empty()) error = WriteChunk(c);  // after an error the rest is dropped
    }
    chunks.clear();
    // Dropped chunks are released too; otherwise their share of the backlog would stay reserved
    // after an error.
    bodyWorkers->Release(bytes);
    if (!error.empty()) {
      std::lock_guard lock(chunksMutex_);
      chunksError_ = error;
    }
  }
}

// Returns at once if nothing was handed over. Finish and Commit reach this while holding commit_,
// which works because DrainChunks never takes that mutex.
std::string Transfer::AwaitBody() {
  std::unique_lock lock(chunksMutex_);
  chunksIdle_.wait(lock, [this] { return !draining_; });
  return chunksError_;
}

// The one check of every file a download writes, made before any of it is created.
bool Transfer::MayWrite(const std::filesystem::path& file) {
  if (within.empty()) return true;
  std::error_code ec;
  const auto root = std::filesystem::weakly_canonical(std::filesystem::absolute(within, ec), ec);
  const auto path = std::filesystem::weakly_canonical(std::filesystem::absolute(file, ec), ec);
  // Compares whole path components after links are resolved. Inside '/data', '/data/a/b' gives
  // 'a/b' and passes; '/data2/f' gives '../data2/f' and is refused despite the common prefix, and
  // '/data' itself gives '.'.
  const auto rel = path.lexically_relative(root);
  if (!ec && !rel.empty() && *rel.begin() != ".." && *rel.begin() != ".") return true;
  Settle(WebResult::DataProcessingError,
         "refused to write '" + file.string() + "': it is not inside '" + within.string() + "'");
  return false;
}

// Checks the target and the file beside it that the body goes to, then makes their folder.
bool Transfer::PrepareFolder(const std::filesystem::path& file) {
  if (!MayWrite(target) || !MayWrite(file)) return false;
  std::error_code ec;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), ec);
  if (ec) {
    Settle(WebResult::DataProcessingError,
           "could not create the folder of '" + target.string() + "': " + ec.message());
    return false;
  }
  return true;
}

bool Transfer::OpenTemporary() {
  const std::string suffix = kDownloadTemporarySuffix;
  // The file lies beside the target so that the final rename stays within one file system.
  // mkostemps fills in the six X characters in place and needs the suffix length to find them.
  std::string pattern = target.string() + ".XXXXXX" + suffix;
  if (!PrepareFolder(pattern)) return false;
  fd_ = ::mkostemps(pattern.data(), static_cast<int>(suffix.size()), O_CLOEXEC);
  if (fd_ < 0) {
    Settle(WebResult::DataProcessingError, "could not create a file beside '" + target.string() +
                                               "': " + std::strerror(errno));
    return false;
  }
  // Recorded only once the file exists, so RemoveTemporary has no name to unlink after a failed
  // creation.
  temporary_ = pattern;
  if (!StartDigests()) {
    Settle(WebResult::DataProcessingError, "could not start the body's digests");
    return false;
  }
  return true;
}

// Called inside curl's callbacks: no exception may leave.
bool Transfer::UpdateDigests(std::string_view bytes, std::string& error) {
  try {
    digests_->Update(bytes);
    return true;
  } catch (const std::exception& e) {
    error = e.what();
    return false;
  }
}

bool Transfer::StartDigests() {
  try {
    digests_.emplace(sha256);
    return true;
  } catch (const std::exception&) {
    digests_.reset();
    return false;
  }
}

// The partial body of an earlier attempt, named by the caller's key; its bytes are
// hashed again so that the digests cover the whole file.
bool Transfer::OpenResumable() {
  const std::string partial = target.string() + "." + resumeKey + kResumableSuffix;
  if (!PrepareFolder(partial)) return false;
  temporary_ = partial;
  // Opened without truncation: an earlier attempt's bytes remain, and a first attempt starts with
  // an empty file.
  fd_ = ::open(temporary_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (fd_ < 0 || !StartDigests()) {
    const std::string why = fd_ < 0 ? std::strerror(errno) : "no digest";
    // Forgetting the name keeps cleanup from deleting a partial body that a later attempt could
    // still use.
    temporary_.clear();
    Settle(WebResult::DataProcessingError, "could not open a file beside '" + target.string() + "': " + why);
    return false;
  }
  char buffer[1 << 16];
  uint64_t have = 0;
  for (;;) {
    // Reading to the end also leaves the file offset there, so new chunks are appended. A kept
    // file of 150000 bytes is read as 65536, 65536 and 18928, and the transfer resumes at 150000.
    ssize_t n = ::read(fd_, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (!UpdateDigests(std::string_view(buffer, static_cast<size_t>(n)), failure_)) break;
    have += static_cast<uint64_t>(n);
  }
  resumedFrom_ = have;
  received.store(have, std::memory_order_relaxed);
  return true;
}

// The server sent the whole body instead of the rest: start the file again.
bool Transfer::RestartBody() {
  AwaitBody();
  resumedFrom_ = 0;
  received.store(0, std::memory_order_relaxed);
  total.store(0, std::memory_order_relaxed);
  if (!StartDigests()) {
    failure_ = "could not restart the body's digests";
    return false;
  }
  // Truncating does not move the file offset; without the seek, the new body would begin after a
  // gap of zeros.
  if (::ftruncate(fd_, 0) != 0 || ::lseek(fd_, 0, SEEK_SET) != 0) {
    failure_ = "could not restart '" + temporary_ + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

// Can be called repeatedly, since the descriptor and name are reset. Callers decide keepPartial_
// beforehand.
void Transfer::RemoveTemporary() {
  AwaitBody();  // no worker writes to the file any more
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temporary_.empty() && !keepPartial_) ::unlink(temporary_.c_str());
  temporary_.clear();
}

// Flushes the temporary file to disk and renames it onto the target; a cancel that
// comes before the rename removes the file instead.
void Transfer::Commit(bool flushed) {
  std::string failure = AwaitBody();
  if (failure.empty() && !flushed && ::fdatasync(fd_) != 0) failure = "could not flush '" + temporary_ + "': " + std::strerror(errno);
  // Closing can report a delayed write error, so its result counts before the rename. The
  // descriptor is forgotten even on failure, to avoid closing it twice.
  if (::close(fd_) != 0 && failure.empty()) failure = "could not close '" + temporary_ + "': " + std::strerror(errno);
  fd_ = -1;
  // Taken after the slow flush so that Cancel does not wait for it, then held past the rename: a
  // cancel is either seen here or finds the transfer done.
  std::lock_guard lock(commit_);
  if (cancelled()) {
    RemoveTemporary();
    return;
  }
  // The digests are compared before the rename, so a mismatch leaves an existing target untouched.
  const ContentDigests digests = digests_->Finish();
  const std::string& md5 = digests.md5;
  if (failure.empty() && !expectedMd5.empty() && md5 != expectedMd5)
    failure = "MD5 mismatch: expected " + expectedMd5 + ", received " + md5;
  const std::string& sha = digests.sha256;
  if (failure.empty() && !expectedSha256.empty() && sha != expectedSha256)
    failure = "SHA-256 mismatch: expected " + expectedSha256 + ", received " + sha;
  if (failure.empty() && ::rename(temporary_.c_str(), target.c_str()) != 0)
    failure = "could not move the download onto '" + target.string() + "': " + std::strerror(errno);
  if (!failure.empty()) {
    RemoveTemporary();
    Settle(WebResult::DataProcessingError, failure);
    return;
  }
  // The temporary name no longer refers to this transfer's file, so the destructor must not unlink
  // it.
  temporary_.clear();
  md5Hex = md5;
  sha256Hex = sha;
  Settle(WebResult::Success, {});
}

bool Transfer::Finish(CURLcode code) {
  long status = 0;
  curl_easy_getinfo(easy_, CURLINFO_RESPONSE_CODE, &status);
  std::lock_guard lock(commit_);
  if (cancelled()) {
    KeepResumablePartial();
    RemoveTemporary();
    return false;
  }
  responseCode = status;
  if (code == CURLE_OK) {
    // Returning true leaves `done` unset; Commit settles the download later.
    if (toFile) return true;
    Settle(WebResult::Success, {});
    return false;
  }
  // A resumable body cut off by the connection stays for the next attempt.
  keepPartial_ = !resumeKey.empty() && failure_.empty() && code != CURLE_HTTP_RETURNED_ERROR &&
                 KindOf(code) == WebResult::ConnectionError && received.load(std::memory_order_relaxed) > 0;
  // Comes after keepPartial_ is decided, because that flag determines whether the file is unlinked
  // or only closed.
  RemoveTemporary();
  if (code == CURLE_HTTP_RETURNED_ERROR) {
    Settle(WebResult::ProtocolError, statusLine_.empty() ? "HTTP error " + std::to_string(status) : statusLine_);
  } else if (!failure_.empty()) {
    // Our own reason precedes curl's code, which reports a callback's refusal merely as a write
    // error. Oversized headers thus end as ProtocolError instead of the DataProcessingError that
    // KindOf would give.
    Settle(failureKind_, failure_);
  } else if (code == CURLE_FILESIZE_EXCEEDED) {
    Settle(WebResult::DataProcessingError,
           std::string(toFile ? "the body exceeds the file limit of " : "the body exceeds the in-memory limit of ") +
               std::to_string(toFile ? limits.maxFileBytes : limits.maxBodyBytes) + " bytes");
  } else {
    Settle(KindOf(code), curlError_[0] ? std::string(curlError_) : std::string(curl_easy_strerror(code)));
  }
  return false;
}

void Transfer::Drop() {
  KeepResumablePartial();
  RemoveTemporary();
  ReleaseHandle();
}

void Transfer::ReleaseHandle() {
  if (easy_) curl_easy_cleanup(easy_);
  // Prevents a second cleanup in the destructor, and lets the client recognise a late cancel of a
  // transfer that no longer has a handle.
  easy_ = nullptr;
}

// A cancelled resumable body stays for a later attempt, as a killed process leaves it.
void Transfer::KeepResumablePartial() {
  keepPartial_ = !resumeKey.empty() && failure_.empty() && received.load(std::memory_order_relaxed) > 0;
}

void Transfer::Settle(WebResult kind, std::string text) {
  // Swapping with an empty string frees the partial body's memory, which clear() need not do.
  if (kind != WebResult::Success) std::string().swap(body);
  result = kind;
  error = std::move(text);
  // Stored last with release order, so a thread that sees `done` through an acquire load also sees
  // the outcome fields written before it.
  done.store(true, std::memory_order_release);
}

// Sharing commit_ with Finish and Commit makes the answer final: false means an outcome was
// already settled, true means neither of them will settle one afterwards.
bool Transfer::Cancel() {
  std::lock_guard lock(commit_);
  if (done.load(std::memory_order_acquire)) return false;
  cancelled_.store(true, std::memory_order_release);
  return true;
}

}  // namespace engine::http
