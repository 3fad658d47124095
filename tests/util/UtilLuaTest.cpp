/*
 * Calls the Util functions from Lua and checks what scripts get back, including the error
 * messages. The fixture boots a host and stores GameHost.Util in the script global U; tests then
 * evaluate expressions with Eval, run statements with Run and catch raised errors with ErrorOf.
 * Engine objects created in C++ are handed to Lua as globals, so a script changes the same object
 * that the test inspects afterwards. Script globals such as c, grown tables or paths persist
 * between the calls of one test, which makes the order of its steps matter.
 */
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "binding/Binding.h"
#include "engine/scene/Animator.h"
#include "engine/assets/AssetBundle.h"
#include "engine/scene/LineRenderer.h"
#include "engine/scene/NavMesh.h"
#include "engine/scene/NavMeshAgent.h"
#include "engine/scene/ParticleSystem.h"
#include "engine/platform/PlayerPrefs.h"
#include "engine/assets/ShaderVariantCollection.h"
#include "support/HostFixture.h"
#include "UtilTestFiles.h"
#include "util/Util.h"
#include "util/UtilScene.h"

namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// Gives a test a booted host with the shortcut U. SetUp writes Main.lua before Boot so that there
// is an entry script to start, and assigns U after it because Run needs the Lua state.
class UtilLuaTest : public testsupport::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", "function Main() end");
    Boot();
    Run("U = GameHost.Util");
  }
  // The navigation mesh and the preference store are reached through static calls, so they would
  // outlast the fixture object. Both are dropped before the base class tears down the host.
  void TearDown() override {
    engine::NavMesh::Clear();
    engine::PlayerPrefs::Close();
    HostFixture::TearDown();
  }
  // The message of the error that `code` raises ("" when it raises none).
  std::string ErrorOf(const std::string& code) {
    // pcall returns false and the message on an error, so select(2, ...) picks the message. On
    // success the wrapper function returns nothing, select yields no value and "or ''" turns that
    // into the empty string. The code is placed in a function body, so it must be a statement such
    // as a call or an assignment.
    return Eval<std::string>("select(2, pcall(function() " + code + " end)) or ''");
  }
  template <class T>
  void SetGlobal(const char* name, const std::shared_ptr<T>& value) {
    // Push leaves the value on top of the Lua stack and lua_setglobal pops it, so the stack keeps
    // its height.
    binding::Push(L(), value);
    lua_setglobal(L(), name);
  }
};

TEST_F(UtilLuaTest, NumberConversions) {
  struct Case {
    const char* expr;
    double expected;
  };
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4, and with two decimals 0.125
  // gives 0.12. A nil or absent argument counts as 0, true as 1, and blanks around a numeric
  // string are ignored. The -9000000000 row needs more than 32 bits, and 5LL is LuaJIT's boxed
  // 64-bit integer rather than a plain number.
  const Case cases[] = {
      {"U.Int(2.5)", 2},       {"U.Int(3.5)", 4},       {"U.Int(nil)", 0},        {"U.Int()", 0},
      {"U.Int(' 42 ')", 42},   {"U.Int(true)", 1},      {"U.Long('-9000000000')", -9e9},
      {"U.Long(1e15 + 0.5)", 1e15}, {"U.Float(1.236)", 1.24}, {"U.Float('0.125')", 0.12},
      {"U.Int(5LL)", 5},
  };
  // The tolerance absorbs single-precision noise in the Float rows. At 1e15 neighbouring doubles
  // are 0.125 apart, so there the comparison is in effect exact.
  for (const Case& c : cases) EXPECT_NEAR(Eval<double>(c.expr), c.expected, 1e-6) << c.expr;
  EXPECT_EQ(ErrorOf("U.Int('abc')"), "Int: 'abc' is not a number");
  // 3e9 is above 2147483647, the largest 32-bit integer; the value is refused instead of wrapping
  // round.
  EXPECT_THAT(ErrorOf("U.Int(3e9)"), HasSubstr("Int: 3000000000 is out of the range of a 32-bit integer"));
  EXPECT_THAT(ErrorOf("U.Long('99999999999999999999')"), HasSubstr("out of the range of a 64-bit integer"));
  EXPECT_THAT(ErrorOf("U.Long({})"), HasSubstr("Long: a table is not a number"));
  EXPECT_THAT(ErrorOf("U.Float('x')"), HasSubstr("Float: 'x' is not a number"));
}

TEST_F(UtilLuaTest, RandomForms) {
  // Two whole arguments select the integer form, whose upper bound is excluded: Random(1, 4) may
  // give 1, 2 or 3. Fractional arguments select the float form, where the upper bound is allowed.
  // The loop folds 500 draws into two flags, so C++ has just two values to read.
  Run(R"(
    ints, floats = true, true
    for i = 1, 500 do
      local v = U.Random(1, 4)
      if v ~= math.floor(v) or v < 1 or v >= 4 then ints = false end
      local f = U.Random(0.5, 1.5)
      if f < 0.5 or f > 1.5 then floats = false end
    end
  )");
  EXPECT_TRUE(Eval<bool>("ints"));
  EXPECT_TRUE(Eval<bool>("floats"));
}

TEST_F(UtilLuaTest, DigestsAndBase64) {
  EXPECT_EQ(Eval<std::string>("U.md5('')"), "d41d8cd98f00b204e9800998ecf8427e");
  EXPECT_EQ(Eval<std::string>("U.HashToMD5Hex('abc')"), "900150983cd24fb0d6963f7d28e17f72");
  // This form returns the 16 raw digest bytes; the hexadecimal forms above spell the same digest
  // with 32 characters.
  EXPECT_EQ(Eval<int>("#U.CreateMD5Str('abc')"), 16);
  // The file holds the same three bytes as the string 'abc', so its digest must equal the one
  // checked above.
  WriteFile(DataDir() / "f.txt", "abc");
  EXPECT_EQ(Eval<std::string>("U.md5file('" + (DataDir() / "f.txt").string() + "')"),
            "900150983cd24fb0d6963f7d28e17f72");
  EXPECT_THAT(ErrorOf("U.md5file('/nonexistent/file')"), StartsWith("md5file() fail, error:"));
  EXPECT_EQ(Eval<std::string>("U.Decode(U.Encode('中文 text'))"), "中文 text");
  // Three characters do not fill a Base64 group of four, so decoding raises an error instead of
  // returning partial text.
  EXPECT_THAT(ErrorOf("U.Decode('abc')"), StartsWith("Decode: the text is not Base64"));
}

TEST_F(UtilLuaTest, DesWithBytesAndStrings) {
  Run("c = U.DESEncrypt('secret message', 'abcdefgh')");
  // The 14 characters of the message are padded to two full 8-byte blocks, which gives 16.
  EXPECT_EQ(Eval<int>("#c"), 16);
  EXPECT_EQ(Eval<std::string>("tostring(U.DESDecrypt(c, 'abcdefgh'))"), "secret message");
  // The cipher text may be passed back as the byte object or as a Lua string. Lua strings can hold
  // any byte, zeros included, so tostring(c) loses nothing.
  EXPECT_EQ(Eval<std::string>("tostring(U.DESDecrypt(tostring(c), 'abcdefgh'))"), "secret message");
  EXPECT_THAT(ErrorOf("U.DESEncrypt('x', 'short')"), HasSubstr("DESEncrypt: the key must be 8 characters"));
  // A key that is too long is refused just like one that is too short; it is not cut to 8
  // characters.
  EXPECT_THAT(ErrorOf("U.DESDecrypt(c, '123456789')"), HasSubstr("DESDecrypt: the key must be 8 characters"));
  // Seven bytes are not a whole block, so the length alone is enough to refuse the data.
  EXPECT_THAT(ErrorOf("U.DESDecrypt('1234567', 'abcdefgh')"), HasSubstr("multiple of 8"));
}

TEST_F(UtilLuaTest, AesPairWithItsDefaults) {
  // These two settings supply the key and the vector whenever a call leaves them out or passes
  // nil, so they must be in place before the first AESEncode.
  engine::Settings::SetValue("aesDefaultKey", "0123456789abcdef");
  engine::Settings::SetValue("aesDefaultIVVector", "fedcba9876543210");
  EXPECT_EQ(Eval<std::string>("U.AESDecode(U.AESEncode('文本 text'))"), "文本 text");
  // Spells out the defaults: mode 1, key and vector from the settings, size 128. A nil keeps a
  // default while a later argument is given. Comparing cipher texts works because equal inputs
  // give equal output here.
  EXPECT_EQ(Eval<std::string>("U.AESEncode('m')"), Eval<std::string>("U.AESEncode('m', 1, nil, nil, 128)"));
  // Mode 3 gives the same result as mode 1 instead of an error.
  EXPECT_EQ(Eval<std::string>("U.AESEncode('m', 3)"), Eval<std::string>("U.AESEncode('m', 1)"));
  // The explicit key has exactly 16 characters, the least that is accepted. Decoding has to repeat
  // the mode and the key used for encoding.
  EXPECT_EQ(Eval<std::string>("U.AESDecode(U.AESEncode('m', 2, 'another key 16ch'), 2, 'another key 16ch')"), "m");
  EXPECT_THAT(ErrorOf("U.AESEncode('m', 1, 'short key')"), HasSubstr("at least 16 bytes"));
  EXPECT_THAT(ErrorOf("U.AESEncode('m', 1, nil, 'short iv')"), HasSubstr("at least 16 bytes"));
  EXPECT_THAT(ErrorOf("U.AESEncode('m', 1, nil, nil, 192)"), HasSubstr("block size"));
  // These two cases require an error but leave its wording open.
  EXPECT_THAT(ErrorOf("U.AESDecode('%%%')"), Not(::testing::IsEmpty()));
  EXPECT_THAT(ErrorOf("U.AESEncode()"), Not(::testing::IsEmpty()));
}

TEST_F(UtilLuaTest, TextFlagsAndSizes) {
  // Bit 31 is the sign bit of a 32-bit integer, so setting it in 0 gives the most negative value.
  // HasFlag and RemoveFlag must cope with that negative number, as the next two checks show.
  EXPECT_EQ(Eval<int>("U.InsertFlag(0, 31)"), INT32_MIN);
  EXPECT_TRUE(Eval<bool>("U.HasFlag(U.InsertFlag(0, 31), 31)"));
  EXPECT_EQ(Eval<int>("U.RemoveFlag(U.InsertFlag(0, 31), 31)"), 0);
  // Valid positions run from 0 to 31; position 32 leaves the value as it was.
  EXPECT_EQ(Eval<int>("U.InsertFlag(5, 32)"), 5);
  // 1048576 is 1024 * 1024, so sizes are counted in steps of 1024 and shown with two decimals.
  EXPECT_EQ(Eval<std::string>("U.CountSize(1048576)"), "1.00 MB");
  // The part after the last underscore is taken, not the part after the first.
  EXPECT_EQ(Eval<std::string>("U.Uid('a_b_c')"), "c");
  EXPECT_FALSE(Eval<bool>("U.IsNumeric(nil)"));
  EXPECT_FALSE(Eval<bool>("U.IsNumeric('')"));
  EXPECT_TRUE(Eval<bool>("U.IsNumeric('007')"));
  // The letter counts 1 and the Chinese character 3, which matches their lengths in UTF-8.
  EXPECT_EQ(Eval<int>("U.CalcStringCount('a中')"), 4);
  // The type name ends at the first comma; the assembly name and version behind it are dropped.
  EXPECT_EQ(Eval<std::string>("U.HandleTypeFullName('A.B, mscorlib, Version=1')"), "A.B");
  EXPECT_EQ(Eval<int>("U.ParseEnumToInt(GameHost.LanguageType.en)"), 3);
  EXPECT_EQ(Eval<int>("U.ParseEnumToInt(GameHost.LanguageType.IntToEnum(7))"), 7);
}

TEST_F(UtilLuaTest, PreferencesAndKeys) {
  // A key joins the application name, the user id and the name with underscores. With an empty
  // user id the two underscores meet.
  EXPECT_EQ(Eval<std::string>("U.GetKey('volume')"), "demo__volume");
  EXPECT_EQ(Eval<std::string>("U.GetKey('volume', 'u1')"), "demo_u1_volume");
  Run("U.SetInt('level', 9) U.SetFloat('vol', 0.25, 'u1') U.SetString('name', 'hero')");
  EXPECT_EQ(Eval<int>("U.GetInt('level')"), 9);
  // 0.25 is exact in binary, so it survives the trip through float and can be compared without a
  // tolerance.
  EXPECT_EQ(Eval<double>("U.GetFloat('vol', 'u1')"), 0.25);
  // Without the user id this asks for demo__vol, not demo_u1_vol, and an absent key reads as 0.
  EXPECT_EQ(Eval<double>("U.GetFloat('vol')"), 0.0);
  EXPECT_EQ(Eval<std::string>("U.GetString('name')"), "hero");
  EXPECT_TRUE(Eval<bool>("U.HasKey('level')"));
  Run("U.RemoveData('level')");
  EXPECT_FALSE(Eval<bool>("U.HasKey('level')"));
  // Reads the store directly, which proves that the script wrote under the full key.
  EXPECT_EQ(engine::PlayerPrefs::GetString("demo__name"), "hero");
}

TEST_F(UtilLuaTest, PathsAndMembers) {
  EXPECT_EQ(Eval<std::string>("U.DataPath"), DataDir().string() + "/demo/");
  // The requested name is lower-cased before it is joined to the content directory.
  EXPECT_EQ(Eval<std::string>("U.GetAssetBundlePath('UI/A.abpak')"),
            (AppDir() / "StreamingAssets").string() + "/ui/a.abpak");
  EXPECT_EQ(Eval<std::string>("U.AppContentPath()"), (AppDir() / "StreamingAssets").string() + "/");
  EXPECT_EQ(Eval<std::string>("U.GetRelativePath()"), "file://" + (AppDir() / "StreamingAssets").string() + "/");
  EXPECT_THAT(Eval<std::string>("U.GetAssetBundlePathByWWW('x')"), StartsWith("file://"));
  // The three leading bytes are the UTF-8 byte order mark, which GetFileText must strip.
  WriteFile(DataDir() / "t.txt", "\xEF\xBB\xBFtext");
  EXPECT_EQ(Eval<std::string>("U.GetFileText('" + (DataDir() / "t.txt").string() + "')"), "text");
  EXPECT_TRUE(Eval<bool>("U.NetAvailable"));
  EXPECT_TRUE(Eval<bool>("U.IsWifi"));
  EXPECT_FALSE(Eval<bool>("U.IsNet"));
  EXPECT_FALSE(Eval<bool>("U.IsWithinDomain()"));
  EXPECT_THAT(ErrorOf("U.DataPath = 'x'"), HasSubstr("read-only"));
  // The comparison with nil is made in Lua, so Eval converts a plain boolean instead of a missing
  // object.
  EXPECT_FALSE(Eval<bool>("U.LoadTile('grass') ~= nil"));
  EXPECT_FALSE(Eval<bool>("U.LoadVideoResource('none.mp4') ~= nil"));
  // A missing plain name above yields nil, while a name with a directory step raises an error.
  EXPECT_THAT(ErrorOf("U.LoadVideoResource('../x.mp4')"), HasSubstr("not a plain file name"));
}

TEST_F(UtilLuaTest, BundledContent) {
  // Must come first: the error for a missing bundle can be seen only until the bundle is written
  // below.
  EXPECT_THAT(ErrorOf("U.WarmUpShaderVariants()"), StartsWith("WarmUpShaderVariants: no bundle at"));
  const auto content = AppDir() / "StreamingAssets";
  std::filesystem::create_directories(content / "shadervariants");
  std::filesystem::create_directories(content / "video");
  engine::AssetBundleBuilder shaders;
  // The asset is a JSON list that names a shader and its keyword sets. Its kind marks it as a
  // variant collection rather than plain bytes.
  shaders.Add("AllShaderVariants", R"({"shaders": [{"shader": "Standard", "variants": [["FOG_LINEAR"]]}]})",
              engine::ShaderVariantCollection::kKind);
  shaders.Write((content / "shadervariants" / "allshadervariants.abpak").string());
  EXPECT_EQ(ErrorOf("U.WarmUpShaderVariants()"), "");
  EXPECT_TRUE(engine::ShaderVariantCollection::IsVariantCompiled("Standard", {"FOG_LINEAR"}));
  engine::AssetBundleBuilder video;
  // The bundle file has a lower-case name, but the asset keeps its capital. LoadVideoResource
  // unpacks it into the data directory under the name asked for and returns that path.
  video.Add("Intro.mp4", "frames", "bytes");
  video.Write((content / "video" / "intro.mp4.abpak").string());
  EXPECT_EQ(Eval<std::string>("U.LoadVideoResource('Intro.mp4')"), (DataDir() / "Intro.mp4").string());
  EXPECT_EQ(GameHost::testing::ScratchDir::Read(DataDir() / "Intro.mp4"), "frames");
}

TEST_F(UtilLuaTest, LoggingAndMemory) {
  // Entries from the boot would otherwise take part in the checks below.
  engine::Log::ClearEntries();
  Run("U.Log('lua info') U.LogWarning('lua warning') U.LogError('lua error') U.Log(nil)");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Info, "lua info"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Warning, "lua warning"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "lua error"));
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Info, "Null"));
  // Switching bDebugLog off silences Log and PrintMemory. The same script switches it on again,
  // because the later PrintMemory call must produce a line.
  Run("GameHost.AppConst.bDebugLog = false U.Log('quiet') U.PrintMemory() GameHost.AppConst.bDebugLog = true");
  EXPECT_FALSE(engine::Log::Contains("quiet"));
  EXPECT_FALSE(engine::Log::Contains("MEM(TOTAL):"));
  // PrintMemory runs last so that its line is the final log entry.
  Run("U.ClearMemory() U.CollectLuaGC() U.GCCollect() U.UnloadUnusedAssets() U.PrintMemory()");
  // A copy of the entries, so the reference to the last text stays valid whatever is logged later.
  auto entries = engine::Log::Entries();
  ASSERT_FALSE(entries.empty());
  const std::string& line = entries.back().text;
  // The memory line is logged at the error level although it reports no failure.
  EXPECT_EQ(entries.back().level, engine::LogLevel::Error);
  EXPECT_THAT(line, ::testing::MatchesRegex(R"(MEM\(TOTAL\):[0-9.]+MB  MEM\(ALLOC\):[0-9.e+-]+MB  MEM\(LUA\):[0-9.]+MB)"));
  double heap = Eval<double>("U.GetHeapMemory()");
  EXPECT_GT(heap, 0.0);
  EXPECT_LT(heap, 64.0);
  // The Lua figure grows with what the scripts hold and shrinks after a collection.
  Run("big = {} for i = 1, 200000 do big[i] = {i} end");
  // The margin of 2 MB is modest: at just 16 bytes each, 200000 tables would already take about 3
  // MB.
  double grown = Eval<double>("U.GetHeapMemory()");
  EXPECT_GT(grown, heap + 2.0);
  // The global must be set to nil first; while big still refers to the tables, the collector has
  // to keep them.
  Run("big = nil U.CollectLuaGC()");
  EXPECT_LT(Eval<double>("U.GetHeapMemory()"), grown - 2.0);
}

TEST_F(UtilLuaTest, SceneOperations) {
  auto root = engine::GameObject::Create("root");
  auto arm = engine::GameObject::Create("arm");
  arm->transform().SetParent(&root->transform(), false);
  auto hand = engine::GameObject::Create("hand");
  hand->transform().SetParent(&arm->transform(), false);
  auto anim = hand->AddComponent<engine::Animator>();
  anim->AddParameter("Run", engine::AnimatorControllerParameterType::Bool);
  auto line = hand->AddComponent<engine::LineRenderer>();
  auto fx = arm->AddComponent<engine::ParticleSystem>();
  // A lifetime of 4 makes the division by the particle speed visible below.
  fx->startLifetime = 4;
  SetGlobal("root", root);
  SetGlobal("arm", arm);
  SetGlobal("anim", anim);
  EXPECT_EQ(Eval<std::string>("U.Child(root, 'arm/hand').name"), "hand");
  // The transform overload must find the same children as the one for game objects.
  EXPECT_EQ(Eval<std::string>("U.Child(root.transform, 'arm').name"), "arm");
  EXPECT_TRUE(Eval<bool>("U.Child(root, 'nope') == nil"));
  auto leg = engine::GameObject::Create("leg");
  leg->transform().SetParent(&root->transform(), false);
  EXPECT_EQ(Eval<std::string>("U.Peer(arm, 'leg').name"), "leg");
  // Peer resolves its path from the parent, so the path may name the starting object itself: from
  // arm it goes up to root and down through arm/hand. The root has no parent, which gives nil in
  // the next check.
  EXPECT_EQ(Eval<std::string>("U.Peer(arm.transform, 'arm/hand').name"), "hand");
  EXPECT_TRUE(Eval<bool>("U.Peer(root, 'arm') == nil"));
  EXPECT_TRUE(Eval<bool>("U.AnimatorHasParameter(anim, 'Run')"));
  EXPECT_FALSE(Eval<bool>("U.AnimatorHasParameter(anim, 'run')"));
  Run("U.SetLaser(U.Child(root, 'arm/hand'), {x=1,y=2,z=3}, {x=4,y=5,z=6}, {r=1,g=0,b=0,a=1})");
  EXPECT_EQ(line->GetPosition(1), glm::vec3(4, 5, 6));
  EXPECT_EQ(line->material()->GetColor("_Color"), glm::vec4(1, 0, 0, 1));
  // The colour table has no a field, and the alpha then becomes 1.
  Run("U.SetLaser(U.Child(root, 'arm/hand').transform, {x=0,y=0,z=0}, {x=1,y=1,z=1}, {r=0,g=1,b=0})");
  EXPECT_EQ(line->material()->GetColor("_Color"), glm::vec4(0, 1, 0, 1));
  EXPECT_THAT(ErrorOf("U.SetLaser(root, {x=0,y=0,z=0}, {x=1,y=1,z=1}, {r=0,g=1,b=0})"), HasSubstr("no line renderer"));
  // The system sits on arm, so the call on root has to reach children. The first call sets the
  // speed to 2 and halves the lifetime from 4 to 2; the second uses the default 1, which resets
  // the speed and leaves the lifetime at 2.
  Run("U.SetParticleSpeed(root, 2) U.SetParticleSpeed(root)");
  EXPECT_FLOAT_EQ(fx->playbackSpeed, 1.0f);
  EXPECT_FLOAT_EQ(fx->startLifetime, 2.0f);
  // Shows the defaults: at most 100 names, inactive objects included.
  EXPECT_EQ(Eval<std::string>("U.DumpMaxCountObjectNames()"), Eval<std::string>("U.DumpMaxCountObjectNames(100, true)"));
  EXPECT_EQ(Eval<std::string>("U.DumpMaxCountObjectNames(0)"), "");
  Run("U.ClearChild(root.transform)");
  EXPECT_TRUE(arm->IsDestroyed());
  // The Lua global still refers to the destroyed object, so scripts need IsNull to notice that it
  // is gone.
  EXPECT_TRUE(Eval<bool>("IsNull(arm)"));
  // ClearChild accepts a transform but not a game object, unlike Child and Peer.
  EXPECT_THAT(ErrorOf("U.ClearChild(root)"), HasSubstr("no overload"));
}

TEST_F(UtilLuaTest, NavigationPathMember) {
  std::vector<glm::vec3> v = {{0, 0, 0}, {10, 0, 0}, {10, 0, 10}, {0, 0, 10}};
  // Two triangles cover the 10 by 10 square. The index order makes the cross product of the first
  // and second edge of a triangle point up.
  engine::NavMesh::Build(v, {0, 2, 1, 0, 3, 2});
  auto walker = engine::GameObject::Create("walker");
  walker->transform().SetPosition({1, 0, 1});
  walker->AddComponent<engine::NavMeshAgent>();
  SetGlobal("walker", walker);
  EXPECT_FALSE(Eval<bool>("U.IsInvalidPath(walker, {x=8, y=0, z=8})"));
  EXPECT_TRUE(Eval<bool>("U.path.status == EngineApi.AI.NavMeshPathStatus.PathComplete"));
  EXPECT_GE(Eval<int>("#U.path.corners"), 2);
  // x = 80 is far outside the square, so no complete path exists.
  EXPECT_TRUE(Eval<bool>("U.IsInvalidPath(walker, {x=80, y=0, z=8})"));
  // U.path can be assigned, and later queries then write their result into the script's own
  // object.
  Run("mine = EngineApi.AI.NavMeshPath.New() U.path = mine");
  // The target hangs 30 above the ground and still counts as reachable, because the height is
  // corrected to that of the mesh.
  EXPECT_FALSE(Eval<bool>("U.IsInvalidPath(walker, {x=5, y=30, z=5})"));
  EXPECT_TRUE(Eval<bool>("mine.status == EngineApi.AI.NavMeshPathStatus.PathComplete"));
  // Child finds nothing and returns nil, which is reported as an error rather than as an invalid
  // path.
  EXPECT_THAT(ErrorOf("U.IsInvalidPath(U.Child(walker, 'x'), {x=1, y=0, z=1})"), HasSubstr("no object"));
  // A path made by a script outlives the Lua state.
  GameHost::LuaManager::Instance()->Close();
  // The shared path is still the object that the script created, so this call would touch freed
  // memory if the Lua state owned it alone.
  EXPECT_FALSE(GameHost::UtilScene::IsInvalidPath(walker.get(), {8, 0, 8}));
  EXPECT_EQ(engine::NavMesh::SharedPath()->status(), engine::NavMeshPathStatus::PathComplete);
}

TEST_F(UtilLuaTest, QualityAndQuit) {
  Run("U.SetQualityLevel(2) U.SetClipBoardString('copied')");
  // Fog shows that the chosen level was applied to the render settings and not just stored as a
  // number.
  EXPECT_TRUE(Eval<bool>("EngineApi.RenderSettings.fog"));
  EXPECT_EQ(Eval<int>("EngineApi.QualitySettings.GetQualityLevel()"), 2);
  Run("U.ResartApp()");  // the desktop: nothing
  EXPECT_FALSE(engine::Engine::Instance().quitRequested());
  Run("U.QuitGame()");
  // QuitGame records a request and returns, which is why the test can go on and read the flag and
  // the exit code.
  EXPECT_TRUE(engine::Engine::Instance().quitRequested());
  EXPECT_EQ(engine::Engine::Instance().exitCode(), 0);
}

}  // namespace
