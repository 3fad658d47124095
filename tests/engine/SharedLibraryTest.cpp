// Libraries opened at run time, and the large ones (OSMesa, libav) left unmapped by a
// program that draws no picture and plays no video.
#include <fstream>
#include <sstream>

#include "EngineTestSupport.h"
#include "engine/base/SharedLibrary.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/MeshRenderers.h"
#include "engine/scene/Camera.h"
#include "support/Command.h"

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

// In a process of its own (this program run again for this test alone): earlier tests of
// a whole-program run may have drawn a picture or played a video.
TEST_F(LazyLibrariesTest, AFrameLoopWithNoPictureOrVideoMapsNoPictureOrVideoLibrary) {
  if (!std::getenv("GH_LAZY_LIBRARIES_CHILD")) {
    auto r = testsupport::RunCommand(
        "GH_LAZY_LIBRARIES_CHILD=1 " + std::filesystem::read_symlink("/proc/self/exe").string() +
        " --gtest_filter=LazyLibrariesTest.AFrameLoopWithNoPictureOrVideoMapsNoPictureOrVideoLibrary 2>&1");
    EXPECT_EQ(r.exitCode, 0) << r.output;
    EXPECT_NE(r.output.find("[  PASSED  ] 1 test"), std::string::npos) << r.output;
    return;
  }
  auto cam = GameObject::Create("Main Camera")->AddComponent<Camera>();
  cam->isMainCamera = true;
  eng().RunFrames(5);
  const std::string maps = Maps();
  for (const char* library :
       {"libOSMesa", "libLLVM", "libavformat", "libavcodec", "libswscale", "libcairo", "libpango"})
    EXPECT_EQ(maps.find(library), std::string::npos) << library << " is mapped";
}

}  // namespace
