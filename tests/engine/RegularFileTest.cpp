// Reading the files the host is pointed at: only regular files within a bound.
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "EngineTestSupport.h"
#include "engine/base/JsonFile.h"
#include "engine/base/RegularFile.h"
#include "engine/base/Settings.h"

namespace {

using ::testing::HasSubstr;

// Sets up one sample of each awkward kind of file in a temporary directory: a FIFO, a small JSON
// file and one just over the size bound.
class RegularFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.path().empty());
    // Nobody writes to this FIFO, so an ordinary blocking open for reading would hang the test
    // instead of failing it.
    ASSERT_EQ(::mkfifo(fifo_.c_str(), 0600), 0);
    std::ofstream(small_) << "{\"a\": 1}";
    // Sparse: its size is all there is to it.
    std::ofstream{big_};
    // One byte over the bound. truncate extends the empty file without writing data, so the test
    // needs no 256 MiB of disk.
    ASSERT_EQ(::truncate(big_.c_str(), static_cast<off_t>(engine::kMaxFileBytes) + 1), 0);
  }
  // Turns the outcome into text, so that a file wrongly accepted shows up as "no error" in the
  // comparison. Only FileReadError is caught; an exception of another type fails the test.
  std::string Error(const std::string& path, size_t limit = engine::kMaxFileBytes) {
    try {
      engine::ReadRegularFile(path, limit);
    } catch (const engine::FileReadError& e) {
      return e.what();
    }
    return "no error";
  }

  // Must stay ahead of the paths below: members are initialised in the order of declaration, and
  // the paths are built from this directory.
  enginetest::TempDir dir_;
  const std::string fifo_ = dir_ / "fifo", small_ = dir_ / "small.json", big_ = dir_ / "big";
};

// None of these may block, run on forever or fill memory; each names the file.
TEST_F(RegularFileTest, AnythingButARegularFileWithinTheBoundIsRefused) {
  struct Case {
    std::string path;
    size_t limit;
    std::string reason;
  };
  // The device would supply bytes without end, so it has to be refused by its type and not by
  // reading up to the limit. The small file holds 8 bytes, hence the refusal at a limit of 7.
  const Case cases[] = {
      {fifo_, engine::kMaxFileBytes, "is a FIFO, not a regular file"},
      {"/dev/zero", engine::kMaxFileBytes, "is a device, not a regular file"},
      {dir_.path().string(), engine::kMaxFileBytes, "cannot be read (Is a directory)"},
      {dir_ / "none", engine::kMaxFileBytes, "cannot be read (No such file or directory)"},
      {big_, engine::kMaxFileBytes, "is larger than 268435456 bytes"},
      {small_, 7, "is larger than 7 bytes"},
  };
  for (const Case& c : cases) EXPECT_EQ(Error(c.path, c.limit), "'" + c.path + "' " + c.reason);
  // The limit is inclusive: 8 bytes pass a limit of 8.
  EXPECT_EQ(engine::ReadRegularFile(small_, 8), "{\"a\": 1}");
}

TEST_F(RegularFileTest, JsonAndSettingsFilesGoThroughTheSameChecks) {
  try {
    engine::ReadJsonFile(fifo_, "events file");
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    // Here the caller's label and the path come first and the reason follows after a colon,
    // without the quotes that ReadRegularFile puts round the path.
    EXPECT_EQ(std::string(e.what()), "events file " + fifo_ + ": is a FIFO, not a regular file");
  }
  try {
    engine::Settings::Load(fifo_);
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "settings file " + fifo_ + ": is a FIFO, not a regular file");
  }
  EXPECT_EQ(engine::ReadJsonFile(small_, "device profile")["a"], 1);
}

// An array file is handed over element by element, each element the same document a
// whole-file parse gives; what is not one JSON array is refused whole.
TEST_F(RegularFileTest, ArrayFilesAreReadElementByElement) {
  const std::string path = dir_ / "array.json";
  auto elements = [&](const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
    nlohmann::json got = nlohmann::json::array();
    // The index must equal the number of elements received so far, which checks that they come in
    // order, from 0, with none skipped or repeated.
    engine::ReadJsonArrayFile(path, "events file", 1024, [&](nlohmann::json e, size_t i) {
      EXPECT_EQ(i, got.size());
      got.push_back(std::move(e));
    });
    return got;
  };
  // The samples aim at places where splitting can differ from a whole parse: brackets nested in
  // elements, empty containers, a repeated key, and 18446744073709551615, the largest unsigned
  // 64-bit value, which does not fit a signed one.
  for (const char* text : {"[]", " [1, \"two\", null, true, -3.5, 18446744073709551615]",
                           R"([{"frame": 1, "a": {"b": [1, [2, {"c": []}], {}]}, "a2": "x"}, [[]], {}])",
                           R"([{"k": 1, "k": 2}])"})
    EXPECT_EQ(elements(text), nlohmann::json::parse(text)) << text;

  auto error = [&](const std::string& text, size_t limit = 1024) {
    std::ofstream(path, std::ios::binary) << text;
    try {
      engine::ReadJsonArrayFile(path, "events file", limit, [](nlohmann::json, size_t) {});
    } catch (const std::runtime_error& e) {
      return std::string(e.what());
    }
    return std::string("no error");
  };
  // Covers a wrong top-level type, an array cut short, a second array after the first, and size:
  // 2000 spaces and two brackets are 2002 bytes, over the limit of 1024, although the JSON itself
  // is valid.
  const struct {
    std::string text;
    size_t limit;
    std::string reason;
  } cases[] = {
      {R"({"frame": 1})", 1024, "must hold a JSON array"},
      {"17", 1024, "must hold a JSON array"},
      {"[1, 2", 1024, "is not valid JSON"},
      {"[1] [2]", 1024, "is not valid JSON"},
      {"", 1024, "is not valid JSON"},
      {"[" + std::string(2000, ' ') + "]", 1024, "is larger than 1024 bytes"},
  };
  for (const auto& c : cases) EXPECT_EQ(error(c.text, c.limit), "events file " + path + ": " + c.reason) << c.text;
  EXPECT_EQ(error("[1]", 1024), "no error");
  try {
    std::ofstream(path, std::ios::binary) << "[1, 2, 3]";
    int seen = 0;
    engine::ReadJsonArrayFile(path, "events file", 1024, [&](nlohmann::json, size_t i) {
      ++seen;
      // Thrown from inside the callback on the second element. The exact text is expected back,
      // without the label and path that the reader adds to its own errors.
      if (i == 1) throw std::runtime_error("entry 1 is bad");
    });
    FAIL() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()), "entry 1 is bad") << "the caller's error passes through";
  }
}

}  // namespace
