// Libraries opened at run time, and the large ones (OSMesa, libav) left unmapped by a
// program that draws no picture and plays no video.
#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/base/SharedLibrary.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/MeshRenderers.h"
#include "engine/scene/Camera.h"

using namespace engine;
using engine::base::SharedLibrary;

namespace {

std::string Maps() {
  std::ifstream in("/proc/self/maps");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

using Strlen = size_t (*)(const char*);

TEST(SharedLibraryTest, OpensTheFirstNameThatLoadsAndResolvesItsSymbols) {
  Strlen length = nullptr;
  const base::SymbolSlot symbols[] = {base::Slot("strlen", length)};
  const std::string names[] = {"libgh-no-such-library.so.1", "libc.so.6"};
  SharedLibrary lib;
  std::string error;
  ASSERT_TRUE(lib.Open(names, symbols, &error)) << error;
  EXPECT_EQ(lib.soname(), "libc.so.6");
  ASSERT_NE(length, nullptr);
  EXPECT_EQ(length("four"), 4u);
}

TEST(SharedLibraryTest, AMissingLibraryOrSymbolIsAnErrorText) {
  struct Case {
    std::string soname;
    const char* symbol;
    std::string expected;
  };
  const Case cases[] = {
      {"libgh-no-such-library.so.1", "strlen", "libgh-no-such-library.so.1: cannot open shared object file"},
      {"libc.so.6", "gh_no_such_symbol", "missing symbol gh_no_such_symbol in libc.so.6"},
  };
  for (const Case& c : cases) {
    Strlen f = nullptr;
    const base::SymbolSlot symbols[] = {base::Slot(c.symbol, f)};
    SharedLibrary lib;
    std::string error;
    EXPECT_FALSE(lib.Open(std::span(&c.soname, 1), symbols, &error)) << c.soname;
    EXPECT_NE(error.find(c.expected), std::string::npos) << error;
    EXPECT_FALSE(lib.isOpen());
  }
}

class LazyLibrariesTest : public enginetest::EngineTest {};

// ctest runs each test in a process of its own; in a whole-program run an earlier test
// may have drawn a picture or played a video already.
TEST_F(LazyLibrariesTest, AFrameLoopWithNoPictureOrVideoMapsNeitherOSMesaNorLibav) {
  const std::string before = Maps();
  if (before.find("libOSMesa") != std::string::npos || before.find("libavformat") != std::string::npos)
    GTEST_SKIP() << "an earlier test in this process loaded them";
  auto cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
  cam->isMainCamera = true;
  eng().RunFrames(5);
  const std::string after = Maps();
  EXPECT_EQ(after.find("libOSMesa"), std::string::npos);
  EXPECT_EQ(after.find("libavformat"), std::string::npos);
  EXPECT_EQ(after.find("libavcodec"), std::string::npos);
}

}  // namespace
