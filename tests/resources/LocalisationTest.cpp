// Languages, the fixed translation table, and UI packages and string tables from bundles.
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/assets/AssetBundle.h"
#include "engine/base/Log.h"
#include "engine/ui/UIPackage.h"
#include "engine/ui/UIPackageSource.h"
#include "resources/I18NManager.h"
#include "resources/I18N_FixedTranslator.h"
#include "resources/UIPackageHelper.h"
#include "support/HostFixture.h"

namespace {

using namespace GameHost;
using engine::ui::UIPackage;

// Each record is there for one case: a text in two languages, two arguments with a format, an
// empty Chinese text, and a placeholder {3} that asks for more arguments than the test passes.
constexpr const char* kTable = R"({"dataList": [
  {"id": "hotupdate_code_008", "zh_cn": "需要下载 {0}", "en": "Download {0}?"},
  {"id": "greeting", "zh_cn": "你好 {0}，第 {1:d} 次"},
  {"id": "empty_zh", "zh_cn": "", "en": "only English"},
  {"id": "too_few", "zh_cn": "{0} and {3}"}
]})";

// A UI package source with one component whose child texts are keyed by the string table.
std::string PackageSource(const std::string& name) {
  // The image refers to atlas0, so creating the View component makes the package ask for its
  // atlas. The label's own text names the package, and it shows when no string table entry
  // replaces it.
  return R"({"name": ")" + name + R"(", "items": [{"kind": "atlas", "name": "atlas0"}],
    "components": [{"name": "View", "children": [
      {"type": "text", "name": "label", "text": "label of )" + name + R"("},
      {"type": "image", "name": "pic", "src": "atlas0"}]}]})";
}

class LocalisationTest : public testsupport::HostFixture {
 protected:
  // The translator and the package helper keep static state, so both are cleared before a test and
  // again afterwards, while the host is still up.
  void SetUp() override {
    HostFixture::SetUp();
    I18N_FixedTranslator::Reset();
    UIPackageHelper::Reset();
  }
  void TearDown() override {
    I18N_FixedTranslator::Reset();
    UIPackageHelper::Reset();
    HostFixture::TearDown();
  }
  // Writes a bundle under the package content directory with one text asset.
  std::string Bundle(const std::string& path, const std::string& asset, const std::string& bytes,
                     const std::string& kind = "text") {
    engine::AssetBundleBuilder builder;
    builder.Add(asset, bytes, kind);
    std::filesystem::create_directories((AppDir() / "StreamingAssets" / path).parent_path());
    const std::string file = (AppDir() / "StreamingAssets" / path).string();
    builder.Write(file);
    return file;
  }
  // Writes the two bundles a package needs, in the folders where the helper looks. For "Map_World"
  // the description goes to ui/map_world/map_world_fui.abpak and the atlas to
  // ui/map/map_world_atlas0.abpak. Paths are in lower case, but the atlas asset keeps the
  // package's own spelling, "Map_World_atlas0". A name without an underscore uses the same folder
  // for both.
  void UIPackageBundles(const std::string& name) {
    std::string p = name;
    std::transform(p.begin(), p.end(), p.begin(), ::tolower);
    Bundle("ui/" + p + "/" + p + "_fui.abpak", p + "_fui", engine::ui::CompileUIPackageSource(PackageSource(name)));
    const std::string q = p.substr(0, p.find('_'));
    Bundle("ui/" + q + "/" + p + "_atlas0.abpak", name + "_atlas0", "png bytes", "texture");
  }
  // The language code names both the bundle and the asset in it. The entries are keyed
  // package/component/child.
  void StringTable(const std::string& lang, const std::string& entries) {
    Bundle("uixml/" + lang + ".abpak", lang, "<resources>" + entries + "</resources>");
  }
  // Creates a fresh view for each call, so the text reflects the package as it is loaded now. A
  // missing package gives a marker text instead of a null dereference.
  static std::string Label(const std::string& package) {
    auto view = UIPackage::CreateObject(package, "View");
    return view ? view->GetChild("label")->text() : "<no package>";
  }
  // Matching the end of the path spares the tests from spelling out the temporary directory in
  // front of it.
  static bool Loaded(const std::string& fragment) {
    for (auto& b : engine::AssetBundle::GetAllLoadedAssetBundles())
      if (b->path().ends_with(fragment)) return true;
    return false;
  }
};

TEST_F(LocalisationTest, KeysTranslateInTheCurrentLanguageOrShowThemselves) {
  Bundle("other/i18n_fixed.abpak", "i18n_fixed", kTable);
  I18N_FixedTranslator::Init();
  struct Case {
    const char* key;
    std::vector<engine::FormatArg> args;
    const char* expected;
  };
  const Case cases[] = {
      {"hotupdate_code_008", {"1.00KB"}, "需要下载 1.00KB"},
      {"greeting", {"玩家", 3}, "你好 玩家，第 3 次"},
      {"hotupdate_code_001", {"ignored"}, "hotupdate_code_001"},  // no record
      {"empty_zh", {}, "empty_zh"},                               // no text in zh_cn
      {"too_few", {"a"}, "{0} and {3}"},                          // shown as written
  };
  for (const Case& c : cases) EXPECT_EQ(I18NString::Format(c.key, c.args), c.expected) << c.key;
  // An explicit language is looked up directly, so the record whose Chinese text is empty still
  // gives its English one. A language value outside the enum falls back to the key.
  EXPECT_EQ(I18N_FixedTranslator::Translate(LanguageType::en, "empty_zh", {}), "only English");
  EXPECT_EQ(I18N_FixedTranslator::Translate(static_cast<LanguageType>(42), "greeting", {}), "greeting");
}

TEST_F(LocalisationTest, AMissingTableIsLoggedAndEveryKeyShowsAsItself) {
  I18N_FixedTranslator::Init();
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "i18n_fixed文件不存在！"));
  EXPECT_EQ(I18NString::Of("hotupdate_code_008", "1KB"), "hotupdate_code_008");
  // A bundle without the asset counts as missing too.
  engine::Log::ClearEntries();
  // The log was cleared just before, so the check below cannot be met by the entry from the first
  // Init.
  Bundle("other/i18n_fixed.abpak", "other_asset", kTable);
  I18N_FixedTranslator::Init();
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "i18n_fixed文件不存在！"));
}

TEST_F(LocalisationTest, AMalformedTableIsLoggedWithItsBundleAndKeysShowAsThemselves) {
  // The four texts fail at different depths: broken syntax, dataList not an array, an id that is
  // not a string, and a root that is not an object.
  for (const char* bad : {"{not json", R"({"dataList": 5})", R"({"dataList": [{"id": 3}]})", R"([1])"}) {
    I18N_FixedTranslator::Reset();
    engine::Log::ClearEntries();
    Bundle("other/i18n_fixed.abpak", "i18n_fixed", bad);
    I18N_FixedTranslator::Init();
    EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "other/i18n_fixed.abpak")) << bad;
    // A table that fails to parse leaves no instance behind, which is why the key comes back
    // untranslated.
    EXPECT_EQ(I18N_FixedTranslator::instance(), nullptr) << bad;
    EXPECT_EQ(I18NString::Format("hotupdate_code_008"), "hotupdate_code_008");
  }
}

TEST_F(LocalisationTest, TheTableWritesBackInItsOwnForm) {
  auto table = I18N_FixedTranslator::FromJson(kTable);
  // The second parse reads only what ToJson wrote, so a field lost in writing would show up here.
  // A language absent from the input, such as vn, reads as an empty string.
  auto again = I18N_FixedTranslator::FromJson(table->ToJson());
  ASSERT_EQ(again->dataDic.size(), 4u);
  EXPECT_EQ(again->dataDic.at("greeting").zh_cn, "你好 {0}，第 {1:d} 次");
  EXPECT_EQ(again->dataDic.at("hotupdate_code_008").en, "Download {0}?");
  EXPECT_EQ(again->dataDic.at("greeting").vn, "");
}

TEST_F(LocalisationTest, TheLanguageStaysChineseWhateverTheScriptsSet) {
  WriteScript("Main.lua", "function Main() end");
  Boot();
  // The assignment from Lua is accepted without an error but has no effect, as the next check
  // shows.
  Run("local m = GameHost.I18NManager.Instance; m.CurLanguage = GameHost.LanguageType.en");
  EXPECT_EQ(Eval<std::string>("tostring(GameHost.I18NManager.Instance.CurLanguage)"), "zh_cn");
  EXPECT_FALSE(Eval<bool>("GameHost.I18NManager.Instance.IsOverseaVersion"));
  EXPECT_TRUE(Eval<bool>("GameHost.I18NManager.Instance:SupportsLanguage(GameHost.LanguageType.zh_cn)"));
  EXPECT_FALSE(Eval<bool>("GameHost.I18NManager.Instance:SupportsLanguage(GameHost.LanguageType.ko)"));
  EXPECT_EQ(Eval<int>("GameHost.LanguageType.vn:ToInt()"), 7);
}

TEST_F(LocalisationTest, AddPackageLoadsTheDescriptionBundleAndResourcesFromTheirFolder) {
  UIPackageBundles("Main");
  UIPackageHelper::AddPackage("Main");
  EXPECT_TRUE(Loaded("StreamingAssets/ui/main/main_fui.abpak"));
  ASSERT_TRUE(UIPackage::GetByName("Main"));
  // AddPackage loads the description only. The atlas bundle follows when a component that uses it
  // is created.
  EXPECT_FALSE(Loaded("ui/main/main_atlas0.abpak"));
  auto view = UIPackage::CreateObject("Main", "View");  // asks for Main_atlas0
  EXPECT_TRUE(Loaded("StreamingAssets/ui/main/main_atlas0.abpak"));
  auto asset = UIPackage::GetByName("Main")->GetItem("atlas0")->asset();
  ASSERT_TRUE(asset);
  EXPECT_EQ(asset->GetName(), "Main_atlas0");
  // The dictionary is keyed by the name in lower case. It lists the description bundle and the
  // atlas bundle together, so that both can be unloaded later.
  EXPECT_EQ(UIPackageHelper::assetBundleDic.at("main").size(), 2u);
}

TEST_F(LocalisationTest, APackageNameWithAnUnderscoreSendsResourcesToTheFolderBeforeIt) {
  UIPackageBundles("Map_World");
  UIPackageHelper::AddPackage("Map_World");
  // The view itself is not needed; creating it is what triggers loading the atlas.
  UIPackage::CreateObject("Map_World", "View");
  EXPECT_TRUE(Loaded("ui/map/map_world_atlas0.abpak"));
  EXPECT_EQ(UIPackageHelper::assetBundleDic.count("map"), 1u);
}

TEST_F(LocalisationTest, UnloadAssetsUnloadsEveryBundleRecordedForThePackage) {
  UIPackageBundles("Main");
  UIPackageHelper::AddPackage("Main");
  UIPackage::CreateObject("Main", "View");
  // A copy is taken because UnloadAssets removes the entry. The held pointers allow each bundle to
  // be asked afterwards whether it was destroyed.
  auto bundles = UIPackageHelper::assetBundleDic.at("main");
  // The different case is deliberate: the package is found whatever the spelling.
  UIPackageHelper::UnloadAssets("MAIN");
  for (auto& b : bundles) EXPECT_TRUE(b->IsDestroyed()) << b->path();
  EXPECT_EQ(UIPackageHelper::assetBundleDic.count("main"), 0u);
  UIPackageHelper::UnloadAssets("Main");  // nothing recorded any more: nothing happens
}

TEST_F(LocalisationTest, ChangePackagesReloadsAllButTheExceptionsWithTheNewStringTable) {
  UIPackageBundles("Main");
  UIPackageBundles("HotUpdate");
  StringTable("zh_cn", R"(<string name="Main/View/label">主界面</string><string name="HotUpdate/View/label">更新</string>)");
  StringTable("en", R"(<string name="Main/View/label">Home</string><string name="HotUpdate/View/label">Update</string>)");
  // The language is set before the packages are added, because a package takes its texts from the
  // table in use when it is loaded. That is also why an excepted package keeps its old texts after
  // the switch.
  UIPackageHelper::SetLanguage("zh_cn");
  UIPackageHelper::AddPackage("Main");
  UIPackageHelper::AddPackage("HotUpdate");
  // Held from before the change, so the test can tell the old bundle from the one the reload
  // brings in.
  auto oldMainBundle = UIPackageHelper::assetBundleDic.at("main").front();
  EXPECT_EQ(Label("Main"), "主界面");

  UIPackageHelper::ChangePackages("en", {"HotUpdate"});
  EXPECT_EQ(Label("Main"), "Home");
  EXPECT_EQ(Label("HotUpdate"), "更新") << "an exception keeps its texts";
  EXPECT_TRUE(oldMainBundle->IsDestroyed());
  EXPECT_TRUE(Loaded("uixml/en.abpak"));
  EXPECT_FALSE(Loaded("uixml/zh_cn.abpak"));
  std::vector<std::string> names;
  for (auto* p : UIPackage::GetPackages()) names.push_back(p->name());
  // Main was removed and added again, so it now comes after HotUpdate, which stayed in place.
  EXPECT_EQ(names, (std::vector<std::string>{"HotUpdate", "Main"}));
}

TEST_F(LocalisationTest, ChangePackagesWithEveryPackageExceptedOnlySwitchesTheStringTable) {
  UIPackageBundles("Main");
  StringTable("zh_cn", R"(<string name="Main/View/label">主界面</string>)");
  StringTable("en", R"(<string name="Main/View/label">Home</string>)");
  UIPackageHelper::SetLanguage("zh_cn");
  UIPackageHelper::AddPackage("Main");
  auto mainBundle = UIPackageHelper::assetBundleDic.at("main").front();
  UIPackageHelper::ChangePackages("en", {"Main"});
  EXPECT_EQ(Label("Main"), "主界面");
  EXPECT_FALSE(mainBundle->IsDestroyed());
  // The new table is in use although the label still shows the old text: the switch does not touch
  // packages that stay loaded.
  EXPECT_EQ(*engine::ui::UIStrings::Find("Main/View/label"), "Home");
}

TEST_F(LocalisationTest, BadPackagesAndStringTablesAreLoggedWithTheirBundle) {
  // The bundle itself is well formed but its asset does not parse as a package. The error must
  // name the bundle, and no half-loaded package may stay registered.
  Bundle("ui/broken/broken_fui.abpak", "broken_fui", "GHUI\x01garbage");
  UIPackageHelper::AddPackage("Broken");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "ui/broken/broken_fui.abpak"));
  EXPECT_EQ(UIPackage::GetByName("Broken"), nullptr);

  UIPackageHelper::AddPackage("Absent");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "ui/absent/absent_fui.abpak"));

  StringTable("zh_cn", R"(<string name="a">ok</string>)");
  UIPackageHelper::SetLanguage("zh_cn");
  // The XML breaks off inside a tag. A table that cannot be read must not replace the one in use,
  // so "a" still gives "ok".
  Bundle("uixml/en.abpak", "en", "<resources><string name=");
  UIPackageHelper::SetLanguage("en");
  EXPECT_TRUE(engine::Log::Contains(engine::LogLevel::Error, "uixml/en.abpak"));
  EXPECT_EQ(*engine::ui::UIStrings::Find("a"), "ok") << "the table in use stays";
}

TEST_F(LocalisationTest, StartUpReadsTheTableAndTheStringTableBeforeTheGame) {
  Bundle("other/i18n_fixed.abpak", "i18n_fixed", kTable);
  StringTable("zh_cn", R"(<string name="Main/View/label">主界面</string>)");
  WriteScript("Main.lua", "function Main() end");
  // Both bundles have to be written before this call, since Boot itself reads them; the test never
  // calls Init or SetLanguage.
  Boot();
  EXPECT_EQ(I18NString::Of("hotupdate_code_008", "2B"), "需要下载 2B");
  EXPECT_TRUE(Loaded("uixml/zh_cn.abpak"));
  EXPECT_FALSE(engine::Log::Contains(engine::LogLevel::Error, "i18n_fixed"));
}

}  // namespace
