/*
 * Checks that addresses inside the package map to files under the streaming assets folder, that
 * plain file addresses and paths give the bare path, and that package addresses leading elsewhere
 * throw.
 */
#include "engine/assets/ContentPath.h"

#include <stdexcept>

#include <gtest/gtest.h>

#include "engine/platform/Application.h"
#include "engine/Engine.h"

namespace engine {
namespace {

TEST(ContentPath, MapsAddressesToFiles) {
  Engine::Reset();
  Application::SetDataPath("/opt/app");
  Application::SetStreamingAssetsPath("/opt/app/StreamingAssets");
  EXPECT_EQ(ContentPath::PackageAssetsAddress(), "jar:file:///opt/app!/assets/");
  EXPECT_EQ(ContentPath::ToFilePath("jar:file:///opt/app!/assets/lua/a.abpak"), "/opt/app/StreamingAssets/lua/a.abpak");
  // A ".." that stays below the assets root is accepted and kept as written, not shortened to y.
  EXPECT_EQ(ContentPath::ToFilePath("jar:file:///opt/app!/assets/x/../y"), "/opt/app/StreamingAssets/x/../y");
  EXPECT_EQ(ContentPath::ToFilePath("file:///tmp/x"), "/tmp/x");
  EXPECT_EQ(ContentPath::ToFilePath("file:////tmp/x"), "//tmp/x");
  EXPECT_EQ(ContentPath::ToFilePath("/tmp/y"), "/tmp/y");
  // The second address climbs one level above the root; the third leaves a rest that starts with a
  // slash.
  for (const char* bad : {"jar:file:///opt/app!/assets/../secret", "jar:file:///opt/app!/assets/a/../../b",
                          "jar:file:///opt/app!/assets//etc/passwd", "jar:file:///opt/other!/assets/a",
                          "jar:file:///opt/app/a"})
    EXPECT_THROW(ContentPath::ToFilePath(bad), std::invalid_argument) << bad;
  Engine::Reset();
}

}  // namespace
}  // namespace engine
