// gamehost run --profile-out and gamehost report as a user runs them, and the report page
// in headless Chromium: it loads without console errors and its screenshot shows the plots.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include <nlohmann/json.hpp>

#include "support/Command.h"

#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

namespace fs = std::filesystem;

namespace {

// A hung process is killed after 120 seconds and timeout then reports a status of its own, so the
// exit code checks fail instead of the test blocking forever.
testsupport::CommandResult Gamehost(const std::string& args) {
  return testsupport::RunCommand("timeout 120 " + std::string(GH_BINARY_DIR) + "/gamehost " + args + " 2>&1");
}

// Holds a small game and every file the commands produce in one temporary directory, the browser's
// profile included, so that TearDown removes it all.
class ProfileCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    root_ = fs::temp_directory_path() / ("gh_profile_cmd_" + std::to_string(rd()));
    fs::create_directories(root_ / "app" / "Lua");
    // The global t keeps its thousand small tables reachable, so the Lua heap has something to
    // show in the profile.
    std::ofstream(root_ / "app" / "Lua" / "Main.lua") << "function Main() t = {} for i = 1, 1000 do t[i] = {i} end end\n";
  }
  void TearDown() override { fs::remove_all(root_); }
  std::string Path(const std::string& name) const { return (root_ / name).string(); }
  std::string RunArgs() const { return "run --app " + Path("app") + " --data " + Path("data"); }
  fs::path root_;
};

// Pixels of the page's plot colours in a screenshot: the frame-time line's 16.7 ms
// (green) and 33 ms (red) marks and the memory lines.
struct Colours {
  int green = 0, red = 0, purple = 0;
};

// Counts the pixels close to each plot colour. An image that cannot be read gives zero for all
// three, which fails the caller's thresholds.
Colours CountPlotColours(const std::string& png) {
  int w = 0, h = 0, n = 0;
  // Asking for 3 channels makes the buffer RGB whatever the file holds, which the step of 3 bytes
  // per pixel relies on; n receives the file's own channel count.
  unsigned char* px = stbi_load(png.c_str(), &w, &h, &n, 3);
  Colours c;
  if (!px) return c;
  auto near = [](const unsigned char* p, int r, int g, int b) {
    // The tolerance admits slightly blended line pixels: for a red value of 0x2c, which is 44, it
    // accepts 15 to 73. The accepted red ranges of the three colours do not overlap, so a pixel
    // counts for one colour at most.
    return std::abs(p[0] - r) < 30 && std::abs(p[1] - g) < 30 && std::abs(p[2] - b) < 30;
  };
  for (int i = 0; i < w * h; ++i) {
    const unsigned char* p = px + 3 * i;
    if (near(p, 0x2c, 0xa0, 0x2c)) ++c.green;
    if (near(p, 0xd6, 0x27, 0x28)) ++c.red;
    if (near(p, 0x94, 0x67, 0xbd)) ++c.purple;
  }
  stbi_image_free(px);
  return c;
}

TEST_F(ProfileCommandTest, A600FrameRunGivesOneLinePerFrameAndAReportThatLoadsInABrowser) {
  auto run = Gamehost(RunArgs() + " --frames 600 --profile-out " + Path("run.jsonl"));
  ASSERT_EQ(run.exitCode, 0) << run.output;
  std::ifstream in(Path("run.jsonl"));
  int lines = 0;
  int64_t luaHeap = 0;
  for (std::string line; std::getline(in, line);) {
    ++lines;
    auto j = nlohmann::json::parse(line);
    // The counter is raised before this check, so frames must start at 1 and rise by one per line;
    // a skipped or repeated frame stops the test here.
    ASSERT_EQ(j["frame"], lines);
    ASSERT_TRUE(j["workMs"].is_number());
    ASSERT_TRUE(j["Render"].contains("Draw Calls Count"));
    // Keeps the peak, since a collection can make the heap smaller from one frame to the next.
    luaHeap = std::max(luaHeap, j["Memory"]["GC Used Memory"].get<int64_t>());
  }
  EXPECT_EQ(lines, 600);
  EXPECT_GT(luaHeap, 0);

  auto report = Gamehost("report " + Path("run.jsonl") + " -o " + Path("report.html"));
  ASSERT_EQ(report.exitCode, 0) << report.output;
  ASSERT_TRUE(fs::exists(Path("report.html")));
  // A finished report must leave no partial file beside it.
  EXPECT_FALSE(fs::exists(Path("report.html.part")));

  const std::string chromium = "timeout 90 chromium --headless --no-sandbox --disable-gpu --hide-scrollbars "
                               "--user-data-dir=" + Path("chromium") + " ";
  // Checked before the first launch, so a missing browser is reported by name and not as an
  // obscure exit code.
  if (testsupport::RunCommand("command -v chromium >/dev/null 2>&1").exitCode != 0)
    GTEST_FAIL() << "chromium is not installed (scripts/setup.sh installs it)";
  // The page records every script error and console error into its status.
  auto dom = testsupport::RunCommand(chromium + "--enable-logging=stderr --v=0 --dump-dom file://" +
                                     Path("report.html") + " 2>" + Path("console.txt"));
  ASSERT_EQ(dom.exitCode, 0) << dom.output;
  EXPECT_NE(dom.output.find("<body data-status=\"ok\""), std::string::npos) << dom.output.substr(0, 2000);
  EXPECT_NE(dom.output.find("uplot"), std::string::npos);  // the charts were built
  // The browser's stderr went to this file, apart from the dumped page on stdout, so console
  // messages can be checked line by line.
  std::ifstream console(Path("console.txt"));
  for (std::string line; std::getline(console, line);)
    EXPECT_EQ(line.find(":CONSOLE("), std::string::npos) << line;

  auto shot = testsupport::RunCommand(chromium + "--window-size=1200,1000 --screenshot=" + Path("shot.png") +
                                      " file://" + Path("report.html") + " 2>&1");
  ASSERT_EQ(shot.exitCode, 0) << shot.output;
  Colours c = CountPlotColours(Path("shot.png"));
  EXPECT_GT(c.green, 200);   // the 16.7 ms line across the frame-time plot
  EXPECT_GT(c.red, 200);     // the 33 ms line
  EXPECT_GT(c.purple, 200);  // the process memory line
}

// Separates damage that rejects a profile from damage that is tolerated: a broken line in the
// middle is an error, while an incomplete last line only gives a warning. The tolerated case must
// stay after the loop, because it creates the out.html that the loop expects to be absent.
TEST_F(ProfileCommandTest, BadProfilesGiveAOneLineErrorAndExitCode2) {
  const std::string good = R"({"frame":1,"time":0,"workMs":1,"Memory":{},"Render":{},"Scripts":{}})";
  const struct {
    std::string name, content, message;
  } cases[] = {
      {"empty.jsonl", "", "is empty"},
      {"text.jsonl", "hello world\n", "line 1 is not JSON"},
      {"middle.jsonl", good + "\n{\"frame\":\n" + good + "\n", "line 2 is not JSON"},
  };
  for (const auto& c : cases) {
    std::ofstream(Path(c.name), std::ios::binary) << c.content;
    auto r = Gamehost("report " + Path(c.name) + " -o " + Path("out.html"));
    EXPECT_EQ(r.exitCode, 2) << c.name << "\n" << r.output;
    EXPECT_TRUE(r.output.starts_with("gamehost report: profile file " + Path(c.name))) << r.output;
    // Exactly one newline in the merged output means the message is a single line with nothing
    // printed around it.
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
    EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    EXPECT_FALSE(fs::exists(Path("out.html"))) << c.name;
  }
  {
    std::ofstream(Path("huge.jsonl")) << good << "\n";
    // Extends the file with zero bytes to 536,870,913, one more than 512 MiB. The first line is
    // valid, and the error expected is about the size, not about the JSON.
    fs::resize_file(Path("huge.jsonl"), (uint64_t{512} << 20) + 1);
    auto r = Gamehost("report " + Path("huge.jsonl") + " -o " + Path("out.html"));
    EXPECT_EQ(r.exitCode, 2) << r.output;
    EXPECT_NE(r.output.find("is too large"), std::string::npos) << r.output;
    EXPECT_EQ(std::count(r.output.begin(), r.output.end(), '\n'), 1) << r.output;
  }
  {
    // The third line keeps 25 characters, ending inside the key "workMs", and has no newline, as
    // when a run is stopped in the middle of writing.
    std::ofstream(Path("cut.jsonl"), std::ios::binary) << good << "\n" << good << "\n" << good.substr(0, 25);
    auto r = Gamehost("report " + Path("cut.jsonl") + " -o " + Path("out.html"));
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("warning: profile file " + Path("cut.jsonl") + ": line 3 is cut short; skipped"),
              std::string::npos)
        << r.output;
    EXPECT_TRUE(fs::exists(Path("out.html")));
  }
  auto missing = Gamehost("report " + Path("nothing.jsonl") + " -o " + Path("x.html"));
  EXPECT_EQ(missing.exitCode, 2) << missing.output;
}

}  // namespace
