// The engine's HTTP request against in-process servers: result kinds and texts for
// normal answers and for faults, limits from the settings, downloads to files that are
// either whole or absent, local and package addresses, cancellation.
#include <gtest/gtest.h>

#include <dirent.h>
#include <openssl/evp.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/base/Settings.h"
#include "engine/http/HttpClient.h"
#include "engine/http/WebRequest.h"
#include "engine/platform/Application.h"
#include "support/HttpTestServer.h"
#include "support/HttpWait.h"
#include "support/FileBytes.h"

namespace fs = std::filesystem;
using engine::WebRequest;
using engine::WebResult;
using testsupport::RawTcpServer;
using testsupport::SendAndWait;
using testsupport::WaitUntil;

namespace {

using testsupport::ReadFile;

// EVP_Digest hashes in one call and sets n to the digest's length, 16 bytes for MD5 and 32 for
// SHA-256. The result is lower-case hex, the form the requests' digests are compared in.
std::string Digest(const EVP_MD* md, const std::string& bytes) {
  unsigned char out[EVP_MAX_MD_SIZE];
  unsigned int n = 0;
  EVP_Digest(bytes.data(), bytes.size(), out, &n, md, nullptr);
  std::ostringstream hex;
  // Each half byte is streamed on its own, so a byte of 0x0a gives "0a"; streamed whole, it would
  // lose its leading zero. The shift and the mask also turn the unsigned char into an int, which
  // prints as a number and not as a character.
  for (unsigned int i = 0; i < n; ++i) hex << std::hex << (out[i] >> 4) << (out[i] & 15);
  return hex.str();
}

// Directory iteration has no fixed order, so the names are sorted before they are compared. Tests
// match the whole list, which makes a leftover temporary file fail them as surely as a missing
// target.
std::vector<std::string> Names(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Waits until the I/O thread has let go of every transfer (temporary files removed).
bool Settled() {
  return WaitUntil([] { return engine::http::HttpClient::Instance().Outstanding() == 0; });
}

// Settings are shared by the whole process, so they are cleared on both sides of a test: a limit
// set in one must not reach the next. The server and the temporary directory belong to the fixture
// object, which gtest makes anew for each test.
class WebRequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Settings::Clear();
    engine::Log::SetEchoToStderr(false);
  }
  void TearDown() override {
    engine::Settings::Clear();
    engine::Log::SetEchoToStderr(true);
  }
  testsupport::HttpTestServer server_;
  enginetest::TempDir dir_;
};

// A row of a table of addresses. A null text means there is no fixed text to compare, and each
// test decides what it checks instead.
struct Case {
  const char* path;
  WebResult result;
  const char* text;   // body on success, error text otherwise
};

TEST_F(WebRequestTest, AnswersOfAWellBehavedServerEndInTheirResultKind) {
  // The limit is inclusive: the row with 1000 bytes succeeds and the one with 1001 fails.
  engine::Settings::SetValue("http.maxBodyBytes", 1000);
  const Case cases[] = {
      {"/hello", WebResult::Success, "hello"},
      {"/empty", WebResult::Success, ""},
      {"/redirect", WebResult::Success, "hello"},
      {"/chunked", WebResult::Success, "chunk-0 chunk-1 chunk-2 "},
      {"/bytes/1000", WebResult::Success, nullptr},
      {"/status/404", WebResult::ProtocolError, "HTTP/1.1 404 Not Found"},
      {"/status/500", WebResult::ProtocolError, "HTTP/1.1 500 Internal Server Error"},
      {"/bytes/1001", WebResult::DataProcessingError, "the body exceeds the in-memory limit of 1000 bytes"},
      {"/cut/800", WebResult::ConnectionError, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto req = WebRequest::Get(server_.Url(c.path));
    ASSERT_TRUE(SendAndWait(req));
    EXPECT_EQ(req->result(), c.result) << ToString(req->result()) << ": " << req->error();
    // Progress reaches 1 for failures too, so it tells that a request has ended, not that it went
    // well.
    EXPECT_EQ(req->progress(), 1.0f);
    if (c.result == WebResult::Success) {
      // This holds for "/redirect" as well: the redirect is followed and the code is that of the
      // final answer.
      EXPECT_EQ(req->responseCode(), 200);
      EXPECT_EQ(req->error(), "");
      // Only "/bytes/1000" succeeds with a null text; its body is the generated pattern of that
      // length.
      EXPECT_EQ(req->text(), c.text ? std::string(c.text) : testsupport::PatternBytes(1000));
    } else {
      // A failed request exposes no body, not even the part that arrived before "/cut/800" broke
      // off.
      EXPECT_EQ(req->text(), "");
      EXPECT_FALSE(req->error().empty());
      if (c.text) {
        EXPECT_EQ(req->error(), c.text);
      }
    }
  }
}

// What a misbehaving server sends after reading the request.
struct Fault {
  // The answer function gets the connected socket and a predicate that turns true when the server
  // is to stop. Functions that loop must ask it, or the server could not finish.
  const char* name;
  WebResult result;
  std::function<void(int, const std::function<bool()>&)> answer;
};

TEST_F(WebRequestTest, FaultyServersEndInAnErrorKindWithinTheLimits) {
  // With these limits the slow and the silent server are given up after about a second, and both
  // oversized bodies cross 100000 bytes. Without them the rows that never end by themselves would
  // hang the test.
  engine::Settings::Set({{"http.stallTimeoutSeconds", 1},
                         {"http.stallBytesPerSecond", 2},
                         {"http.maxBodyBytes", 100000}});
  using R = RawTcpServer;
  const Fault faults[] = {
      {"reset in the middle of a body", WebResult::ConnectionError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         // 2000 of the 5000 announced bytes arrive before the reset, so the failure falls inside
         // the body and not before the answer.
         R::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 5000\r\n\r\n" + std::string(2000, 'x'));
         R::Reset(fd);
       }},
      {"body shorter than its length", WebResult::ConnectionError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         // Here the connection closes in an orderly way after 5 of 100 bytes; only the announced
         // length shows that the body is incomplete.
         R::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\nConnection: close\r\n\r\nshort");
       }},
      {"one byte per second", WebResult::ConnectionError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         R::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n");
         // One byte a second is under the minimum of 2, so the transfer counts as stalled although
         // data keeps coming. Left alone, the 100 bytes would take well over a minute. The loop
         // ends when the server stops or the client has closed its side and sending fails.
         while (R::Pause(std::chrono::milliseconds(1000), stop) && R::Send(fd, "x")) {
         }
       }},
      {"accepts and never answers", WebResult::ConnectionError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         // Holding the connection open without a byte leaves the stall limit as the only thing
         // that can end the request.
         while (R::Pause(std::chrono::milliseconds(50), stop)) {
         }
       }},
      {"garbage instead of a status line", WebResult::ProtocolError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         // Bytes that are no HTTP status line count as a protocol error, not as a connection
         // error, since the connection itself worked.
         R::Send(fd, "\x01\x02garbage\xff\r\n\r\n");
       }},
      {"garbage header lines", WebResult::ProtocolError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         // The status line and the body are fine; the length that is not a number is enough to
         // refuse the answer.
         R::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nhello");
       }},
      {"endless headers", WebResult::ProtocolError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         R::Send(fd, "HTTP/1.1 200 OK\r\n");
         // Each line is 1012 bytes and the blank line that ends the headers never comes, so the
         // client has to stop on the size of the headers. The body limit plays no part, as no body
         // ever starts.
         const std::string line = "X-Filler: " + std::string(1000, 'a') + "\r\n";
         while (!stop() && R::Send(fd, line)) {
         }
       }},
      {"a huge Content-Length", WebResult::DataProcessingError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         // The announced length alone is over the limit. Only three bytes follow and the
         // connection stays open, so waiting for more would end in a stall, which is a connection
         // error; the expected kind shows that the length was refused.
         R::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 99999999999999\r\n\r\nabc");
         while (R::Pause(std::chrono::milliseconds(50), stop)) {
         }
       }},
      {"a body without end", WebResult::DataProcessingError,
       [](int fd, auto& stop) {
         R::ReadRequestHead(fd, stop);
         // Without a Content-Length the body lasts until the connection closes, so the limit can
         // only be applied while counting. Blocks of 16384 bytes cross 100000 with the seventh:
         // six make 98304, seven 114688.
         R::Send(fd, "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n");
         const std::string block(16384, 'z');
         while (!stop() && R::Send(fd, block)) {
         }
       }},
  };
  for (const Fault& f : faults) {
    SCOPED_TRACE(f.name);
    // Each row gets its own server, declared before the request so that it outlives it.
    RawTcpServer raw(f.answer);
    auto req = WebRequest::Get(raw.Url("/"));
    ASSERT_TRUE(SendAndWait(req));
    EXPECT_EQ(req->result(), f.result) << ToString(req->result()) << ": " << req->error();
    EXPECT_FALSE(req->error().empty());
    EXPECT_EQ(req->text(), "");
  }
}

TEST_F(WebRequestTest, RefusedConnectionsAndAddressesAreConnectionErrors) {
  // A port that refuses, a scheme that is not supported, a text that is no address and a package
  // that is not this application's all end alike. The request is still created and still
  // completes, so callers need only one way to handle failure.
  testsupport::RefusingPort closed;
  for (const std::string& url : {closed.Url("/x"), std::string("ftp://127.0.0.1/x"), std::string("no address"),
                                std::string("jar:file:///elsewhere.apk!/assets/x.txt")}) {
    SCOPED_TRACE(url);
    auto req = WebRequest::Get(url);
    ASSERT_TRUE(SendAndWait(req));
    EXPECT_EQ(req->result(), WebResult::ConnectionError);
    EXPECT_FALSE(req->error().empty());
  }
}

TEST_F(WebRequestTest, LocalFilesAndPackageContentAddresses) {
  // The temporary "app" plays the installed package: a jar address naming it is read from the
  // streaming assets folder.
  engine::Application::SetDataPath(dir_ / "app");
  engine::Application::SetStreamingAssetsPath(dir_ / "app/StreamingAssets");
  fs::create_directories(dir_.path() / "app/StreamingAssets/sub dir");
  // The space and the percent sign check that local names are taken literally; decoding "%b." as
  // an escape would miss the file.
  std::ofstream(dir_.path() / "app/StreamingAssets/sub dir/a%b.txt") << "packaged";
  // This file really exists two levels above the streaming assets, where "../../secret.txt" leads,
  // so that row fails because the path is refused and not because nothing is there.
  std::ofstream(dir_.path() / "secret.txt") << "outside";
  const std::string jar = "jar:file://" + (dir_ / "app") + "!/assets/";
  const Case cases[] = {
      {"file://$/app/StreamingAssets/sub dir/a%b.txt", WebResult::Success, "packaged"},
      {"jar:sub dir/a%b.txt", WebResult::Success, "packaged"},
      {"jar:../../secret.txt", WebResult::ConnectionError, nullptr},
      {"file://$/missing.txt", WebResult::ConnectionError, nullptr},
  };
  for (const Case& c : cases) {
    std::string url = c.path;
    if (url.starts_with("jar:")) url = jar + url.substr(4);
    if (auto at = url.find('$'); at != std::string::npos) url.replace(at, 1, dir_.path().string());
    SCOPED_TRACE(url);
    auto req = WebRequest::Get(url);
    ASSERT_TRUE(SendAndWait(req));
    EXPECT_EQ(req->result(), c.result) << req->error();
    if (c.text) {
      EXPECT_EQ(req->text(), c.text);
    }
  }
}

TEST_F(WebRequestTest, DownloadWritesTheWholeFileWithItsDigests) {
  // Neither "deep" nor "er" exists yet, so the download has to create the parent folders itself.
  const fs::path target = dir_.path() / "deep/er/file.bin";
  auto req = WebRequest::Download(server_.Url("/bytes/300000"), target, {.sha256 = true, .expectedMd5 = {}, .expectedSha256 = {}, .resumeKey = {}, .within = {}, .expectedSize = -1});
  ASSERT_TRUE(SendAndWait(req));
  ASSERT_EQ(req->result(), WebResult::Success) << req->error();
  const std::string expected = testsupport::PatternBytes(300000);
  EXPECT_EQ(ReadFile(target), expected);
  // The MD5 is there without being asked for; the options request only the SHA-256.
  EXPECT_EQ(req->md5(), Digest(EVP_md5(), expected));
  EXPECT_EQ(req->sha256(), Digest(EVP_sha256(), expected));
  EXPECT_EQ(req->text(), "") << "a download keeps no body in memory";
  EXPECT_EQ(req->downloadedBytes(), 300000u);
  EXPECT_EQ(Names(target.parent_path()), std::vector<std::string>{"file.bin"});
}

// A download that does not finish leaves the old target and no temporary file.
TEST_F(WebRequestTest, AnInterruptedDownloadLeavesTheTargetUntouched) {
  using R = RawTcpServer;
  const fs::path target = dir_.path() / "file.bin";
  // Set on the server's thread and read on the test's, hence atomic.
  std::atomic<bool> halfSent{false};
  // Sends exactly half of the announced body and then keeps the connection open, so that the
  // interruption, and nothing else, ends the transfer.
  auto halfThenHold = [&](int fd, const std::function<bool()>& stop) {
    R::ReadRequestHead(fd, stop);
    R::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(50000, 'n'));
    halfSent = true;
    while (R::Pause(std::chrono::milliseconds(20), stop)) {
    }
  };
  // Both pointers are passed by reference so that an interruption can destroy the server or drop
  // the test's hold on the request.
  struct Interruption {
    const char* name;
    std::function<void(std::shared_ptr<WebRequest>&, std::unique_ptr<R>&)> interrupt;
  };
  const Interruption interruptions[] = {
      {"server reset", [&](auto&, auto&) {}},  // the reset server below
      {"server gone", [&](auto&, std::unique_ptr<R>& raw) { raw.reset(); }},
      {"request released", [&](std::shared_ptr<WebRequest>& req, auto&) { req.reset(); }},
      {"request aborted", [&](std::shared_ptr<WebRequest>& req, auto&) { req->Abort(); }},
  };
  for (const Interruption& in : interruptions) {
    SCOPED_TRACE(in.name);
    // The old content is written anew for each round, so one round's damage cannot hide in or
    // spoil the next.
    std::ofstream(target, std::ios::binary) << "old";
    halfSent = false;
    const bool reset = std::string(in.name) == "server reset";
    // In the reset case the server breaks the connection by itself; in the others it holds at the
    // half until the interruption.
    auto raw = std::make_unique<R>([&](int fd, const std::function<bool()>& stop) {
      if (!reset) return halfThenHold(fd, stop);
      R::ReadRequestHead(fd, stop);
      R::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n" + std::string(50000, 'n'));
      R::Reset(fd);
    });
    auto req = WebRequest::Download(raw->Url("/f"), target);
    req->Send();
    if (!reset) {
      // Both conditions matter: the server must have sent its half and the client must have
      // counted all 50000 bytes. Interrupting earlier could hit a request that has written
      // nothing. 50000 of 100000 gives the progress of 0.5.
      ASSERT_TRUE(WaitUntil([&] { return halfSent && req->downloadedBytes() == 50000; }));
      EXPECT_FLOAT_EQ(req->progress(), 0.5f);
    }
    in.interrupt(req, raw);
    // After "request released" the pointer is null and there is no result to look at; only the
    // files are checked then.
    if (req) {
      ASSERT_TRUE(WaitUntil([&] { return req->isDone(); }));
      EXPECT_EQ(req->result(), WebResult::ConnectionError) << req->error();
      EXPECT_EQ(req->md5(), "");
    }
    // The temporary file goes when the I/O thread drops the transfer, which may be later than the
    // request is done. For the released request this is the only sign that the work has ended.
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"file.bin"});
  }
}

TEST_F(WebRequestTest, AFailedDownloadKeepsTheOldTarget) {
  const fs::path target = dir_.path() / "file.bin";
  // Downloads have a size limit of their own, apart from the one for bodies in memory; 1001 bytes
  // is just over it.
  engine::Settings::SetValue("http.maxFileBytes", 1000);
  for (const char* path : {"/status/404", "/cut/4000", "/bytes/1001"}) {
    SCOPED_TRACE(path);
    std::ofstream(target, std::ios::binary) << "old";
    auto req = WebRequest::Download(server_.Url(path), target);
    ASSERT_TRUE(SendAndWait(req));
    EXPECT_NE(req->result(), WebResult::Success);
    ASSERT_TRUE(Settled());
    EXPECT_EQ(ReadFile(target), "old");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"file.bin"});
  }
}

TEST_F(WebRequestTest, ADownloadWithAnExpectedDigestIsRenamedOnlyWhenItMatches) {
  const fs::path target = dir_.path() / "file.bin";
  const std::string good = Digest(EVP_md5(), testsupport::PatternBytes(5000));
  std::string bad = good;
  // Swapping the first digit gives a digest that is surely different yet still well formed, so it
  // fails by comparison and not by its shape.
  bad[0] = bad[0] == '0' ? '1' : '0';
  // The wrong digest must leave "old" in place and the right one must replace it, with the same
  // body served both times.
  for (const auto& [md5, ok] : {std::pair{bad, false}, std::pair{good, true}}) {
    SCOPED_TRACE(md5);
    std::ofstream(target, std::ios::binary) << "old";
    auto req = WebRequest::Download(server_.Url("/bytes/5000"), target, {.expectedMd5 = md5, .expectedSha256 = {}, .resumeKey = {}, .within = {}, .expectedSize = -1});
    ASSERT_TRUE(SendAndWait(req));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(req->result(), ok ? WebResult::Success : WebResult::DataProcessingError) << req->error();
    EXPECT_EQ(ReadFile(target), ok ? testsupport::PatternBytes(5000) : "old");
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"file.bin"});
  }
}

// A body longer than the caller's expected size stops at that size as a failure, with
// or without a Content-Length ahead of it; the old target stays.
TEST_F(WebRequestTest, ABodyLongerThanItsExpectedSizeFailsAtThatSize) {
  const fs::path target = dir_.path() / "file.bin";
  struct SizeCase {
    const char* path;
    int64_t expected;
    bool ok;
  };
  // The size is inclusive. The chunked body is three pieces of 8 bytes, so 24 passes and 23 is one
  // byte short.
  const SizeCase cases[] = {
      {"/bytes/5000", 5000, true},
      {"/bytes/5001", 5000, false},
      {"/bytes/300000", 4096, false},
      {"/chunked", 24, true},
      {"/chunked", 23, false},  // no Content-Length: cut while it streams
  };
  for (const SizeCase& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " expected " + std::to_string(c.expected));
    std::ofstream(target, std::ios::binary) << "old";
    auto req = WebRequest::Download(server_.Url(c.path), target,
                                    {.sha256 = false, .expectedMd5 = {}, .expectedSha256 = {}, .resumeKey = {},
                                     .within = {}, .expectedSize = c.expected});
    ASSERT_TRUE(SendAndWait(req));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(req->result(), c.ok ? WebResult::Success : WebResult::DataProcessingError) << req->error();
    if (!c.ok) {
      EXPECT_EQ(req->error(), "the body exceeds its expected size of " + std::to_string(c.expected) + " bytes");
      EXPECT_EQ(ReadFile(target), "old");
      // The count stays within the expected size even when the server offers far more, as with
      // 300000 bytes against 4096.
      EXPECT_LE(req->downloadedBytes(), static_cast<uint64_t>(c.expected));
    }
    EXPECT_EQ(Names(dir_.path()), std::vector<std::string>{"file.bin"});
  }
}

// With a folder to stay in, a target or partial-file name that leaves it is refused
// before anything is created; names that stay inside download as usual.
TEST_F(WebRequestTest, ADownloadWritesNothingOutsideItsFolder) {
  const fs::path inside = dir_.path() / "data";
  fs::create_directories(inside);
  // The link lies inside the folder but points to its parent, so "link/outside/b.bin" looks
  // contained as text and is not once the link is resolved.
  fs::create_symlink(dir_.path(), inside / "link");
  struct WhereCase {
    fs::path target;
    const char* resumeKey;
    bool ok;
  };
  // A partial file is named after its target, a dot and the key, so a key with slashes can lead
  // out as well: from "data/a/b.bin.x" three steps up reach the parent of "data". All refused rows
  // aim at the same "outside" folder, so one check covers them.
  const WhereCase cases[] = {
      {inside / "a/b.bin", "", true},
      {inside / "a/b.bin", "0123456789abcdef0123456789abcdef-300000", true},
      {inside / "a/../../outside/b.bin", "", false},
      {inside / "a/b.bin", "x/../../../outside/PWNED-300000", false},
      {inside / "link/outside/b.bin", "", false},  // through a symbolic link
      {dir_.path() / "outside/b.bin", "", false},
  };
  for (const WhereCase& c : cases) {
    SCOPED_TRACE(c.target.string() + " " + c.resumeKey);
    auto req = WebRequest::Download(server_.Url("/bytes/300000"), c.target,
                                    {.sha256 = false, .expectedMd5 = {}, .expectedSha256 = {},
                                     .resumeKey = c.resumeKey, .within = inside, .expectedSize = -1});
    ASSERT_TRUE(SendAndWait(req));
    ASSERT_TRUE(Settled());
    EXPECT_EQ(req->result(), c.ok ? WebResult::Success : WebResult::DataProcessingError) << req->error();
    if (!c.ok) {
      EXPECT_NE(req->error().find("is not inside"), std::string::npos) << req->error();
    }
    EXPECT_FALSE(fs::exists(dir_.path() / "outside")) << "nothing is created outside";
  }
  // The refused key row shares this target with the rows that succeeded, and must not have harmed
  // the file they wrote.
  EXPECT_EQ(ReadFile(inside / "a/b.bin"), testsupport::PatternBytes(300000));
}

TEST_F(WebRequestTest, NoMoreTransfersInFlightThanTheLimit) {
  engine::Settings::SetValue("http.maxTransfers", 2);
  std::atomic<int> open{0}, most{0};
  RawTcpServer raw([&](int fd, const std::function<bool()>& stop) {
    RawTcpServer::ReadRequestHead(fd, stop);
    const int now = ++open;
    // Raises the maximum without a lock. When another thread changed it first, the exchange fails
    // and loads the new value into seen, and the loop tries again only while now is still larger.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // The pause keeps connections open long enough to overlap if the client allows it.
    RawTcpServer::Pause(std::chrono::milliseconds(30), stop);
    --open;  // before the answer, so the next connection can only come after it
    RawTcpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nConnection: close\r\n\r\nok");
  });
  std::vector<std::shared_ptr<WebRequest>> reqs;
  for (int i = 0; i < 6; ++i) {
    reqs.push_back(WebRequest::Get(raw.Url("/" + std::to_string(i))));
    // All six are sent before any is awaited, so with a limit of 2 the others have to queue.
    reqs.back()->Send();
  }
  for (auto& r : reqs) {
    ASSERT_TRUE(WaitUntil([&] { return r->isDone(); }));
    EXPECT_EQ(r->text(), "ok") << r->error();
  }
  EXPECT_LE(most.load(), 2);
  // At least one shows that the counter ran at all; real overlap is not demanded, since it depends
  // on timing.
  EXPECT_GE(most.load(), 1);
}

// Requests to one host one after another share one kept-alive connection.
TEST_F(WebRequestTest, RequestsToOneHostReuseTheConnection) {
  std::atomic<int> connections{0};
  RawTcpServer raw([&](int fd, const std::function<bool()>& stop) {
    // The handler runs once per connection and answers requests in a loop, so this counts
    // connections and not requests. The answer carries a length and no "Connection: close", which
    // lets the client keep the connection.
    ++connections;
    while (RawTcpServer::ReadRequestHead(fd, stop) &&
           RawTcpServer::Send(fd, "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")) {
    }
  });
  for (int i = 0; i < 10; ++i) {
    auto req = WebRequest::Get(raw.Url("/" + std::to_string(i)));
    ASSERT_TRUE(SendAndWait(req));
    EXPECT_EQ(req->text(), "ok") << req->error();
  }
  EXPECT_EQ(connections.load(), 1);
}

// https goes through the system's certificate store: a self-signed server is refused.
TEST_F(WebRequestTest, AnHttpsServerWithAnUntrustedCertificateIsRefused) {
  const std::string cert = dir_ / "cert.pem", key = dir_ / "key.pem";
  // The certificate names the right host and is valid for a day, so the missing trust is what is
  // left to refuse. "-nodes" leaves the key without a passphrase, which the server could not ask
  // for.
  ASSERT_EQ(std::system(("openssl req -x509 -newkey rsa:2048 -nodes -subj /CN=127.0.0.1 -days 1 -keyout " + key +
                         " -out " + cert + " >/dev/null 2>&1")
                            .c_str()),
            0);
  httplib::SSLServer tls(cert.c_str(), key.c_str());
  tls.Get("/hello", [](const httplib::Request&, httplib::Response& res) { res.set_content("hello", "text/plain"); });
  // Binding comes before the thread starts, so the port is known here; listening blocks and
  // therefore needs its own thread.
  const int port = tls.bind_to_any_port("127.0.0.1");
  std::thread serving([&] { tls.listen_after_bind(); });
  while (!tls.is_running()) std::this_thread::yield();
  auto req = WebRequest::Get("https://127.0.0.1:" + std::to_string(port) + "/hello");
  ASSERT_TRUE(SendAndWait(req));
  EXPECT_EQ(req->result(), WebResult::ConnectionError);
  // The text must name the certificate, as a server that was simply not reachable would give the
  // same result kind.
  EXPECT_NE(req->error().find("certificate"), std::string::npos) << req->error();
  EXPECT_EQ(req->text(), "");
  // Stopping makes the listening call return; joining first would wait for ever.
  tls.stop();
  serving.join();
}

}  // namespace
