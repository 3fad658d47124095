// The engine's HTTP request against nginx on loopback: many downloads verified by their
// digests, a server killed in the middle of a download, and what 1000 requests of every
// outcome leave behind (descriptors, threads, temporary files).
#include <gtest/gtest.h>


#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include <signal.h>
#include <sys/resource.h>

#include "EngineTestSupport.h"
#include "engine/base/Settings.h"
#include "engine/http/HttpClient.h"
#include "engine/http/WebRequest.h"
#include "support/HttpTestServer.h"
#include "support/HttpWait.h"
#include "support/Nginx.h"
#include "support/FileBytes.h"

namespace fs = std::filesystem;
using engine::WebRequest;
using engine::WebResult;
using testsupport::WaitUntil;

namespace {

using testsupport::Md5Hex;
using testsupport::ReadFile;

// The stream is a temporary, so it is flushed and closed at the end of the statement, before a
// server or a check reads the file.
void WriteFile(const fs::path& p, const std::string& bytes) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << bytes;
}

// Directories are walked but not counted, so a temporary file left at any depth shows up as one
// too many.
size_t FileCount(const fs::path& dir) {
  size_t n = 0;
  for (const auto& e : fs::recursive_directory_iterator(dir)) n += e.is_regular_file();
  return n;
}

// Open descriptors of this process, sockets and the rest apart; and its threads.
struct ProcessCounts {
  // Sockets are kept apart because idle connections may stay open for reuse, while the other two
  // counts must return to where they were.
  size_t sockets = 0, others = 0, threads = 0;
  static ProcessCounts Now() {
    ProcessCounts c;
    // Listing the directory opens a descriptor of its own. It is there in each snapshot, so it
    // cancels out when two are compared.
    for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
      // With an error code, a descriptor that closes before its link is read gives an empty target
      // and counts among the others instead of throwing.
      std::error_code ec;
      const std::string target = fs::read_symlink(e.path(), ec).string();
      (target.starts_with("socket:") ? c.sockets : c.others) += 1;
    }
    // Linux has one entry here for each thread of the process.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator("/proc/self/task")) ++c.threads;
    return c;
  }
};

class WebRequestNginxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Settings outlive a single test, so they are cleared before and after; otherwise the transfer
    // and body limits set by one test would reach the next.
    engine::Settings::Clear();
    engine::Log::SetEchoToStderr(false);
  }
  void TearDown() override {
    engine::Settings::Clear();
    engine::Log::SetEchoToStderr(true);
  }
  enginetest::TempDir served_, out_;
};

TEST_F(WebRequestNginxTest, ManyDownloadsArriveWholeWithTheirDigests) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < 150; ++i) {
    const std::string name = "dir" + std::to_string(i % 7) + "/file" + std::to_string(i) + ".bin";
    // Sizes and starting offsets both vary, so a body delivered to the wrong request is noticed.
    // File 0 asks for 1000 bytes from offset 0; file 149 asks for 146573 and drops the first 6.
    files[name] = testsupport::PatternBytes(1000 + i * 977).substr(i % 13);
    WriteFile(served_.path() / name, files[name]);
  }
  testsupport::Nginx nginx(served_.path());
  std::vector<std::pair<std::string, std::shared_ptr<WebRequest>>> requests;
  for (const auto& [name, bytes] : files) {
    // The target directories dir0 to dir6 are not made by the test, so the download has to create
    // them.
    requests.emplace_back(name, WebRequest::Download(nginx.Url("/" + name), out_.path() / name));
    // Everything is sent before the first wait, so the downloads compete with each other and with
    // the two plain requests below.
    requests.back().second->Send();
  }
  auto text = WebRequest::Get(nginx.Url("/dir0/file0.bin"));
  auto missing = WebRequest::Get(nginx.Url("/nothing-here"));
  text->Send();
  missing->Send();
  for (auto& [name, req] : requests) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(WaitUntil([&] { return req->isDone(); }));
    ASSERT_EQ(req->result(), WebResult::Success) << req->error();
    EXPECT_EQ(req->md5(), Md5Hex(files[name]));
    EXPECT_EQ(ReadFile(out_.path() / name), files[name]);
  }
  ASSERT_TRUE(WaitUntil([&] { return text->isDone() && missing->isDone(); }));
  EXPECT_EQ(text->text(), files["dir0/file0.bin"]);
  EXPECT_EQ(missing->result(), WebResult::ProtocolError);
  EXPECT_EQ(missing->error(), "HTTP/1.1 404 Not Found");
  // The two plain requests write no file, so any extra file would be one a download left behind.
  EXPECT_EQ(FileCount(out_.path()), files.size());
}

TEST_F(WebRequestNginxTest, AServerKilledDuringADownloadLeavesTheTargetUntouched) {
  WriteFile(served_.path() / "slow/big.bin", testsupport::PatternBytes(2'000'000));
  // At 200k a second the 2,000,000 bytes take almost ten seconds, which leaves ample time to kill
  // the server in the middle.
  testsupport::Nginx nginx(served_.path(), "location /slow/ { limit_rate 200k; }");
  const fs::path target = out_.path() / "big.bin";
  // The earlier content shows whether a failed download touches its target.
  WriteFile(target, "old");
  auto req = WebRequest::Download(nginx.Url("/slow/big.bin"), target);
  req->Send();
  // Waiting for the first bytes makes sure that the kill breaks a running transfer and not the
  // connection attempt.
  ASSERT_TRUE(WaitUntil([&] { return req->downloadedBytes() > 0; }));
  nginx.Kill();
  ASSERT_TRUE(WaitUntil([&] { return req->isDone(); }));
  EXPECT_EQ(req->result(), WebResult::ConnectionError) << req->error();
  // The files are looked at once the client has nothing outstanding, so a cleanup still under way
  // cannot disturb the count.
  ASSERT_TRUE(WaitUntil([] { return engine::http::HttpClient::Instance().Outstanding() == 0; }));
  EXPECT_EQ(ReadFile(target), "old");
  EXPECT_EQ(FileCount(out_.path()), 1u);
}

// Bodies are written and hashed off the I/O thread: a write that fails there (the file
// size limit here) still fails its download with the write's error and leaves neither
// target nor temporary file, while a download beside it arrives whole.
TEST_F(WebRequestNginxTest, AFailedWriteOfTheBodyFailsItsDownloadAndLeavesNoFile) {
  const std::string big = testsupport::PatternBytes(3'000'000), small = testsupport::PatternBytes(20'000);
  WriteFile(served_.path() / "big.bin", big);
  WriteFile(served_.path() / "small.bin", small);
  testsupport::Nginx nginx(served_.path());
  // The default action of this signal would end the whole test process.
  const auto oldHandler = ::signal(SIGXFSZ, SIG_IGN);  // an over-long write fails with EFBIG instead
  rlimit old{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
  rlimit limited = old;
  // Just the soft limit is lowered, so the process may raise it again without privileges. The body
  // of 3,000,000 bytes goes over it and the one of 20,000 stays below. The served files were
  // written and nginx was started before this point.
  limited.rlim_cur = 1'000'000;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  auto bigReq = WebRequest::Download(nginx.Url("/big.bin"), out_.path() / "big.bin");
  auto smallReq = WebRequest::Download(nginx.Url("/small.bin"), out_.path() / "small.bin");
  bigReq->Send();
  smallReq->Send();
  // The result is kept and asserted later, because a failed assertion here would leave the test
  // with the limit and the signal setting still in force.
  const bool done = WaitUntil([&] { return bigReq->isDone() && smallReq->isDone(); });
  ::setrlimit(RLIMIT_FSIZE, &old);
  ::signal(SIGXFSZ, oldHandler);
  ASSERT_TRUE(done);
  EXPECT_EQ(bigReq->result(), WebResult::DataProcessingError);
  EXPECT_NE(bigReq->error().find("could not write"), std::string::npos) << bigReq->error();
  ASSERT_EQ(smallReq->result(), WebResult::Success) << smallReq->error();
  EXPECT_EQ(smallReq->md5(), Md5Hex(small));
  ASSERT_TRUE(WaitUntil([] { return engine::http::HttpClient::Instance().Outstanding() == 0; }));
  EXPECT_FALSE(fs::exists(out_.path() / "big.bin"));
  // The one file left is small.bin.
  EXPECT_EQ(FileCount(out_.path()), 1u);
}

// 1000 requests of every outcome: afterwards no more threads or files are open than
// before, sockets at most the idle connections kept for reuse, and no temporary file.
TEST_F(WebRequestNginxTest, ThousandRequestsLeaveNoDescriptorThreadOrTemporaryFile) {
  constexpr int kInFlight = 20;
  // The body limit lies below the 60000 bytes of big.bin: fetched into memory it fails with
  // DataProcessingError, while the download to a file succeeds.
  engine::Settings::Set({{"http.maxTransfers", kInFlight}, {"http.maxBodyBytes", 50000}});
  WriteFile(served_.path() / "a.txt", "alpha");
  WriteFile(served_.path() / "big.bin", testsupport::PatternBytes(60000));
  testsupport::Nginx nginx(served_.path());
  testsupport::HttpTestServer faults;
  testsupport::RefusingPort refused;
  {
    // A first request lets the client start its threads and open its lasting descriptors, so they
    // belong to the baseline. The scope ends before the count is taken, which releases the
    // request.
    auto warm = WebRequest::Get(nginx.Url("/a.txt"));
    ASSERT_TRUE(testsupport::SendAndWait(warm));
  }
  const ProcessCounts before = ProcessCounts::Now();

  struct Kind {
    std::string url;
    bool toFile;
    WebResult result;
  };
  // Each outcome is listed with the way to reach it. Where an address appears twice, the two
  // entries differ in whether the body goes to a file.
  const Kind kinds[] = {
      {nginx.Url("/a.txt"), false, WebResult::Success},
      {nginx.Url("/big.bin"), true, WebResult::Success},
      {nginx.Url("/none"), false, WebResult::ProtocolError},
      {nginx.Url("/none"), true, WebResult::ProtocolError},
      {nginx.Url("/big.bin"), false, WebResult::DataProcessingError},
      {faults.Url("/cut/4000"), true, WebResult::ConnectionError},
      {refused.Url("/x"), false, WebResult::ConnectionError},
      {refused.Url("/x"), true, WebResult::ConnectionError},
  };
  std::map<WebResult, int> expected, seen;
  for (int round = 0; round < 10; ++round) {
    std::vector<std::pair<const Kind*, std::shared_ptr<WebRequest>>> batch;
    for (int i = 0; i < 100; ++i) {
      // The index runs on across the rounds, so 1000 requests over 8 kinds give 125 of each; round
      // 1 starts at kind 4, since 100 % 8 is 4.
      const Kind& k = kinds[(round * 100 + i) % std::size(kinds)];
      // The names f0 to f9 repeat within a batch, so several downloads in flight may share a
      // target.
      auto req = k.toFile ? WebRequest::Download(k.url, out_.path() / ("f" + std::to_string(i % 10)))
                          : WebRequest::Get(k.url);
      req->Send();
      batch.emplace_back(&k, std::move(req));
    }
    // A batch is waited for in full before the next is sent, and its requests are released at the
    // end of the round.
    for (auto& [k, req] : batch) {
      ASSERT_TRUE(WaitUntil([&] { return req->isDone(); }));
      ++expected[k->result];
      ++seen[req->result()];
    }
  }
  // By the table this means 250 successes, 250 protocol errors, 125 processing errors and 375
  // connection errors.
  EXPECT_EQ(seen, expected);
  ASSERT_TRUE(WaitUntil([] { return engine::http::HttpClient::Instance().Outstanding() == 0; }));
  const ProcessCounts after = ProcessCounts::Now();
  std::printf("threads %zu -> %zu, files %zu -> %zu, sockets %zu -> %zu\n", before.threads, after.threads,
              before.others, after.others, before.sockets, after.sockets);
  EXPECT_EQ(after.threads, before.threads);
  EXPECT_EQ(after.others, before.others);
  // With 20 transfers at once, up to 40 more sockets than before are accepted.
  EXPECT_LE(after.sockets, before.sockets + 2 * kInFlight);
  for (const auto& e : fs::directory_iterator(out_.path()))
    EXPECT_EQ(e.path().filename().string().find(".part"), std::string::npos) << e.path();
}

}  // namespace
