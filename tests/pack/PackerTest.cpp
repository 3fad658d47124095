// The content packer on small source folders: what it writes, that it writes the same
// bytes twice, what an edit changes, and the sources it refuses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>
#include <pugixml.hpp>

#include "engine/assets/AssetBundle.h"

#include "pack/Packer.h"
#include "support/Command.h"

namespace fs = std::filesystem;

namespace {

// Reads in binary mode, so comparisons are byte for byte. A file that cannot be opened gives an
// empty string rather than an error, which is why tests that care about presence also check that
// the file exists.
std::string ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// files.txt as path -> whole line.
std::map<std::string, std::string> ListLines(const fs::path& filesTxt) {
  std::map<std::string, std::string> lines;
  std::istringstream in(ReadAll(filesTxt));
  // The key is the text before the first bar, so "common.abpak|<md5>|<size>|<sha256>" is filed
  // under "common.abpak". A line with no bar becomes its own key, and a repeated path keeps only
  // its last line, which lowers the size that the tests compare.
  for (std::string line; std::getline(in, line);) lines[line.substr(0, line.find('|'))] = line;
  return lines;
}

// Each test gets its own temporary folder, with a small valid source in src and the packed output
// beside it. Tests start from this source and change one thing, so it must stay packable: a
// mistake here would show up as a failure in nearly all of them. The helpers are public because
// the refusal cases call Write from lambdas outside the class.
class PackerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::random_device rd;
    // A random number in the name keeps test processes running at the same time out of each
    // other's folders.
    root_ = fs::temp_directory_path() / ("gh_pack_" + std::to_string(rd()));
    // The identifier is what the server test later expects as packageName and in the apk's file
    // name.
    Write("src/settings.json", R"({"packageIdentifier":"com.example.game"})");
    Write("src/Lua/Main.lua", "function Main() end\n");
    // A subfolder of Lua gets a bundle of its own: Main.lua goes to lua/lua.abpak, while this one
    // goes to lua/lua_net.abpak.
    Write("src/Lua/Net/Proto.lua", "return {}\n");
    Write("src/bundles/common/greeting.txt", "hello");
    Write("src/bundles/hero/Hero.prefab", R"({"name":"Hero"})");
    // "ui/atlas" is not a folder here. The dependency gives the name without its variant, and
    // atlas.hd and atlas.sd below provide it. A name that nothing provides is refused, as the
    // UnknownDependency case checks.
    Write("src/bundles/hero/bundle.json", R"({"dependencies":["common","ui/atlas"]})");
    // The two variants are packed as ui/atlas.hd and ui/atlas.sd, without the .abpak ending that
    // the other bundles get.
    Write("src/bundles/ui/atlas.hd/a.txt", "hd");
    Write("src/bundles/ui/atlas.sd/a.txt", "sd");
    Write("src/files/video/intro.mp4", "video bytes");
  }
  void TearDown() override { fs::remove_all(root_); }

 public:
  // Paths are relative to the test's root, not to src. Missing parent folders are created and an
  // existing file is replaced. The stream is a temporary, so it is flushed and closed by the end
  // of the statement and a following Pack sees the whole text.
  void Write(const std::string& rel, const std::string& text) {
    fs::create_directories((root_ / rel).parent_path());
    std::ofstream(root_ / rel, std::ios::binary) << text;
  }
  // The smallest set of options that packs: no server tree and no signature. Tests that need those
  // set server together with baseUrl, or signKey, on the returned copy. Different app names give
  // separate output folders for the same source.
  pack::PackOptions Options(const std::string& app = "app") const {
    pack::PackOptions o;
    o.source = root_ / "src";
    o.version = "1.2.3";
    o.app = root_ / app;
    return o;
  }
  fs::path Content(const std::string& app = "app") const { return root_ / app / "StreamingAssets"; }

 protected:
  fs::path root_;
};

// Covers both halves of the output: settings and Lua sources copied as they are into the
// application folder, and the bundles, loose files and lists under StreamingAssets.
TEST_F(PackerTest, WritesTheApplicationFolder) {
  pack::Pack(Options());
  EXPECT_EQ(ReadAll(Content() / "version.txt"), "Version=1.2.3");
  EXPECT_EQ(ReadAll(root_ / "app/settings.json"), R"({"packageIdentifier":"com.example.game"})");
  EXPECT_EQ(ReadAll(root_ / "app/Lua/Net/Proto.lua"), "return {}\n");
  auto lines = ListLines(Content() / "files.txt");
  // "StreamingAssets" inside the folder of the same name is the manifest bundle. Together with the
  // size check below, these names are the complete list, so a new output file has to be added here
  // and counted.
  for (const char* rel : {"StreamingAssets", "common.abpak", "hero.abpak", "ui/atlas.hd", "ui/atlas.sd",
                          "lua/lua.abpak", "lua/lua_net.abpak", "video/intro.mp4", "version.txt"}) {
    EXPECT_TRUE(lines.count(rel)) << rel;
    EXPECT_TRUE(fs::is_regular_file(Content() / rel)) << rel;
  }
  EXPECT_EQ(lines.size(), 9u);  // the lists do not list themselves
}

TEST_F(PackerTest, PackingTwiceGivesIdenticalBytes) {
  // Two separate output folders, so the second pack has no earlier output to reuse and must
  // produce the bytes again.
  pack::Pack(Options("a"));
  pack::Pack(Options("b"));
  int compared = 0;
  for (auto& e : fs::recursive_directory_iterator(root_ / "a")) {
    // The packer's own build state is left out of the comparison; everything else it writes must
    // match.
    if (!e.is_regular_file() || e.path().filename() == ".pack-state.json") continue;
    auto rel = e.path().lexically_relative(root_ / "a");
    EXPECT_EQ(ReadAll(e.path()), ReadAll(root_ / "b" / rel)) << rel;
    ++compared;
  }
  // Guards against a walk that finds next to nothing and so passes. The nine listed files plus
  // files.txt, settings.json and Lua/Net/Proto.lua already make 12.
  EXPECT_GT(compared, 10);
}

// Packs twice into the same folder with one edit between, then checks the result from three sides:
// the listed lines, the counts in the summary and the hash in the manifest.
TEST_F(PackerTest, AnEditChangesOnlyItsBundleAndTheManifestAndIsTheOnlyRebuild) {
  pack::Pack(Options());
  auto before = ListLines(Content() / "files.txt");
  // hero depends on common, yet its line must stay the same below: a changed dependency must not
  // alter the bytes of the bundles that use it.
  Write("src/bundles/common/greeting.txt", "hello again");
  auto summary = pack::Pack(Options());
  auto after = ListLines(Content() / "files.txt");
  ASSERT_EQ(before.size(), after.size());
  // The operator[] on after yields an empty line for a path that has gone, so a missing file
  // counts as changed and fails unless it is one of the two expected ones. The equal sizes checked
  // first rule out extra paths.
  for (auto& [rel, line] : before) {
    bool changes = rel == "common.abpak" || rel == "StreamingAssets";
    EXPECT_EQ(line != after[rel], changes) << rel;
  }
  // common.abpak, the manifest bundle, files.txt, version.txt.
  EXPECT_EQ(summary.written, 4);
  // Of the nine listed files, the edit leaves six to be reused once common.abpak, the manifest
  // bundle and version.txt are taken away. version.txt is written again although its line is the
  // same.
  EXPECT_GT(summary.reused, 5);
  auto manifestBundle = engine::AssetBundle::LoadFromFile((Content() / "StreamingAssets").string());
  ASSERT_TRUE(manifestBundle);
  auto manifest = nlohmann::json::parse(manifestBundle->LoadBytes("AssetBundleManifest").value());
  manifestBundle->Unload(true);
  // "common.abpak" has 12 characters and the bar is one more, so the MD5 starts at 13 and runs for
  // 32 hex digits. The manifest must carry the same digest as the list.
  EXPECT_EQ(manifest["bundles"]["common.abpak"]["hash"], after["common.abpak"].substr(13, 32));
}

// Recomputes every listed line with independent tools, so an error in the packer's own hashing
// cannot hide behind a test that uses the same code.
TEST_F(PackerTest, ListedDigestsAndSizesMatchTheSystemTools) {
  pack::Pack(Options());
  for (auto& [rel, line] : ListLines(Content() / "files.txt")) {
    std::string file = (Content() / rel).string();
    // The tools end their output with a line feed; tr removes it so that the pieces can be joined
    // into one line and compared.
    auto md5 = testsupport::RunCommand("md5sum '" + file + "' | cut -d' ' -f1 | tr -d '\\n'").output;
    auto sha = testsupport::RunCommand("sha256sum '" + file + "' | cut -d' ' -f1 | tr -d '\\n'").output;
    auto size = testsupport::RunCommand("stat -c %s '" + file + "' | tr -d '\\n'").output;
    // This fixes the order of the fields: path, MD5, size in bytes, SHA-256. ListLines and the
    // substr in the edit test rely on it.
    EXPECT_EQ(line, rel + "|" + md5 + "|" + size + "|" + sha);
  }
}

TEST_F(PackerTest, SignatureVerifiesWithOpenssl) {
  // The keys are created in the test's own root, beside src rather than in it, so they are not
  // packed and go away with TearDown.
  std::string key = (root_ / "key.pem").string(), pub = (root_ / "pub.pem").string();
  ASSERT_EQ(testsupport::RunCommand("openssl genpkey -algorithm ed25519 -out " + key + " 2>&1 && openssl pkey -in " +
                                    key + " -pubout -out " + pub + " 2>&1")
                .exitCode,
            0);
  auto o = Options();
  o.signKey = key;
  o.server = root_ / "server";
  o.baseUrl = "http://127.0.0.1:8090/game";
  pack::Pack(o);
  // The application and the server tree each carry their own files.txt and files.txt.sig, and both
  // pairs must verify with the same public key.
  for (fs::path dir : {Content(), root_ / "server/android/StreamingAssets"}) {
    // Ed25519 signs the message itself rather than a digest made beforehand, hence -rawin with the
    // list as input.
    auto verify = "openssl pkeyutl -verify -pubin -inkey " + pub + " -rawin -in " + (dir / "files.txt").string() +
                  " -sigfile " + (dir / "files.txt.sig").string() + " 2>&1";
    EXPECT_EQ(testsupport::RunCommand(verify).exitCode, 0) << dir;
  }
  // The signature is over the exact bytes: one more byte no longer verifies.
  std::ofstream(Content() / "files.txt", std::ios::app) << "\n";
  // The same command as above must now fail, which also shows that the earlier success was not
  // just openssl exiting with 0 whatever it was given.
  EXPECT_NE(testsupport::RunCommand("openssl pkeyutl -verify -pubin -inkey " + pub + " -rawin -in " +
                                    (Content() / "files.txt").string() + " -sigfile " +
                                    (Content() / "files.txt.sig").string() + " 2>&1")
                .exitCode,
            0);
}

// Checks the two things an update needs from the server: an entry that points at this application,
// and content identical to what was packed into it.
TEST_F(PackerTest, ServerTreeNamesThisApplicationAndHoldsTheSameFiles) {
  auto o = Options();
  o.server = root_ / "server";
  o.baseUrl = "http://127.0.0.1:8090/game";
  pack::Pack(o);
  pugi::xml_document doc;
  ASSERT_TRUE(doc.load_file((root_ / "server/UrlConfig.xml").c_str()));
  auto entry = doc.child("UrlConfig").first_child();
  EXPECT_STREQ(entry.attribute("packageName").value(), "com.example.game");
  // The base URL was given without a final slash and is written with one. The apk address is built
  // from the same base, the platform folder and the identifier from settings.json.
  EXPECT_STREQ(entry.attribute("hotUpdateUrl").value(), "http://127.0.0.1:8090/game/");
  EXPECT_STREQ(entry.attribute("apkUrl").value(), "http://127.0.0.1:8090/game/android/com.example.game.apk");
  fs::path served = root_ / "server/android/StreamingAssets";
  // files.txt does not list itself, so the loop below would not reach it and it is compared here.
  EXPECT_EQ(ReadAll(served / "files.txt"), ReadAll(Content() / "files.txt"));
  for (auto& [rel, line] : ListLines(Content() / "files.txt")) EXPECT_EQ(ReadAll(served / rel), ReadAll(Content() / rel)) << rel;
}

TEST_F(PackerTest, ARemovedBundleLeavesTheOutputAndTheList) {
  pack::Pack(Options());
  // atlas.hd stays, so hero's dependency on ui/atlas still has a bundle behind it and the second
  // pack is not refused for an unknown one.
  fs::remove_all(root_ / "src/bundles/ui/atlas.sd");
  pack::Pack(Options());
  // The second pack goes into the folder of the first, so the old bundle is gone only if the
  // packer deletes outputs that no longer have a source.
  EXPECT_FALSE(fs::exists(Content() / "ui/atlas.sd"));
  EXPECT_FALSE(ListLines(Content() / "files.txt").count("ui/atlas.sd"));
}

// The name "Lobby" inside the source decides where it must lie:
// bundles/ui/lobby/lobby_fui/lobby_fui.uipkg.json. The refusal cases further down put the same
// text in other places.
constexpr const char* kLobbySource =
    R"({"name":"Lobby","components":[{"name":"View","width":10,"height":10,"children":[{"type":"button","name":"Go","title":"go"}]}]})";

// A UI package source is compiled into the description the UI toolkit reads, stored as
// the asset p_fui of ui/p/p_fui.abpak; other JSON stays text.
TEST_F(PackerTest, CompilesUIPackageSources) {
  Write("src/bundles/ui/lobby/lobby_fui/lobby_fui.uipkg.json", kLobbySource);
  pack::Pack(Options());
  auto bundle = engine::AssetBundle::LoadFromFile((Content() / "ui/lobby/lobby_fui.abpak").string());
  ASSERT_TRUE(bundle);
  // The asset is named after the file without its whole ".uipkg.json" ending, just as greeting.txt
  // below is loaded as "greeting".
  auto bytes = bundle->LoadBytes("lobby_fui");
  ASSERT_TRUE(bytes);
  // The first four bytes tell the compiled form from the JSON source, which would begin with a
  // brace.
  EXPECT_EQ(bytes->substr(0, 4), "GHUI");
  EXPECT_EQ(bundle->GetKind("lobby_fui"), "text");
  bundle->Unload(true);
  auto common = engine::AssetBundle::LoadFromFile((Content() / "common.abpak").string());
  ASSERT_TRUE(common);
  EXPECT_EQ(common->LoadBytes("greeting"), "hello");
  common->Unload(true);
}

// One way to spoil the valid source. The name becomes part of the test's name, so it must be
// unique and hold only letters, digits and underscores. The message is a part of the expected
// error, enough to tell that the pack was refused for this reason and not another.
struct Refusal {
  const char* name;
  // Receives the root as an argument because root_ is protected and the lambdas are not members of
  // the fixture.
  std::function<void(PackerTest&, const fs::path& root)> arrange;
  const char* message;
};

class PackerRefusalTest : public PackerTest, public ::testing::WithParamInterface<Refusal> {};

// Packs once while the source is still valid, spoils it, then packs again over that output and
// into a new folder. Both must be refused, so a check that is skipped when earlier output can be
// reused would be caught.
TEST_P(PackerRefusalTest, RefusesWithAClearErrorAndNoFinishedOutput) {
  pack::Pack(Options("earlier"));
  const std::string earlierList = ReadAll(Content("earlier") / "files.txt");
  GetParam().arrange(*this, root_);
  for (const char* app : {"earlier", "fresh"}) {
    try {
      pack::Pack(Options(app));
      // FAIL records the failure and returns from the test at once, so the checks after the loop
      // do not run for a source that was accepted.
      FAIL() << "not refused";
    } catch (const pack::PackError& e) {
      // Searches for a part of the text, since the full message may also name paths that differ
      // from run to run.
      EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
  }
  // version.txt is what marks a tree as finished, so its absence is the test here; other files may
  // already have been written.
  EXPECT_FALSE(fs::exists(Content("fresh") / "version.txt"));
  // An earlier build is either left as it was (refused before writing) or no longer
  // looks finished (refused while writing).
  if (fs::exists(Content("earlier") / "version.txt")) {
    // If version.txt survived, the list beside it must still be the old one. A new list under the
    // old version file would pass for a complete build.
    EXPECT_EQ(ReadAll(Content("earlier") / "files.txt"), earlierList);
  }
}

// Each case changes only what it needs in the fixture's source, and the test has already packed
// that source successfully, so the error comes from the change. A new case needs a message
// specific enough not to match a neighbouring refusal.
INSTANTIATE_TEST_SUITE_P(
    Sources, PackerRefusalTest,
    ::testing::Values(
        Refusal{"LinkOutOfTheSource",
                [](PackerTest&, const fs::path& root) {
                  fs::create_directory_symlink("/etc", root / "src/bundles/common/etc");
                },
                "is a link that leads outside the source folder"},
        Refusal{"MissingTargetOutOfTheSource",
                [](PackerTest&, const fs::path& root) {
                  // The target does not exist, and still the error is about leaving the source and
                  // not about a missing file: where the link points is judged first. BrokenLink
                  // below is the counterpart, with a missing target inside the source.
                  fs::create_symlink("/nonexistent-gamehost-target/x.txt", root / "src/bundles/common/out.txt");
                },
                "is a link that leads outside the source folder"},
        Refusal{"RelativeLinkOutOfTheSource",
                [](PackerTest&, const fs::path& root) {
                  // From src/bundles/common, three steps up lead to the folder that holds src, so
                  // the target lies just one level outside.
                  fs::create_symlink("../../../elsewhere.txt", root / "src/bundles/common/up.txt");
                },
                "is a link that leads outside the source folder"},
        Refusal{"LinkToAFolderHoldingIt",
                [](PackerTest&, const fs::path& root) {
                  // The target is inside the source, so the check for outside links does not catch
                  // it. Following it would walk through common again and again.
                  fs::create_directory_symlink(root / "src/bundles", root / "src/bundles/common/loop");
                },
                "links to a folder that contains it"},
        Refusal{"DependencyLeavingTheContent",
                [](PackerTest& t, const fs::path&) {
                  t.Write("src/bundles/hero/bundle.json", R"({"dependencies":["../../outside"]})");
                },
                "leaves the content folder"},
        Refusal{"BundleNamesDifferingInCase",
                [](PackerTest& t, const fs::path&) { t.Write("src/bundles/Common/x.txt", "x"); },
                "differ only in case"},
        Refusal{"BrokenLink",
                [](PackerTest&, const fs::path& root) {
                  fs::create_symlink(root / "src/bundles/common/missing", root / "src/bundles/common/gone.txt");
                },
                "is not a regular file"},
        Refusal{"UnknownDependency",
                [](PackerTest& t, const fs::path&) {
                  t.Write("src/bundles/hero/bundle.json", R"({"dependencies":["nowhere"]})");
                },
                "is not a bundle"},
        Refusal{"BrokenObjectTemplate",
                [](PackerTest& t, const fs::path&) { t.Write("src/bundles/hero/Hero.prefab", "{not json"); },
                "not a JSON object"},
        Refusal{"ControllerWithAnUnknownDefaultState",
                [](PackerTest& t, const fs::path&) {
                  t.Write("src/bundles/hero/HeroAnim.controller", R"({"states":[{"name":"Idle"}],"defaultState":"Walk"})");
                },
                "HeroAnim.controller: defaultState: there is no state \"Walk\""},
        Refusal{"ControllerWithABadTransition",
                [](PackerTest& t, const fs::path&) {
                  // "from" names a state that exists and "to" does not, so the error must name the
                  // field as well as the transition's index, which counts from 0.
                  t.Write("src/bundles/hero/HeroAnim.controller",
                          R"({"parameters":[{"name":"bRun","type":"bool"}],"states":[{"name":"Idle"},{"name":"Run"}],)"
                          R"("transitions":[{"from":"Idle","to":"Sprint","conditions":[{"parameter":"bRun"}]}]})");
                },
                "transitions[0]: \"to\": there is no state \"Sprint\""},
        Refusal{"ActionAgentWithAnUnknownState",
                [](PackerTest& t, const fs::path&) {
                  // The first action is valid and the second is not, so the [1] in the message
                  // shows that the index points to the failing entry.
                  t.Write("src/bundles/actionconfig/hero/hero.actionagent",
                          R"({"actionList":[{"aniStateType":"Attack01"},{"aniStateType":"Attack09"}]})");
                },
                "hero.actionagent: action agent.actionList[1]: \"aniStateType\" must be a state from 1 (Idle)"},
        Refusal{"MeshIndexPastItsVertices",
                [](PackerTest& t, const fs::path&) {
                  // Nine numbers make three vertices, with valid indices 0 to 2. Index 3 is the
                  // first one out of range.
                  t.Write("src/bundles/hero/Body.mesh", R"({"vertices":[0,0,0, 1,0,0, 0,1,0],"subMeshes":[[0,1,3]]})");
                },
                "sub-mesh 0 names vertex 3 of 3"},
        Refusal{"MaterialWithoutShader",
                [](PackerTest& t, const fs::path&) { t.Write("src/bundles/hero/Skin.mat", R"({"floats":{"_Opacity":1}})"); },
                "no \"shader\" name"},
        Refusal{"UIPackageOutOfPlace",
                [](PackerTest& t, const fs::path&) {
                  // The folder is right and only the file name is wrong.
                  t.Write("src/bundles/ui/lobby/lobby_fui/Lobby.uipkg.json", kLobbySource);
                },
                "belongs in bundles/ui/lobby/lobby_fui/lobby_fui.uipkg.json"},
        Refusal{"UIPackageOfAnotherName",
                [](PackerTest& t, const fs::path&) {
                  // Folder and file name agree with each other here, but not with the name "Lobby"
                  // in the source, which is the one that counts.
                  t.Write("src/bundles/ui/main/main_fui/main_fui.uipkg.json", kLobbySource);
                },
                "belongs in bundles/ui/lobby/"},
        Refusal{"BrokenUIPackage",
                [](PackerTest& t, const fs::path&) {
                  // The file lies where its name requires, so it passes the check of its place and
                  // fails only on the component type "wheel".
                  t.Write("src/bundles/ui/lobby/lobby_fui/lobby_fui.uipkg.json",
                          R"({"name":"Lobby","components":[{"name":"View","children":[{"type":"wheel","name":"w"}]}]})");
                },
                "cannot compile"},
        // Path steps files.txt cannot carry, in folders as well as file names.
        Refusal{"BarInALooseFolder", [](PackerTest& t, const fs::path&) { t.Write("src/files/a|b/x.txt", "x"); },
                "\"a|b\" holds a character files.txt cannot carry"},
        Refusal{"BarInABundleFolder", [](PackerTest& t, const fs::path&) { t.Write("src/bundles/x|y/a.txt", "x"); },
                "\"x|y\" holds a character files.txt cannot carry"},
        Refusal{"LineFeedInAFolder", [](PackerTest& t, const fs::path&) { t.Write("src/files/a\nb/x.txt", "x"); },
                "holds a character files.txt cannot carry"},
        Refusal{"LineFeedInAScriptFolder",
                [](PackerTest& t, const fs::path&) { t.Write("src/Lua/a\nb/x.lua", "return 1"); },
                "holds a character files.txt cannot carry"},
        Refusal{"NonUtf8FileName", [](PackerTest& t, const fs::path&) { t.Write("src/files/caf\xe9.txt", "x"); },
                "is not UTF-8"},
        Refusal{"NonUtf8BundleFolder",
                [](PackerTest& t, const fs::path&) { t.Write("src/bundles/caf\xe9/a.txt", "x"); }, "is not UTF-8"},
        // Names the update could not download under their partial-file names.
        Refusal{"LooseNameLongerThanTheUpdateDownloads",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/" + std::string(193, 'n'), "x"); },
                "its file name is 193 bytes, more than the 192 the update can download"},
        Refusal{"ScriptBundleNameLongerThanTheUpdateDownloads",
                [](PackerTest& t, const fs::path&) {
                  // Each folder name has 100 bytes and would fit. The bundle's name joins them as
                  // lua_<a>_<b>.abpak, which gives 4 + 100 + 1 + 100 + 6 = 211 bytes, over the
                  // limit of 192.
                  t.Write("src/Lua/" + std::string(100, 'a') + "/" + std::string(100, 'b') + "/x.lua", "return 1");
                },
                "more than the 192 the update can download"},
        Refusal{"NameEndingInWhiteSpace", [](PackerTest& t, const fs::path&) { t.Write("src/files/notes.txt\v", "x"); },
                "it begins or ends with white space"},
        Refusal{"FolderBeginningWithWhiteSpace",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/ ../x.txt", "x"); },
                "it begins or ends with white space"},
        Refusal{"NameOfAnUpdatePartialFile",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/movie.mp4.ghpart", "x"); },
                "which the update keeps for partial downloads"},
        // Outputs landing on one another.
        Refusal{"LooseFileOnABundle", [](PackerTest& t, const fs::path&) { t.Write("src/files/hero.abpak", "x"); },
                "files/hero.abpak and bundles/hero/ would both be written as StreamingAssets/hero.abpak"},
        Refusal{"LooseFileOnABundleInOtherCase",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/Hero.ABPAK", "x"); },
                "would both be written as StreamingAssets/Hero.ABPAK (names are compared ignoring case)"},
        Refusal{"LooseFilesDifferingInCase",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/video/Intro.mp4", "x"); },
                "(names are compared ignoring case)"},
        Refusal{"LooseFileOnAVariantBundle",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/ui/atlas.HD", "x"); },
                "would both be written as StreamingAssets/ui/atlas.HD"},
        Refusal{"LooseFileWhereABundleNeedsAFolder",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/UI", "x"); },
                "would be written as StreamingAssets/UI, a folder bundles/ui/atlas.hd/ needs"},
        Refusal{"LooseFolderWhereABundleIsAFile",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/common.abpak/x.txt", "x"); },
                "would be written as StreamingAssets/common.abpak, a folder files/common.abpak/x.txt needs"},
        Refusal{"LooseFileOnATemporaryFile",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/common.abpak.packing", "x"); },
                "the temporary file of bundles/common/ would both be written"},
        Refusal{"LooseFileOnTheVersionFileInOtherCase",
                [](PackerTest& t, const fs::path&) { t.Write("src/files/Version.txt", "x"); },
                "files/Version.txt and the packer's StreamingAssets/version.txt would both be written"},
        Refusal{"AssetNamedAsTheBundleIndex",
                [](PackerTest& t, const fs::path&) { t.Write("src/bundles/common/__index.json.txt", "{}"); },
                "is the bundle's index entry"},
        Refusal{"AssetLargerThanTheHostReads",
                [](PackerTest& t, const fs::path&) {
                  t.Write("src/settings.json", R"({"assetBundleMaxEntryBytes":24})");
                  // One byte over the limit set above. The other side of this boundary, an asset
                  // of exactly the limit, is covered by ALargeAssetStreamsIntoItsBundle.
                  t.Write("src/bundles/common/big.bin", std::string(25, 'b'));
                },
                "bundles/common/big.bin is 25 bytes, more than the host reads from a bundle (assetBundleMaxEntryBytes 24)"},
        Refusal{"ScriptLargerThanTheHostReads",
                [](PackerTest& t, const fs::path&) {
                  t.Write("src/settings.json", R"({"assetBundleMaxEntryBytes":24})");
                  // Three bytes of comment mark and 30 more make 33. Main.lua has 20 and stays
                  // under 24, so Big.lua is the script that is refused.
                  t.Write("src/Lua/Big.lua", "-- " + std::string(30, 'x'));
                },
                "Lua/Big.lua is 33 bytes, more than the host reads from a bundle"}),
    [](const auto& info) { return std::string(info.param.name); });

// A pack that fails after it began writing leaves neither tree looking finished, even
// when the failure comes after every content file is in place.
TEST_F(PackerTest, AFailureWhileWritingLeavesNoVersionFileInEitherTree) {
  struct Breakage {
    const char* name;
    const char* blocker;  // made a non-empty folder, so that nothing can be written there
  };
  // The first obstacle is in the application's tree and the second in the server's. Either failure
  // must leave both trees without a version file.
  for (const Breakage& b : {Breakage{"the build state", "app/.pack-state.json.packing"},
                            Breakage{"the server's files.txt", "server/android/StreamingAssets/files.txt"}}) {
    auto o = Options();
    o.server = root_ / "server";
    o.baseUrl = "http://127.0.0.1:8090/game";
    pack::Pack(o);
    // Makes sure the file was there before the failing pack; otherwise its absence afterwards
    // would prove nothing.
    ASSERT_TRUE(fs::exists(root_ / "server/android/StreamingAssets/version.txt")) << b.name;
    // The second path is a regular file left by the pack above, which has to go before a folder
    // can take its place. If nothing is there, remove does nothing.
    fs::remove(root_ / b.blocker);
    Write(std::string(b.blocker) + "/x", "x");
    // Gives the second pack a changed bundle to write. The text differs in each round, so the
    // change is real both times.
    Write("src/bundles/common/greeting.txt", b.name);
    EXPECT_THROW(pack::Pack(o), pack::PackError) << b.name;
    EXPECT_FALSE(fs::exists(Content() / "version.txt")) << b.name;
    EXPECT_FALSE(fs::exists(root_ / "server/android/StreamingAssets/version.txt")) << b.name;
    // Clears the way for the next round, whose first pack must succeed and put the version files
    // back.
    fs::remove_all(root_ / b.blocker);
  }
}

// A bundle asset that turns into a FIFO between the scan and its read: the pack fails
// naming it instead of waiting for a writer that never comes.
TEST_F(PackerTest, ASourceSwappedForAFifoWhilePackingIsRefusedWithoutWaiting) {
  // Bundles are made in name order: these give time between the first one and the last.
  for (int i = 0; i < 40; ++i) Write("src/bundles/pad" + std::to_string(i) + "/a.txt", "pad");
  // common comes first in name order and ui/atlas.sd last, with hero and the 40 pad bundles
  // between. The FIFO is made outside src so that the scan does not meet it, and in the same root
  // so that rename can swap it in as one step.
  fs::path asset = root_ / "src/bundles/ui/atlas.sd/a.txt", fifo = root_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
  // Both flags are shared between threads. done ends the swapper's loop if common.abpak does not
  // appear, and swapped records whether the replacement took place.
  std::atomic<bool> done{false}, swapped{false};
  std::thread swapper([&] {
    // The first bundle is in place: the scan is over and the last bundle not yet made.
    while (!done && !fs::exists(Content() / "common.abpak")) std::this_thread::yield();
    if (!done) swapped = ::rename(fifo.c_str(), asset.c_str()) == 0;
  });
  // Runs in another thread so that the test can notice a pack that hangs. The outcome comes back
  // as text, either the error message or "packed", and the check at the end tells them apart.
  auto result = std::async(std::launch::async, [&] {
    try {
      pack::Pack(Options());
      return std::string("packed");
    } catch (const pack::PackError& e) {
      return std::string(e.what());
    }
  });
  // A pack that waits on the FIFO is released by a writer, so that the test ends.
  bool waited = false;
  while (result.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
    waited = true;
    // With O_NONBLOCK, opening a FIFO for writing fails at once when nobody is reading, so this
    // loop cannot hang itself. If the pack is blocked in its open, this releases it, and the close
    // gives it an end of file.
    int fd = ::open(asset.c_str(), O_WRONLY | O_NONBLOCK);
    if (fd >= 0) ::close(fd);
  }
  // Must come before the join, or a pack that failed before writing common.abpak would leave the
  // swapper spinning for good.
  done = true;
  swapper.join();
  // Without the swap the pack saw an ordinary file and the checks below would say nothing about
  // FIFOs.
  ASSERT_TRUE(swapped);
  EXPECT_FALSE(waited);
  EXPECT_NE(result.get().find("a.txt' is a FIFO, not a regular file"), std::string::npos) << result.get();
  EXPECT_FALSE(fs::exists(Content() / "version.txt"));
}

// An asset streams from its file into the bundle: a pack's peak memory does not grow
// with the asset (measured in a child process), and an asset of exactly the host's
// limit is packed whole.
TEST_F(PackerTest, ALargeAssetStreamsIntoItsBundle) {
  constexpr size_t kMiB = size_t{1} << 20, kAsset = 64 * kMiB;
  // The limit is set to the asset's exact size, so this also checks that the comparison lets an
  // equal size through.
  Write("src/settings.json", R"({"assetBundleMaxEntryBytes":)" + std::to_string(kAsset) + "}");
  {
    // Written in 64 pieces of 1 MiB, so that this process does not hold the whole asset and raise
    // the peak it is about to record as the baseline. The block closes the file before the pack
    // reads it.
    std::ofstream out(root_ / "src/bundles/common/big.bin", std::ios::binary);
    std::string chunk(kMiB, 'x');
    for (size_t i = 0; i < kAsset / kMiB; ++i) out << chunk;
  }
  struct rusage self {};
  ::getrusage(RUSAGE_SELF, &self);
  // The peak figure of a process does not go down again, so earlier tests would blur a measurement
  // taken in this one. The child does nothing but pack.
  pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  // The child leaves through _exit on both paths, so it does not return into the test runner, and
  // no exception escapes to run the remaining tests a second time.
  if (pid == 0) {
    try {
      pack::Pack(Options());
      ::_exit(0);
    } catch (...) {
      ::_exit(1);
    }
  }
  int status = 0;
  struct rusage child {};
  // wait4 gives the usage of this one child, while RUSAGE_CHILDREN would cover every child already
  // waited for, including the commands run by other tests.
  ASSERT_EQ(::wait4(pid, &status, 0, &child), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  // ru_maxrss is in KiB on Linux. The allowance is half the asset, 32768 KiB, while holding the
  // whole asset in memory would take 65536 KiB more.
  EXPECT_LT(child.ru_maxrss, self.ru_maxrss + static_cast<long>(kAsset / 2 / 1024)) << "KiB";
  auto bundle = engine::AssetBundle::LoadFromFile((Content() / "common.abpak").string());
  ASSERT_TRUE(bundle);
  auto bytes = bundle->LoadBytes("big");
  // Unloaded before the assertion, which would return early and leave the bundle loaded.
  bundle->Unload(true);
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->size(), kAsset);
  // Size and content together show that no piece was lost or damaged on the way, without building
  // a second 64 MiB string to compare with.
  EXPECT_EQ(bytes->find_first_not_of('x'), std::string::npos);
}

TEST_F(PackerTest, RefusesAnUnreadableSourceFile) {
  Write("src/bundles/common/secret.txt", "x");
  // Removing the file later needs rights on its folder, not on the file, so TearDown still works.
  fs::permissions(root_ / "src/bundles/common/secret.txt", fs::perms::none);
  // Root may read files whatever their mode, so the case cannot be set up there and is skipped.
  if (::access((root_ / "src/bundles/common/secret.txt").c_str(), R_OK) == 0)
    GTEST_SKIP() << "this user reads files without read permission";
  EXPECT_THROW(pack::Pack(Options()), pack::PackError);
  EXPECT_FALSE(fs::exists(Content() / "version.txt"));
}

TEST_F(PackerTest, RefusesBadOptions) {
  auto o = Options();
  // Too few parts, a letter, an empty part, a dot, space or line feed at the end, and a part of
  // ten digits. The version with four parts after the loop is accepted, as is the fixture's with
  // three.
  for (const char* version : {"1.2", "1.2.x", "1..2.3", "1.2.3.", "1.2.3 ", "1.2.3\n", "1.2.1234567890"}) {
    o.version = version;
    EXPECT_THROW(pack::Pack(o), pack::PackError) << version;
  }
  o.version = "1.20.3.4";
  EXPECT_NO_THROW(pack::Pack(o));
  o = Options();
  // An output folder inside the source would be picked up as input by a later pack.
  o.app = root_ / "src/out";
  EXPECT_THROW(pack::Pack(o), pack::PackError);
  o = Options();
  o.server = root_ / "server";  // without --base-url
  EXPECT_THROW(pack::Pack(o), pack::PackError);
  o = Options();
  // The file exists and can be read but holds JSON, so the refusal is about its content not being
  // a key.
  o.signKey = root_ / "src/settings.json";
  EXPECT_THROW(pack::Pack(o), pack::PackError);
}

}  // namespace
