// The script file reader: name mapping, search order, bundles, and loading through it
// (require, dofile, DoFile).
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "BindingTestSupport.h"
#include "engine/base/RegularFile.h"

namespace {

namespace fs = std::filesystem;
using binding::ScriptReader;

// Owns a fresh directory for the life of the object and deletes it with its contents, so each test
// works on its own files.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (fs::temp_directory_path() / "gh-binding-XXXXXX").string();
    // mkdtemp replaces the X characters in place, so it needs the string's own writable buffer,
    // and pattern then holds the real name.
    path_ = mkdtemp(pattern.data()) ? pattern : std::string();
  }
  ~TempDir() {
    std::error_code ec;
    // The error_code form reports failure without throwing, which matters in a destructor.
    fs::remove_all(path_, ec);
  }
  std::string path() const { return path_.string(); }
  void Write(const std::string& name, const std::string& content) const {
    // Creates the missing parent folders, so a name such as "UI/Only.lua" can be written directly.
    fs::create_directories((path_ / name).parent_path());
    // The temporary stream closes at the end of the statement, so the content is in the file
    // before Write returns.
    std::ofstream(path_ / name, std::ios::binary) << content;
  }

 private:
  fs::path path_;
};

// An in-memory bundle: entry -> content, with the entries asked for.
struct MemoryBundle {
  std::map<std::string, std::string> entries;
  std::vector<std::string> asked;
  // The returned function keeps a pointer to this object, so the bundle must stay in place while a
  // reader can call it. Entries added later are still found.
  ScriptReader::Bundle Reader() {
    return [this](std::string_view entry) -> std::optional<std::string> {
      // Recorded before the lookup, so misses are listed too; the tests use this to see which
      // bundles were tried.
      asked.emplace_back(entry);
      auto it = entries.find(std::string(entry));
      if (it == entries.end()) return std::nullopt;
      return it->second;
    };
  }
};

TEST(ScriptReaderNames, ModulesFilesKeysAndEntries) {
  // Dots become folder separators, except that a name already ending in ".lua" keeps its ending.
  EXPECT_EQ(ScriptReader::ModuleFile("A.B.C"), "A/B/C.lua");
  EXPECT_EQ(ScriptReader::ModuleFile("Main"), "Main.lua");
  EXPECT_EQ(ScriptReader::ModuleFile("Main.lua"), "Main.lua");
  EXPECT_EQ(ScriptReader::NormalizeFileName("Main"), "Main.lua");
  EXPECT_EQ(ScriptReader::NormalizeFileName("UI/Login.lua"), "UI/Login.lua");
  EXPECT_EQ(ScriptReader::NormalizeFileName("data.bytes"), "data.bytes");
  EXPECT_EQ(ScriptReader::NormalizeFileName("a\\b"), "a/b.lua");
  // Parent steps, absolute paths, empty segments and the empty name are all refused by returning
  // an empty string.
  for (const char* refused : {"../etc/passwd", "/etc/passwd", "a/../../b", "a//b", ""})
    EXPECT_EQ(ScriptReader::NormalizeFileName(refused), "") << refused;
  // The keys run from the deepest folder up to the plain "lua", in lower case with underscores
  // between the folders.
  EXPECT_EQ(ScriptReader::BundleKeys("Manager/Frame/Net.lua"),
            (std::vector<std::string>{"lua_manager_frame", "lua_manager", "lua"}));
  EXPECT_EQ(ScriptReader::BundleKeys("Main.lua"), (std::vector<std::string>{"lua"}));
  // The entry keeps the whole path in lower case, whichever key's bundle is asked.
  EXPECT_EQ(ScriptReader::BundleEntry("Manager/Frame/Net.lua"), "manager/frame/net.lua");
}

TEST(ScriptReaderFiles, SearchPathsInOrder) {
  TempDir first, second;
  first.Write("Shared.lua", "return 'first'");
  second.Write("Shared.lua", "return 'second'");
  second.Write("UI/Only.lua", "return 'only'");
  ScriptReader reader;
  reader.AddSearchPath(first.path());
  // The added slash must not show up doubled in LastSource, which is checked below.
  reader.AddSearchPath(second.path() + "/");
  reader.AddSearchPath(first.path());  // listed once
  EXPECT_EQ(reader.SearchPaths().size(), 2u);
  EXPECT_EQ(reader.ReadFile("Shared.lua"), "return 'first'");
  EXPECT_EQ(reader.ReadFile("UI/Only"), "return 'only'");
  EXPECT_EQ(reader.LastSource(), second.path() + "/UI/Only.lua");
  EXPECT_EQ(reader.ReadFile("Missing.lua"), std::nullopt);
  // Shared.lua exists in both folders, but a name with a parent step is refused and reads as
  // absent.
  EXPECT_EQ(reader.ReadFile("../Shared.lua"), std::nullopt);
  // With the first folder gone, the same name now resolves to the copy it had hidden.
  reader.RemoveSearchPath(first.path());
  EXPECT_EQ(reader.ReadFile("Shared.lua"), "return 'second'");
}

// A script file past the whole-file bound is an error naming it, not a read of it.
TEST(ScriptReaderFiles, AnOversizeScriptFileIsRefused) {
  TempDir dir;
  dir.Write("Big.lua", "");
  const std::string big = dir.path() + "/Big.lua";
  // Extends the empty file to one byte past the bound without writing its content, so the test
  // stays quick.
  ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(engine::kMaxFileBytes) + 1), 0);  // sparse
  ScriptReader reader;
  reader.AddSearchPath(dir.path());
  try {
    reader.ReadFile("Big");
    // Reached only if nothing was thrown; without it the test would pass when the file is
    // accepted.
    ADD_FAILURE() << "no error";
  } catch (const engine::FileReadError& e) {
    EXPECT_EQ(std::string(e.what()), "'" + big + "' is larger than 268435456 bytes");
  }
}

TEST(ScriptReaderFiles, BundlesByKeyThenSearchPaths) {
  TempDir dir;
  dir.Write("Loose.lua", "return 'loose'");
  dir.Write("Manager/Net.lua", "return 'from disk'");
  MemoryBundle manager, root, other;
  manager.entries["manager/net.lua"] = "return 'from bundle'";
  root.entries["main.lua"] = "return 'main'";
  ScriptReader reader;
  reader.AddSearchPath(dir.path());
  // The key must be one that BundleKeys derives from the file's folder: "Manager/Net.lua" leads to
  // "lua_manager".
  reader.AddBundle("lua_manager", manager.Reader());
  reader.AddBundle("lua", root.Reader());
  reader.AddBundle("lua_manager", other.Reader());  // the first registration stays
  // Outside bundle mode the bundles are not asked.
  EXPECT_EQ(reader.ReadFile("Manager/Net.lua"), "return 'from disk'");
  EXPECT_TRUE(manager.asked.empty());
  reader.SetBundleMode(true);
  // The same name came from disk above; in bundle mode the bundle takes precedence.
  EXPECT_EQ(reader.ReadFile("Manager/Net.lua"), "return 'from bundle'");
  EXPECT_EQ(reader.LastSource(), "lua_manager:manager/net.lua");
  EXPECT_EQ(reader.ReadFile("Main.lua"), "return 'main'");
  EXPECT_EQ(reader.ReadFile("Loose.lua"), "return 'loose'");  // in no bundle: from disk
  EXPECT_TRUE(other.asked.empty());
  // Deeper files try the folder's key, then each parent, then "lua".
  root.asked.clear();
  // Both lists are emptied so that they show only the lookup that follows.
  manager.asked.clear();
  // No bundle is registered for "lua_manager_frame", so the search goes on to "lua_manager" and
  // "lua". Each is asked once for the same full entry, and the result is empty as the file is not
  // on disk either.
  EXPECT_EQ(reader.ReadFile("Manager/Frame/X.lua"), std::nullopt);
  EXPECT_EQ(manager.asked, (std::vector<std::string>{"manager/frame/x.lua"}));
  EXPECT_EQ(root.asked, (std::vector<std::string>{"manager/frame/x.lua"}));
}

class LoadingTest : public bindingtest::LuaTest {
 protected:
  void SetUp() override {
    LuaTest::SetUp();
    auto reader = std::make_unique<ScriptReader>();
    reader->AddSearchPath(dir.path());
    reader->SetBundleMode(true);
    // Registered while still empty; each test fills common afterwards, which works because lookups
    // go to the live map.
    reader->AddBundle("lua_common", common.Reader());
    // The state takes ownership of the reader, so it has to be set up completely before this call.
    binding::SetReader(lua, std::move(reader));
  }
  TempDir dir;
  MemoryBundle common;
};

TEST_F(LoadingTest, RequireFindsModulesThroughBundlesAndPaths) {
  common.entries["common/util.lua"] = "loads = (loads or 0) + 1 return {name = 'util'}";
  dir.Write("Game/Rules.lua", "return {rules = true, util = require('Common.Util').name}");
  // Rules.lua comes from the folder and itself requires Common.Util, which comes from the bundle
  // under "lua_common", so one call crosses both sources.
  EXPECT_EQ(Str("require('Game.Rules').util"), "util");
  // The script raises loads each time it runs. It ran for the nested require above, so 1 shows
  // that this require used the cached module.
  EXPECT_EQ(Eval<int>("require('Common.Util') return loads"), 1);  // loaded once
  std::string missing = Error("require('Nowhere.Module')");
  EXPECT_CONTAINS(missing, "module 'Nowhere.Module' not found");
  EXPECT_CONTAINS(missing, "no script file 'Nowhere/Module.lua' in the search paths or bundles");
}

TEST_F(LoadingTest, SyntaxErrorsNameTheFile) {
  dir.Write("Broken.lua", "local x = = 1");
  EXPECT_CONTAINS(Error("require('Broken')"), "Broken.lua:1:");
  try {
    lua.DoFile("Broken.lua");
    FAIL();
  } catch (const binding::ScriptError& e) {
    EXPECT_CONTAINS(e.what(), "Broken.lua:1:");
  }
  try {
    lua.DoFile("Absent.lua");
    FAIL();
  } catch (const binding::ScriptError& e) {
    EXPECT_CONTAINS(e.what(), "cannot find script file Absent.lua");
  }
}

TEST_F(LoadingTest, DofileLoadfileAndBytecode) {
  dir.Write("Values.lua", "return 1, 2");
  EXPECT_EQ(Eval<int>("local a, b = dofile('Values.lua') return a + b"), 3);
  // loadfile follows Lua's convention of returning nil and a message, where dofile would raise an
  // error.
  EXPECT_TRUE(Eval<bool>("local f, err = loadfile('Nope.lua') return f == nil and err:find('Nope') ~= nil"));
  // Compiled chunks load like sources.
  common.entries["common/compiled.lua"] = Eval<std::string>("return string.dump(function() return 'compiled' end)");
  // Bytecode can contain zero bytes, so it has to travel as a string with a length all the way to
  // the loader.
  EXPECT_EQ(Str("require('Common.Compiled')"), "compiled");
}

TEST_F(LoadingTest, StartPublishesTheSearchPaths) {
  lua.Start();
  EXPECT_TRUE(lua.Started());
  // The folder becomes a Lua search pattern, in which the question mark stands for the module
  // name.
  EXPECT_EQ(Str("package.path"), dir.path() + "/?.lua");
}

}  // namespace
