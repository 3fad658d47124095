// The content update's download queue against an in-process server: the limit and the
// list order, bounded attempts with growing back-off, a failure that stops the rest,
// and the resume keys of large files.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/base/Log.h"
#include "engine/frame/Time.h"
#include "hotupdate/DownloadQueue.h"
#include "support/HostFixture.h"
#include "support/HttpTestServer.h"
#include "util/Util.h"

namespace fs = std::filesystem;
using GameHost::hotupdate::DownloadQueue;
using GameHost::hotupdate::DownloadRecord;

namespace {

std::string Body(const std::string& name) { return "the bytes of " + name; }

class DownloadQueueTest : public testsupport::HostFixture {
 protected:
  // Serves /f/NAME as Body(NAME); names starting with "held" wait until Open(), names
  // starting with "missing" answer 404. Counts the requests of each name.
  void SetUp() override {
    HostFixture::SetUp();
    server_ = std::make_unique<testsupport::HttpTestServer>([this](httplib::Server& s) {
      s.Get(R"(/f/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1];
        {
          std::lock_guard lock(m_);
          ++asked_[name];
        }
        if (name.starts_with("missing")) {
          res.status = 404;
          return;
        }
        // The headers go out at once (the client then knows the connection's kind and
        // opens others beside it); a held body waits.
        const bool held = name.starts_with("held");
        res.set_content_provider(Body(name).size(), "application/octet-stream",
                                 [this, name, held](size_t offset, size_t, httplib::DataSink& sink) {
                                   if (held) {
                                     std::unique_lock lock(m_);
                                     cv_.wait_for(lock, std::chrono::seconds(30), [this] { return open_; });
                                   }
                                   const std::string body = Body(name);
                                   sink.write(body.data() + offset, body.size() - offset);
                                   return true;
                                 });
      });
    });
  }
  void TearDown() override {
    Open();
    server_.reset();
    HostFixture::TearDown();
  }
  void Open() {
    {
      std::lock_guard lock(m_);
      open_ = true;
    }
    cv_.notify_all();
  }
  int Asked(const std::string& name) {
    std::lock_guard lock(m_);
    return asked_[name];
  }

  DownloadRecord Record(const std::string& name) const {
    DownloadRecord r;
    r.path = name;
    r.url = server_->Url("/f/" + name);
    r.localfile = (DataDir() / name).string();
    r.size = static_cast<int64_t>(Body(name).size());
    r.md5 = GameHost::Util::md5(Body(name));
    return r;
  }
  DownloadQueue::Options Options(int limit, int attempts) const {
    return {.limit = limit, .attempts = attempts, .retryDelay = 0, .maxRetryDelay = 0, .within = DataDir().string()};
  }
  // A frame, then the queue's turn, as the update round does it.
  void Step(DownloadQueue& queue) {
    RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    queue.Pump();
  }
  bool PumpUntil(DownloadQueue& queue, const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) Step(queue);
    return done();
  }
  static std::vector<std::string> Paths(const std::vector<DownloadRecord>& records) {
    std::vector<std::string> paths;
    for (const auto& r : records) paths.push_back(r.path);
    return paths;
  }
  static std::string ReadAll(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::unique_ptr<testsupport::HttpTestServer> server_;
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
  std::map<std::string, int> asked_;
};

// Two at once: the rest wait in list order and go into flight as files finish; each
// verified file is reported once, with the digest of its bytes.
TEST_F(DownloadQueueTest, TheLimitHoldsAndWaitingFilesFollowInListOrder) {
  std::vector<std::string> verified;
  DownloadQueue queue(Options(2, 1), [&](const DownloadRecord& r, const std::string& md5, const std::string&) {
    EXPECT_EQ(md5, r.md5);
    verified.push_back(r.path);
  });
  const std::vector<std::string> names = {"held1", "held2", "held3", "held4", "held5"};
  for (const auto& n : names) queue.Add(Record(n));
  EXPECT_EQ(queue.limit(), 2);
  EXPECT_EQ(Paths(queue.InFlight()), (std::vector<std::string>{"held1", "held2"}));
  ASSERT_EQ(queue.Waiting().size(), 3u);
  EXPECT_EQ(queue.Waiting()[0].path, "held3");
  EXPECT_EQ(queue.Waiting()[2].path, "held5");
  for (int i = 0; i < 10; ++i) Step(queue);
  EXPECT_EQ(queue.InFlight().size(), 2u) << "no third transfer while two are held";
  EXPECT_EQ(Asked("held3"), 0);
  Open();
  ASSERT_TRUE(PumpUntil(queue, [&] { return queue.Idle(); }));
  EXPECT_FALSE(queue.Failed());
  std::sort(verified.begin(), verified.end());
  EXPECT_EQ(verified, names);
  for (const auto& n : names) {
    EXPECT_EQ(ReadAll(DataDir() / n), Body(n));
    EXPECT_EQ(Asked(n), 1);
  }
}

// The HTTP client keeps the limit itself: when a file ends, the next one in line starts
// without a frame or a Pump in between, and the limit still holds.
TEST_F(DownloadQueueTest, AFinishedFileStartsTheNextWithoutWaitingForAFrame) {
  int verified = 0;
  DownloadQueue queue(Options(1, 1), [&](const DownloadRecord&, const std::string&, const std::string&) { ++verified; });
  queue.Add(Record("first"));
  queue.Add(Record("held-second"));
  queue.Add(Record("third"));
  for (int i = 0; i < 1000 && Asked("held-second") == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(Asked("held-second"), 1) << "the next file started when the first ended";
  EXPECT_EQ(Asked("third"), 0) << "one at a time";
  EXPECT_EQ(verified, 0) << "finished files are taken only by Pump";
  Open();
  ASSERT_TRUE(PumpUntil(queue, [&] { return queue.Idle(); }));
  EXPECT_EQ(verified, 3);
  for (const auto& n : {"first", "held-second", "third"}) EXPECT_EQ(Asked(n), 1);
}

// Files that all ended between two frames are taken a bounded number per Pump, in list
// order, the rest in the next ones: none is lost or taken twice.
TEST_F(DownloadQueueTest, APumpTakesAtMostItsShareOfFinishedFilesInListOrder) {
  std::vector<std::string> verified;
  DownloadQueue::Options options = Options(10, 1);
  options.takenPerPump = 2;
  DownloadQueue queue(options, [&](const DownloadRecord& r, const std::string&, const std::string&) {
    verified.push_back(r.path);
  });
  const std::vector<std::string> names = {"a", "b", "c", "d", "e"};
  for (const auto& n : names) queue.Add(Record(n));
  // Every body is whole and renamed into place before any Pump.
  for (int i = 0; i < 2000; ++i) {
    bool all = true;
    for (const auto& n : names) all = all && fs::exists(DataDir() / n);
    if (all) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // their outcomes settle after the rename
  const std::vector<std::vector<std::string>> afterEachPump = {
      {"a", "b"}, {"a", "b", "c", "d"}, {"a", "b", "c", "d", "e"}};
  for (const auto& expected : afterEachPump) {
    queue.Pump();
    EXPECT_EQ(verified, expected);
  }
  EXPECT_TRUE(queue.Idle());
}

// A file the server never gives: exactly its attempts, then the queue fails and stops
// the transfer still in flight and the files still waiting.
TEST_F(DownloadQueueTest, AFileThatUsesUpItsAttemptsFailsTheQueueAndStopsTheRest) {
  int verified = 0;
  DownloadQueue queue(Options(2, 3), [&](const DownloadRecord&, const std::string&, const std::string&) { ++verified; });
  queue.Add(Record("missing"));
  queue.Add(Record("held-big"));
  queue.Add(Record("waiting"));
  ASSERT_TRUE(PumpUntil(queue, [&] { return queue.Failed(); }));
  EXPECT_EQ(Asked("missing"), 3);
  EXPECT_NE(queue.error(), "");
  EXPECT_TRUE(queue.Idle());
  EXPECT_TRUE(queue.InFlight().empty());
  EXPECT_TRUE(queue.Waiting().empty());
  queue.Add(Record("late"));
  EXPECT_TRUE(queue.Idle()) << "a failed queue takes no more files";
  Open();
  for (int i = 0; i < 20; ++i) Step(queue);
  EXPECT_EQ(verified, 0);
  // The I/O thread may start the next file of the group in the moment the last attempt
  // ends, before the queue stops; that transfer is stopped and never taken.
  EXPECT_LE(Asked("waiting"), 1);
  EXPECT_EQ(Asked("late"), 0);
  EXPECT_FALSE(fs::exists(DataDir() / "waiting")) << "a stopped transfer is not taken";
  EXPECT_FALSE(fs::exists(DataDir() / "held-big")) << "the stopped transfer is not taken";
  EXPECT_FALSE(fs::exists(DataDir() / "missing"));
  int lines = 0;
  for (const auto& e : engine::Log::Entries()) lines += e.text.find("/f/missing failed (attempt") != std::string::npos;
  EXPECT_EQ(lines, 3);
}

// The wait before each further attempt doubles up to the maximum, in engine time.
TEST_F(DownloadQueueTest, RetriesWaitAGrowingDelayUpToTheMaximum) {
  auto options = Options(1, 4);
  options.retryDelay = 0.1;
  options.maxRetryDelay = 0.15;
  DownloadQueue queue(options, [](const DownloadRecord&, const std::string&, const std::string&) {});
  queue.Add(Record("missing"));
  // The engine time at which the queue first saw n failures, and at which the server
  // first had n requests.
  std::vector<double> failedAt, askedAt;
  auto failures = [] {
    int n = 0;
    for (const auto& e : engine::Log::Entries()) n += e.text.find("/f/missing failed (attempt") != std::string::npos;
    return n;
  };
  ASSERT_TRUE(PumpUntil(queue, [&] {
    const double now = engine::Time::time();
    while (static_cast<int>(failedAt.size()) < failures()) failedAt.push_back(now);
    while (static_cast<int>(askedAt.size()) < Asked("missing")) askedAt.push_back(now);
    return queue.Failed();
  }));
  ASSERT_EQ(askedAt.size(), 4u);
  ASSERT_EQ(failedAt.size(), 4u);
  const double delays[] = {0.1, 0.15, 0.15};
  for (int k = 0; k < 3; ++k)
    EXPECT_GE(askedAt[k + 1] - failedAt[k], delays[k] - 1e-6) << "attempt " << k + 2 << " came too early";
}

// Large files get a key naming their exact bytes (listed digest, trimmed, and size), so
// a partial body of another version never fits; small ones are fetched whole.
TEST(DownloadQueueResumeKey, NamesTheExactBytesOfLargeFilesOnly) {
  struct Case {
    int64_t size;
    const char* md5;
    const char* key;
  };
  const Case cases[] = {
      {262143, "0123456789abcdef0123456789abcdef", ""},
      {262144, "0123456789abcdef0123456789abcdef", "0123456789abcdef0123456789abcdef-262144"},
      {6000000000, " 0123456789abcdef0123456789abcdef\t", "0123456789abcdef0123456789abcdef-6000000000"},
  };
  for (const Case& c : cases) {
    DownloadRecord r;
    r.size = c.size;
    r.md5 = c.md5;
    r.localfile = "/data/big.bin";
    EXPECT_EQ(GameHost::hotupdate::ResumeKeyFor(r), c.key) << c.size;
    if (*c.key) {
      EXPECT_EQ(GameHost::hotupdate::PartialPathFor(r), "/data/big.bin." + std::string(c.key) + ".ghresume");
    }
  }
}

}  // namespace
