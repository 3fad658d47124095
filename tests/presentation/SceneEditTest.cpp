// The scene-editing tool's file: its exact content and key order, the output folder
// setting and its default, map names that are refused, a failed write that is logged
// as a failure and leaves the old file as it was, the items Start records from a map's
// children, and the reader that refuses malformed item data.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/scene/GameObject.h"
#include "engine/ui/UIObject.h"
#include "presentation/SceneEditMain.h"
#include "presentation/SceneItem.h"
#include "support/HostFixture.h"
#include "util/Util.h"

namespace {

namespace fs = std::filesystem;
using GameHost::SceneEditMain;
using GameHost::SceneItem;

// The tool logs this at the error level although it means success, so tests tell the outcomes
// apart by the text and not by the level.
constexpr const char* kDone = "生成场景交互物信息, 已完成！！！";

// Binary mode keeps line ends as they are, so the comparisons cover the exact bytes.
std::string ReadAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Gives each test a tool for the map "forest" with its own output folder. Most tests run no frame,
// so Start does not fill the item list and they set it themselves.
class SceneEditTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // The folder is only named here and not created, so the tool has to make it, and a refused
    // save can be seen by its absence.
    out_ = DataDir() / "edit-out";
    engine::Settings::SetValue("sceneEditOutput", out_.string());
    tool_ = engine::GameObject::Create("editor")->AddComponent<SceneEditMain>();
    tool_->mapName = "forest";
  }
  fs::path File() const { return out_ / "forest_interactive.json"; }
  static bool Failed(const std::string& fragment) {
    return engine::Log::Contains(engine::LogLevel::Error, "生成场景交互物信息失败: " + fragment);
  }

  fs::path out_;
  std::shared_ptr<SceneEditMain> tool_;
};

TEST_F(SceneEditTest, WritesOneCompactObjectPerLineInFieldOrder) {
  // The quotes inside the second name must be escaped in the file, and 2147483647 is the largest
  // 32-bit position.
  tool_->sceneItemList = {{1, "interactive_door", 120, -7}, {2, "interactive_\"well\"", 0, 2147483647}};
  ASSERT_TRUE(tool_->SaveSceneItemData());
  EXPECT_EQ(ReadAll(File()),
            "[\n"
            "{\"id\":1,\"name\":\"interactive_door\",\"posX\":120,\"posY\":-7},\n"
            "{\"id\":2,\"name\":\"interactive_\\\"well\\\"\",\"posX\":0,\"posY\":2147483647}\n"
            "]\n");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, kDone));
  // Reading the file back must give the same items, which ties the writer to the reader.
  EXPECT_EQ(SceneItem::ParseList(ReadAll(File())), tool_->sceneItemList);
  EXPECT_FALSE(fs::exists(out_ / "forest_interactive.json.tmp"));
}

TEST_F(SceneEditTest, NoItemsWritesTheTwoBracketLinesAndReplacesAnOldFile) {
  fs::create_directories(out_);
  // The old text is longer than "[\n]\n", so a write that didn't drop the old content would leave
  // its tail behind.
  std::ofstream(File()) << "old content that is longer than the new one";
  ASSERT_TRUE(tool_->SaveSceneItemData());
  EXPECT_EQ(ReadAll(File()), "[\n]\n");
}

TEST_F(SceneEditTest, OutputFolderDefaultsToSceneeditInTheDataDirectory) {
  // Drops the folder that SetUp configured, so that the default applies.
  engine::Settings::Clear();
  EXPECT_EQ(SceneEditMain::OutputFolder(), GameHost::Util::DataPath() + "sceneedit/");
  ASSERT_TRUE(tool_->SaveSceneItemData());
  EXPECT_TRUE(fs::exists(fs::path(GameHost::Util::DataPath()) / "sceneedit" / "forest_interactive.json"));
}

TEST_F(SceneEditTest, MapNamesThatAreNotPlainNamesAreRefusedAndNothingIsWritten) {
  // The length 3 is given explicitly because a plain literal would end at the null character and
  // become the valid name "a".
  const std::string names[] = {"../escape", "a/b", "a\\b", std::string("a\0b", 3), "..", ""};
  for (const std::string& name : names) {
    SCOPED_TRACE(name);
    engine::Log::ClearEntries();
    tool_->mapName = name;
    EXPECT_FALSE(tool_->SaveSceneItemData());
    EXPECT_TRUE(Failed("the map name"));
    EXPECT_FALSE(engine::Log::Contains(kDone));
  }
  EXPECT_FALSE(fs::exists(out_));
  // From the output folder, "../escape" would end up here, one level higher.
  EXPECT_FALSE(fs::exists(DataDir() / "escape_interactive.json"));
}

// The temporary file's place is taken by a folder, so the write fails (as root too).
TEST_F(SceneEditTest, FailedWriteIsLoggedAsFailureAndKeepsTheOldFile) {
  // This also creates the output folder itself, which the old file below needs.
  fs::create_directories(out_ / "forest_interactive.json.tmp");
  std::ofstream(File()) << "old";
  tool_->sceneItemList = {{1, "interactive_a", 1, 2}};
  EXPECT_FALSE(tool_->SaveSceneItemData());
  EXPECT_TRUE(Failed("cannot open"));
  EXPECT_FALSE(engine::Log::Contains(kDone));
  EXPECT_EQ(ReadAll(File()), "old");
}

TEST_F(SceneEditTest, ReadOnlyFolderIsLoggedAsFailureAndKeepsTheOldFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  fs::create_directories(out_);
  std::ofstream(File()) << "old";
  // The folder can still be read and entered, but no new file can be made in it. The old file
  // itself stays writable, so the save fails only because it begins with a temporary file.
  fs::permissions(out_, fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(tool_->SaveSceneItemData());
  // Restored before the remaining checks, so that the folder can be written to and removed again
  // whatever they find.
  fs::permissions(out_, fs::perms::owner_all);
  EXPECT_TRUE(Failed("cannot open"));
  EXPECT_EQ(ReadAll(File()), "old");
}

// The children that name "interactive_" are recorded with 1-based ids and truncated
// positions; "obstacle_" and other children are not, nor is the last child.
TEST_F(SceneEditTest, CollectsInteractiveChildrenButNotTheLastChild) {
  using engine::ui::ObjectKind;
  using engine::ui::UIObject;
  auto map = std::make_shared<UIObject>(ObjectKind::Component, "forest");
  const struct {
    const char* name;
    float x, y;
  } kChildren[] = {{"interactive_gate", 10.9f, -3.7f}, {"obstacle_rock", 1, 1}, {"tree", 2, 2},
                   {"big_interactive_well", 5, 6}, {"interactive_last", 7, 8}};
  for (const auto& c : kChildren) {
    auto child = std::make_shared<UIObject>(ObjectKind::Image, c.name);
    child->SetXY(c.x, c.y);
    map->AddChild(child);
  }
  tool_->CollectItems(*map);
  // 10.9 becomes 10 and -3.7 becomes -3, towards zero and not down to -4. The well is the fourth
  // child but gets id 2, because ids count the recorded items only, and its name matches in the
  // middle.
  EXPECT_EQ(tool_->sceneItemList,
            (std::vector<SceneItem>{{1, "interactive_gate", 10, -3}, {2, "big_interactive_well", 5, 6}}));
}

TEST_F(SceneEditTest, StartWithoutMapNameDoesNothing) {
  auto idle = engine::GameObject::Create("idle")->AddComponent<SceneEditMain>();
  RunFrames(1);
  EXPECT_TRUE(idle->sceneItemList.empty());
  // The fixture's own tool has a map name and starts in the same frame, so the check names "idle"
  // to leave its messages out.
  EXPECT_FALSE(engine::Log::Contains("SceneEditMain of idle"));
}

TEST(SceneItemReader, MalformedItemDataIsRefusedWithTheFault) {
  // 4294967296 is 2^32, and 18446744073709551615 is the largest unsigned 64-bit value, which would
  // turn into -1 if it were cast to a signed type before the range check. In the last case both
  // name and id are wrong, and the name is reported, so it is checked first.
  const struct {
    const char* text;
    const char* fault;
  } kCases[] = {
      {"[", "not valid JSON"},
      {"{\"id\": 1}", "must hold an array"},
      {"[3]", "scene item 0: must be an object"},
      {"[{\"id\": 1, \"posX\": 0, \"posY\": 0}]", "scene item 0: \"name\" must be a string"},
      {"[{\"id\": 1.5, \"name\": \"n\", \"posX\": 0, \"posY\": 0}]", "\"id\" must be a whole number"},
      {"[{\"id\": 1, \"name\": \"n\", \"posX\": 4294967296, \"posY\": 0}]", "\"posX\" is out of the 32-bit range"},
      {"[{\"id\": 1, \"name\": \"n\", \"posX\": 0, \"posY\": 18446744073709551615}]", "\"posY\" is out of the 32-bit range"},
      {"[{\"id\": 1, \"name\": \"n\", \"posX\": 0, \"posY\": 0}, {\"id\": \"2\"}]", "scene item 1: \"name\""},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.text);
    try {
      SceneItem::ParseList(c.text);
      ADD_FAILURE() << "accepted";
    } catch (const std::invalid_argument& e) {
      EXPECT_NE(std::string(e.what()).find(c.fault), std::string::npos) << e.what();
    }
  }
}

}  // namespace
