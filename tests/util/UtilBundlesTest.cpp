/*
 * Runs the bundle functions of Util against real bundle files written into a scratch directory.
 * The fixture points the engine's streaming path at a content folder and its persistent path at a
 * data folder, so a test first writes a bundle under content and then calls Util. Shader warm-up
 * is checked through the engine's record of compiled variants, and video loading through the file
 * copied into the data folder. Engine state is global, so it is reset around each test.
 */
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "UtilTestFiles.h"
#include "core/AppConst.h"
#include "engine/platform/Application.h"
#include "engine/assets/AssetBundle.h"
#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/assets/ShaderVariantCollection.h"
#include "util/Util.h"

namespace GameHost {
namespace {

class UtilBundlesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::Engine::Reset();
    // These tests provoke engine errors on purpose, so the echo is silenced here and restored in
    // TearDown.
    engine::Log::SetEchoToStderr(false);
    content_ = (dir_.path() / "content").string();
    data_ = (dir_.path() / "data").string();
    std::filesystem::create_directories(content_);
    std::filesystem::create_directories(data_);
    // Both paths are set after the reset, so the test's own directories are the ones in force.
    engine::Application::SetStreamingAssetsPath(content_);
    engine::Application::SetPersistentDataPath(data_);
  }
  void TearDown() override {
    engine::Engine::Reset();
    engine::Log::SetEchoToStderr(true);
  }
  void WriteBundle(const std::string& relative, const engine::AssetBundleBuilder& builder) {
    // Relative names carry a subfolder such as video/, which has to exist before the builder
    // writes.
    std::filesystem::create_directories(std::filesystem::path(content_ + "/" + relative).parent_path());
    builder.Write(content_ + "/" + relative);
  }
  testing::ScratchDir dir_;
  // Bundles are read from content_, and copied videos land in data_.
  std::string content_, data_;
};

// Two shaders but only two variants in total, since UI/Default has no variant list; the counts
// checked after warm-up rely on this.
constexpr const char* kVariants =
    R"({"shaders": [{"shader": "Standard", "variants": [["FOG_LINEAR"], ["_EMISSION", "FOG_LINEAR"]]},
                    {"shader": "UI/Default"}]})";

TEST_F(UtilBundlesTest, WarmUpShaderVariantsWarmsTheCollection) {
  engine::AssetBundleBuilder b;
  b.Add("AllShaderVariants", kVariants, engine::ShaderVariantCollection::kKind);
  WriteBundle("shadervariants/allshadervariants.abpak", b);
  using engine::ShaderVariantCollection;
  // Checked beforehand, so that the later true result can only come from the warm-up.
  EXPECT_FALSE(ShaderVariantCollection::IsVariantCompiled("Standard", {"FOG_LINEAR"}));
  Util::WarmUpShaderVariants();
  // Every listed variant is compiled, and only those.
  EXPECT_TRUE(ShaderVariantCollection::IsVariantCompiled("Standard", {"FOG_LINEAR"}));
  // The keywords are in the opposite order to the JSON, so a variant is matched as a set of
  // keywords.
  EXPECT_TRUE(ShaderVariantCollection::IsVariantCompiled("Standard", {"FOG_LINEAR", "_EMISSION"}));
  EXPECT_FALSE(ShaderVariantCollection::IsVariantCompiled("Standard", {"_EMISSION"}));
  // A shader listed without variants gets nothing compiled, not even its keyword-free form.
  EXPECT_FALSE(ShaderVariantCollection::IsVariantCompiled("UI/Default", {}));
  // The bundle stays loaded; loading it again gives the same bundle.
  auto bundle = engine::AssetBundle::LoadFromFile(content_ + "/shadervariants/allshadervariants.abpak");
  ASSERT_NE(bundle, nullptr);
  EXPECT_EQ(engine::AssetBundle::GetAllLoadedAssetBundles().size(), 1u);
  auto collection = engine::ShaderVariantCollection::Load(*bundle, "AllShaderVariants");
  ASSERT_NE(collection, nullptr);
  EXPECT_EQ(collection->shaderCount(), 2);
  EXPECT_EQ(collection->variantCount(), 2);
}

TEST_F(UtilBundlesTest, WarmUpShaderVariantsReportsWhatIsMissing) {
  // The first call fails because no bundle has been written yet; the second finds the bundle but
  // cannot parse its asset, and that failure must also name the asset in the log.
  EXPECT_THROW(Util::WarmUpShaderVariants(), std::runtime_error);
  engine::AssetBundleBuilder b;
  b.Add("AllShaderVariants", "not json", engine::ShaderVariantCollection::kKind);
  WriteBundle("shadervariants/allshadervariants.abpak", b);
  EXPECT_THROW(Util::WarmUpShaderVariants(), std::runtime_error);
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "AllShaderVariants"));
}

TEST_F(UtilBundlesTest, ShaderVariantJsonIsChecked) {
  // Each text breaks one level of the structure: the root is not an object, the shader list is
  // absent, the shader name is absent, a variant is not a list, and a keyword is not a string.
  for (const char* bad : {"[]", "{}", R"({"shaders": [{}]})", R"({"shaders": [{"shader": "S", "variants": [1]}]})",
                          R"({"shaders": [{"shader": "S", "variants": [[2]]}]})"})
    EXPECT_THROW(engine::ShaderVariantCollection::Parse("x", bad), std::invalid_argument) << bad;
}

TEST_F(UtilBundlesTest, LoadVideoResourceCopiesTheAsset) {
  engine::AssetBundleBuilder b;
  std::string video(100000, '\0');
  // The bytes run through all 256 values, zero included, so a copy that stopped at a null or
  // altered line ends would differ.
  for (size_t i = 0; i < video.size(); ++i) video[i] = static_cast<char>(i * 7);
  b.Add("Intro.mp4", video, "bytes");
  // The bundle file name is the lower-case video name plus the extension, while the asset inside
  // keeps its capitals.
  WriteBundle("video/intro.mp4.abpak", b);
  std::filesystem::create_directories(data_);
  // An older copy is already in place and must be replaced, not kept or appended to.
  std::ofstream(data_ + "/Intro.mp4") << "old";
  auto path = Util::LoadVideoResource("Intro.mp4");
  ASSERT_TRUE(path.has_value());
  EXPECT_EQ(*path, data_ + "/Intro.mp4");
  EXPECT_EQ(testing::ScratchDir::Read(*path), video);
  // No temporary file may remain beside the finished copy.
  EXPECT_FALSE(std::filesystem::exists(data_ + "/Intro.mp4.tmp"));
  // Missing bundle, missing asset: none.
  EXPECT_FALSE(Util::LoadVideoResource("Other.mp4").has_value());
  engine::AssetBundleBuilder wrong;
  // The bundle file exists under the expected name but holds a different asset, which gives none
  // rather than an exception.
  wrong.Add("Else.mp4", "x", "bytes");
  WriteBundle("video/clip.mp4.abpak", wrong);
  EXPECT_FALSE(Util::LoadVideoResource("clip.mp4").has_value());
}

TEST_F(UtilBundlesTest, LoadVideoResourceRefusesNamesLeavingTheDataDirectory) {
  for (const char* bad : {"", ".", "..", "../escape.mp4", "a/b.mp4", "/etc/passwd", "..\\x.mp4"})
    EXPECT_THROW(Util::LoadVideoResource(bad), std::invalid_argument) << bad;
  // The explicit length keeps the embedded null; a plain literal would end at "a".
  EXPECT_THROW(Util::LoadVideoResource(std::string("a\0b", 3)), std::invalid_argument);
}

TEST_F(UtilBundlesTest, LoadVideoResourceRaisesWhenWritingFails) {
  engine::AssetBundleBuilder b;
  b.Add("Intro.mp4", "frames", "bytes");
  WriteBundle("video/intro.mp4.abpak", b);
  // The bundle itself is good, so only the absent target directory can cause the error.
  engine::Application::SetPersistentDataPath(data_ + "/missing-dir");
  EXPECT_THROW(Util::LoadVideoResource("Intro.mp4"), std::runtime_error);
}

TEST_F(UtilBundlesTest, LoadTileIsAlwaysNone) { EXPECT_EQ(Util::LoadTile("grass"), nullptr); }

}  // namespace
}  // namespace GameHost
