// Resumable downloads: a body cut off by the connection stays beside its target under
// its key, and the next download with that key asks only for the rest; a partial body
// whose bytes are not the listed ones is never taken.
#include <gtest/gtest.h>


#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/base/Settings.h"
#include "engine/http/HttpClient.h"
#include "engine/http/WebRequest.h"
#include "support/HttpTestServer.h"
#include "support/HttpWait.h"
#include "support/FileBytes.h"

namespace fs = std::filesystem;
using engine::WebRequest;
using engine::WebResult;

namespace {

using testsupport::Md5Hex;
using testsupport::ReadFile;

constexpr size_t kSize = 600000;

class WebRequestResumeTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::Log::SetEchoToStderr(false); }
  void TearDown() override { engine::Log::SetEchoToStderr(true); }

  // "/file": the whole body, ranges honoured; "/cut": the body's length announced, then
  // the connection closed half-way.
  testsupport::HttpTestServer server_{[this](httplib::Server& s) {
    s.Get("/file", [this](const httplib::Request& req, httplib::Response& res) {
      {
        std::lock_guard lock(mutex_);
        ranges_.push_back(req.get_header_value("Range"));
      }
      res.set_content(body_, "application/octet-stream");
    });
  }};
  const std::string body_ = testsupport::PatternBytes(kSize);
  std::mutex mutex_;
  std::vector<std::string> ranges_;
  enginetest::TempDir dir_;
};

TEST_F(WebRequestResumeTest, ACutBodyIsKeptAndTheNextDownloadAsksOnlyForTheRest) {
  const fs::path target = dir_.path() / "big.bin";
  const std::string key = Md5Hex(body_) + "-" + std::to_string(kSize);
  const fs::path partial = target.string() + "." + key + engine::kResumableSuffix;
  auto cut = WebRequest::Download(server_.Url("/cut/" + std::to_string(kSize)), target,
                                  {.sha256 = false, .expectedMd5 = Md5Hex(body_), .expectedSha256 = {}, .resumeKey = key, .within = {}, .expectedSize = -1});
  ASSERT_TRUE(testsupport::SendAndWait(cut));
  EXPECT_EQ(cut->result(), WebResult::ConnectionError) << cut->error();
  ASSERT_TRUE(testsupport::WaitUntil([] { return engine::http::HttpClient::Instance().Outstanding() == 0; }));
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(fs::exists(partial));
  const auto kept = fs::file_size(partial);
  ASSERT_GT(kept, 0u);
  ASSERT_LT(kept, kSize);
  EXPECT_EQ(ReadFile(partial), body_.substr(0, kept)) << "the kept bytes are the body's first ones";

  auto rest = WebRequest::Download(server_.Url("/file"), target,
                                   {.sha256 = true, .expectedMd5 = Md5Hex(body_), .expectedSha256 = {}, .resumeKey = key, .within = {}, .expectedSize = -1});
  ASSERT_TRUE(testsupport::SendAndWait(rest));
  ASSERT_EQ(rest->result(), WebResult::Success) << rest->error();
  EXPECT_EQ(ReadFile(target), body_);
  EXPECT_EQ(rest->md5(), Md5Hex(body_)) << "the digest covers the kept bytes too";
  EXPECT_FALSE(fs::exists(partial));
  std::lock_guard lock(mutex_);
  ASSERT_EQ(ranges_.size(), 1u);
  EXPECT_EQ(ranges_[0], "bytes=" + std::to_string(kept) + "-");
}

// Kept bytes that are not the start of the listed body: the whole is refused by its
// digest and the partial file goes, so the next attempt starts afresh.
TEST_F(WebRequestResumeTest, AForeignPartialBodyIsNeverTakenAndIsDropped) {
  const fs::path target = dir_.path() / "big.bin";
  const std::string key = Md5Hex(body_) + "-" + std::to_string(kSize);
  const fs::path partial = target.string() + "." + key + engine::kResumableSuffix;
  std::ofstream(partial, std::ios::binary) << std::string(1000, 'z');
  const engine::DownloadOptions options{.sha256 = false, .expectedMd5 = Md5Hex(body_), .expectedSha256 = {}, .resumeKey = key, .within = {}, .expectedSize = -1};
  auto first = WebRequest::Download(server_.Url("/file"), target, options);
  ASSERT_TRUE(testsupport::SendAndWait(first));
  EXPECT_EQ(first->result(), WebResult::DataProcessingError);
  EXPECT_FALSE(fs::exists(target));
  EXPECT_FALSE(fs::exists(partial));
  auto second = WebRequest::Download(server_.Url("/file"), target, options);
  ASSERT_TRUE(testsupport::SendAndWait(second));
  ASSERT_EQ(second->result(), WebResult::Success) << second->error();
  EXPECT_EQ(ReadFile(target), body_);
}

}  // namespace
