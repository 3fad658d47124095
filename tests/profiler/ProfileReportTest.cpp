/*
 * Checks the profile file from both ends: the writer that appends one JSON line per engine frame,
 * and the reader, summary and HTML report that consume those lines. The writer tests run a frame
 * first and then call WriteFrame, so that each line carries the figures of the frame just
 * finished, and they close the writer before reading the file back. The reader tests feed
 * ParseProfile literal text, while ReadProfile takes a path and also guards the file size. Tests
 * that touch the disk share a fixture that gives each its own temporary directory and a reset
 * engine.
 */
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <random>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "engine/Engine.h"
#include "engine/platform/Application.h"
#include "engine/platform/CrashReporter.h"
#include "engine/profiling/Statistics.h"
#include "profiler/ProfileReport.h"
#include "profiler/ProfileWriter.h"

namespace {

namespace fs = std::filesystem;
using namespace Profiling;
using ::testing::HasSubstr;

// Two frames of the same shape. Each nested object is a category, and the reader joins its name to
// the statistic's, giving series such as "Memory/GC Used Memory".
const char* const kLine1 = R"({"frame":1,"time":0.01,"workMs":2.5,"Memory":{"GC Used Memory":100},"Render":{"Draw Calls Count":3}})";
const char* const kLine2 = R"({"frame":2,"time":0.02,"workMs":4.5,"Memory":{"GC Used Memory":300},"Render":{"Draw Calls Count":5}})";

class ProfileFileTest : public ::testing::Test {
 protected:
  // The random suffix keeps runs at the same time out of each other's directory. The engine reset
  // lets frame numbers and statistics start afresh, which the tests that expect the first line to
  // be frame 1 depend on.
  void SetUp() override {
    std::random_device rd;
    dir_ = fs::temp_directory_path() / ("gh_profile_" + std::to_string(rd()));
    fs::create_directories(dir_);
    engine::Engine::Reset();
  }
  void TearDown() override {
    engine::Engine::Reset();
    fs::remove_all(dir_);
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

TEST(ProfileReaderTest, ReadsEveryFrameAndSeries) {
  Profile p = ParseProfile(std::string(kLine1) + "\n" + kLine2 + "\n", "p");
  ASSERT_EQ(p.frame.size(), 2u);
  EXPECT_EQ(p.workMs[1], 4.5);
  EXPECT_EQ(p.series.at("Memory/GC Used Memory"), (std::vector<double>{100, 300}));
  EXPECT_EQ(p.series.at("Render/Draw Calls Count"), (std::vector<double>{3, 5}));
  EXPECT_TRUE(p.warnings.empty());
}

TEST(ProfileReaderTest, ACutLastLineIsSkippedWithAWarning) {
  // Forty characters of the second line with no newline after them stand for a write that was
  // interrupted. Because whole frames come before it, the reader drops the tail and warns instead
  // of failing.
  std::string text = std::string(kLine1) + "\n" + kLine2 + "\n" + std::string(kLine2).substr(0, 40);
  Profile p = ParseProfile(text, "p");
  EXPECT_EQ(p.frame.size(), 2u);
  ASSERT_EQ(p.warnings.size(), 1u);
  EXPECT_THAT(p.warnings[0], HasSubstr("line 3 is cut short; skipped"));
}

TEST(ProfileReaderTest, BadInputGivesAOneLineError) {
  // A broken line is forgiven only at the end of a file that already gave a frame. The same cut
  // text as the sole line is an error, and so is a broken line with a good one after it. The last
  // case is made of spaces, yet it must be reported for its length.
  const std::pair<std::string, const char*> cases[] = {
      {"", "is empty"},
      {"\n\n", "holds no frame"},
      {"not json\n", "line 1 is not JSON"},
      {std::string(kLine1).substr(0, 30), "line 1 is not JSON"},  // nothing before the cut line
      {std::string(kLine1) + "\n{broken\n" + kLine2 + "\n", "line 2 is not JSON"},
      {"[1,2,3]\n", "line 1 is not a frame object"},
      {R"({"frame":"one","workMs":1})" "\n", "line 1: frame is not a number"},
      {R"({"frame":1,"workMs":1,"Memory":[1]})" "\n", "line 1: Memory is not an object"},
      {R"({"frame":1,"workMs":1,"Memory":{"x":"y"}})" "\n", "line 1: x is not a number"},
      {std::string(kLine1) + "\n" + std::string(kMaxLineBytes + 10, ' ') + "\n", "line 2 is longer than 1 MiB"},
  };
  for (const auto& [text, message] : cases) {
    try {
      ParseProfile(text, "p");
      ADD_FAILURE() << "accepted: " << text.substr(0, 60);
    } catch (const ProfileError& e) {
      EXPECT_THAT(e.what(), HasSubstr(message));
      // The message has to stay on one line even when the input it complains about holds newlines.
      EXPECT_EQ(std::string(e.what()).find('\n'), std::string::npos);
    }
  }
}

TEST_F(ProfileFileTest, AHugeFileIsRefusedUnread) {
  const std::string path = Path("huge.jsonl");
  { std::ofstream(path) << kLine1 << "\n"; }
  // One byte past the limit is enough to be refused. The first line is valid, so the size alone
  // causes the error.
  fs::resize_file(path, kMaxFileBytes + 1);  // sparse: no disk taken
  try {
    ReadProfile(path);
    ADD_FAILURE() << "accepted";
  } catch (const ProfileError& e) {
    EXPECT_THAT(e.what(), HasSubstr("is too large"));
  }
}

TEST(ProfileSummaryTest, MinMedianP99Max) {
  std::vector<double> values;
  // The values go in descending, so a summary that did not sort would swap min and max. Over 1 to
  // 100 the median is 50, an actual value and not the mean 50.5, and p99 is the 99th value. A
  // single value serves as every figure.
  for (int i = 100; i >= 1; --i) values.push_back(i);
  Summary s = Summarise(values);
  EXPECT_EQ(s.min, 1);
  EXPECT_EQ(s.median, 50);
  EXPECT_EQ(s.p99, 99);
  EXPECT_EQ(s.max, 100);
  Summary one = Summarise({7});
  EXPECT_EQ(one.p99, 7);
}

TEST(ProfilePageTest, ThePageInlinesTheLibraryAndTheDataWithoutEndingItsScripts) {
  Profile p = ParseProfile(std::string(kLine1) + "\n" + kLine2 + "\n", "p");
  // A series name comes from the profile, so it may hold markup. In the table it must appear as
  // entities, and inside a script "</" is written "<\/", which means the same in a JavaScript
  // string but does not end the script element. For {1, 2} the row reads min 1, median 1, p99 2,
  // max 2.
  p.series["Scripts/</script><b>x"] = {1, 2};
  const std::string page = BuildReportHtml(p, {"var lib = '</script>';", ".u{}", "MIT licence text"}, "t");
  EXPECT_THAT(page, HasSubstr("var lib = '<\\/script>';"));
  EXPECT_THAT(page, HasSubstr("MIT licence text"));
  EXPECT_THAT(page, HasSubstr("<td>Scripts/&lt;/script&gt;&lt;b&gt;x</td><td>1</td><td>1</td><td>2</td><td>2</td>"));
  // The page must work offline, so it may not refer to a web address.
  EXPECT_EQ(page.find("http://"), std::string::npos);
  EXPECT_EQ(page.find("https://"), std::string::npos);
}

TEST_F(ProfileFileTest, EveryFrameIsOneParseableLine) {
  {
    ProfileWriter writer(Path("run.jsonl"));
    for (int i = 0; i < 600; ++i) {
      // The sample has to come before RunFrames, which closes the frame it belongs to. The loop
      // samples i in frame i + 1, hence the n - 1 expected for line n below.
      engine::profiling::Statistics::Sample(engine::profiling::Category::Render, "Draw Calls Count", i);
      engine::Engine::Instance().RunFrames(1);
      writer.WriteFrame(std::chrono::microseconds(100 + i));
    }
    EXPECT_TRUE(writer.Close());
  }
  std::ifstream in(Path("run.jsonl"));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    ++n;
    auto j = nlohmann::json::parse(line);
    EXPECT_EQ(j["frame"], n);
    EXPECT_EQ(j["Render"]["Draw Calls Count"], n - 1);
    EXPECT_GT(j["Memory"]["System Used Memory"].get<int64_t>(), 0);
  }
  EXPECT_EQ(n, 600);
  Profile p = ReadProfile(Path("run.jsonl"));
  EXPECT_EQ(p.frame.size(), 600u);
}

// Each line holds its own frame's figures, every statistic under its category in the
// order they were declared, a scaled one as a float; one declared during the run joins
// the lines from its frame on. More frames than the writer queues, so its slots are reused.
TEST_F(ProfileFileTest, EachLineHoldsEveryStatisticOfItsFrame) {
  using engine::profiling::Category;
  using engine::profiling::Statistics;
  // A scale of 10 stores tenths as integers: the first sample, 7 * 0 + 3 = 3, is written as 0.3.
  const auto fps = Statistics::Declare(Category::Scripts, "FPS", 10);
  const int frames = static_cast<int>(ProfileWriter::kMaxPendingLines) + 500;
  std::vector<nlohmann::ordered_json> expected;
  {
    ProfileWriter writer(Path("run.jsonl"));
    for (int i = 0; i < frames; ++i) {
      Statistics::Sample(fps, 7 * i + 3);
      // The statistic is declared by its first sample, in frame 1001. Line index 999 must
      // therefore lack it, while index 1001 holds the value 1001.
      if (i >= 1000) Statistics::Sample(Category::Render, "Late Count", i);
      engine::Engine::Instance().RunFrames(1);
      // The expected line is taken from Statistics right after the frame, before the next one
      // replaces the values. ordered_json keeps insertion order, so the later comparison also
      // covers the order of the members.
      nlohmann::ordered_json line;
      line["frame"] = i + 1;
      line["workMs"] = (250 + i) / 1000.0;
      for (Category category : {Category::Memory, Category::Render, Category::Scripts}) {
        auto& group = line[engine::profiling::CategoryName(category)] = nlohmann::ordered_json::object();
        const auto& all = Statistics::All();
        for (size_t id = 0; id < all.size(); ++id) {
          if (all[id].category != category) continue;
          const int64_t value = Statistics::LastValue(static_cast<engine::profiling::StatId>(id));
          if (all[id].scale == 1)
            group[all[id].name] = value;
          else
            group[all[id].name] = static_cast<double>(value) / all[id].scale;
        }
      }
      expected.push_back(std::move(line));
      writer.WriteFrame(std::chrono::microseconds(250 + i));
    }
    EXPECT_TRUE(writer.Close());
  }
  std::ifstream in(Path("run.jsonl"));
  size_t n = 0;
  for (std::string text; std::getline(in, text); ++n) {
    // Stops before expected[n] is indexed past its end should the file hold too many lines.
    ASSERT_LT(n, expected.size());
    auto line = nlohmann::ordered_json::parse(text);
    // The time is not predicted by the expected lines, so it is left out of the comparison.
    line.erase("time");
    // Compared as values in order: a float statistic's 1.0 is written as 1.
    ASSERT_TRUE(line == expected[n]) << "line " << n + 1 << ":\n" << text << "\nexpected:\n" << expected[n].dump();
  }
  EXPECT_EQ(n, expected.size());
  EXPECT_EQ(expected[0]["Scripts"]["FPS"], 0.3);
  EXPECT_FALSE(expected[999]["Render"].contains("Late Count"));
  EXPECT_EQ(expected[1001]["Render"]["Late Count"], 1001);
}

// The nice value of each thread of this process but the calling one (/proc/self/task).
std::vector<int> OtherThreadsNice() {
  std::vector<int> nice;
  for (const auto& task : fs::directory_iterator("/proc/self/task")) {
    if (task.path().filename() == std::to_string(gettid())) continue;
    std::ifstream in(task.path() / "stat");
    std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const size_t end = stat.rfind(')');  // the name in parentheses may hold spaces
    // A thread can end between the listing and the read, which leaves the text empty; it is then
    // passed over.
    if (end == std::string::npos) continue;
    // Skipping the parenthesis and the space after it puts the stream at field 3. The loop
    // consumes sixteen fields, and the next one read is field 19, the nice value.
    std::istringstream fields(stat.substr(end + 2));
    std::string field;
    for (int i = 3; i < 19 && fields >> field;) ++i;  // fields 3 .. 18
    int value = 0;
    if (fields >> value) nice.push_back(value);
  }
  return nice;
}

// The writer formats and writes below the game thread's priority, so sharing a core it
// gives way to the frames.
TEST_F(ProfileFileTest, TheWriterThreadRunsBelowTheGameThread) {
  // Counted before the writer exists, so a thread that already has the writer's nice value cannot
  // pass for it.
  const auto before = OtherThreadsNice();
  ProfileWriter writer(Path("nice.jsonl"));
  bool lowered = false;
  // The writer's thread lowers itself some time after the constructor returns, so the test polls,
  // for about a second at the most.
  for (int i = 0; i < 1000 && !lowered; ++i) {
    const auto now = OtherThreadsNice();
    lowered = std::count(now.begin(), now.end(), ProfileWriter::kWriterNice) >
              std::count(before.begin(), before.end(), ProfileWriter::kWriterNice);
    if (!lowered) usleep(1000);
  }
  EXPECT_TRUE(lowered);
  // A greater nice value means a lower priority.
  EXPECT_GT(ProfileWriter::kWriterNice, getpriority(PRIO_PROCESS, static_cast<id_t>(gettid())));
  EXPECT_TRUE(writer.Close());
}

TEST_F(ProfileFileTest, RefusesAFileThatIsNotRegular) {
  // /dev/null can be opened for writing but is a device, so being able to open the path is not
  // enough. Missing parent directories are not created either.
  EXPECT_THROW(ProfileWriter("/dev/null"), std::runtime_error);
  EXPECT_THROW(ProfileWriter(Path("missing/dir/p.jsonl")), std::runtime_error);
}

// A crash signal still leaves every frame written so far on disk.
TEST_F(ProfileFileTest, ACrashKeepsTheFramesWrittenSoFar) {
  const std::string path = Path("crash.jsonl");
  // The crash happens in a child process, so that the signal ends the child and the test can
  // inspect the file it left.
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    engine::Application::SetPersistentDataPath(dir_.string());
    engine::CrashReporter::EnableExceptionHandler();
    ProfileWriter writer(path);
    for (int i = 0; i < 300; ++i) {
      engine::Engine::Instance().RunFrames(1);
      writer.WriteFrame(std::chrono::microseconds(10));
    }
    raise(SIGSEGV);
    // Reached only if the signal did not end the child; the exit would then be a normal one and
    // the WIFSIGNALED check would fail.
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status));
  std::ifstream in(path);
  int n = 0;
  for (std::string line; std::getline(in, line);) ++n;
  // The raw count tolerates an extra cut line at the end, while the reader must find exactly the
  // 300 whole frames. Close was never called, so they reached the disk without it.
  EXPECT_GE(n, 300);
  EXPECT_EQ(ReadProfile(path).frame.size(), 300u);
}

}  // namespace
