/*
 * Checks a store of typed values under string keys that must outlive the process, with Close
 * standing in for a restart. The fixture gives each test a data directory of its own, set before
 * the first access, since that path decides which store is opened. The tests cover values read
 * back after reopening, reads of a missing key or another kind, a store file that cannot be
 * opened, and a switch of directory while a store is in use.
 */
#include <fstream>

#include "EngineTestSupport.h"
#include "engine/platform/Application.h"
#include "engine/platform/PlayerPrefs.h"

using namespace engine;

namespace {

class PlayerPrefsTest : public enginetest::EngineTest {
 protected:
  void SetUp() override {
    EngineTest::SetUp();
    Application::SetPersistentDataPath(dir / "data");
  }
  enginetest::TempDir dir;
};

}  // namespace

TEST_F(PlayerPrefsTest, TypedValuesSurviveReopening) {
  static const char kTricky[] = "it's a \"value\"; DROP TABLE prefs;--\0tail";
  // The explicit length keeps the zero byte and the text behind it; building from the pointer
  // alone would stop at the zero. The -1 drops just the literal's own terminator.
  const std::string tricky(kTricky, sizeof(kTricky) - 1);
  PlayerPrefs::SetInt("app__level", 42);
  PlayerPrefs::SetFloat("app__volume", 0.75f);
  PlayerPrefs::SetString("app__name", "玩家");
  PlayerPrefs::SetString("key'); DELETE FROM prefs;--", tricky);
  PlayerPrefs::Save();
  PlayerPrefs::Close();  // as after a restart

  EXPECT_EQ(PlayerPrefs::GetInt("app__level"), 42);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("app__volume"), 0.75f);
  EXPECT_EQ(PlayerPrefs::GetString("app__name"), "玩家");
  EXPECT_EQ(PlayerPrefs::GetString("key'); DELETE FROM prefs;--"), tricky);
  EXPECT_TRUE(PlayerPrefs::HasKey("app__level"));
  EXPECT_TRUE(std::filesystem::exists(PlayerPrefs::StorePath()));
}

TEST_F(PlayerPrefsTest, DefaultsKindsAndDeletion) {
  EXPECT_EQ(PlayerPrefs::GetInt("missing"), 0);
  EXPECT_EQ(PlayerPrefs::GetInt("missing", 5), 5);
  EXPECT_EQ(PlayerPrefs::GetString("missing", "d"), "d");
  EXPECT_FALSE(PlayerPrefs::HasKey("missing"));

  PlayerPrefs::SetInt("k", 1);
  EXPECT_FLOAT_EQ(PlayerPrefs::GetFloat("k", -1.0f), -1.0f);  // stored as another kind
  PlayerPrefs::SetString("k", "now text");                     // replaces, kind and all
  EXPECT_EQ(PlayerPrefs::GetInt("k", 9), 9);
  EXPECT_EQ(PlayerPrefs::GetString("k"), "now text");

  PlayerPrefs::SetInt("a", 1);
  PlayerPrefs::DeleteKey("a");
  EXPECT_FALSE(PlayerPrefs::HasKey("a"));
  EXPECT_TRUE(PlayerPrefs::HasKey("k"));
  PlayerPrefs::DeleteAll();
  EXPECT_FALSE(PlayerPrefs::HasKey("k"));
}

TEST_F(PlayerPrefsTest, DamagedStoreIsLoggedKeptAndReplacedByMemory) {
  // Nothing has opened the store yet, so the directory has to be made before the junk file can be
  // written into it.
  std::filesystem::create_directories(dir / "data");
  const std::string junk(4096, '\x5a');
  std::ofstream(PlayerPrefs::StorePath(), std::ios::binary) << junk;
  PlayerPrefs::SetInt("x", 3);
  EXPECT_EQ(PlayerPrefs::GetInt("x"), 3);  // the session goes on in memory
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "PlayerPrefs: cannot open"));
  // Closed before the file is read back, so that a write delayed until closing would be seen too.
  PlayerPrefs::Close();
  std::ifstream in(PlayerPrefs::StorePath(), std::ios::binary);
  std::string after((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(after, junk);  // the damaged file is not overwritten
}

TEST_F(PlayerPrefsTest, ChangingTheDataDirectoryOpensThatStore) {
  PlayerPrefs::SetInt("only-here", 1);
  // There is no Save before the switch, so leaving a directory must itself keep what was set
  // there. The value is found again on return.
  Application::SetPersistentDataPath(dir / "other");
  EXPECT_FALSE(PlayerPrefs::HasKey("only-here"));
  Application::SetPersistentDataPath(dir / "data");
  EXPECT_EQ(PlayerPrefs::GetInt("only-here"), 1);
}
