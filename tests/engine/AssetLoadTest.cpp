// Object templates, scenes, the bundle manifest, the event messenger, and assets going
// with a bundle unloaded with its objects.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <unistd.h>
#include <thread>
#include <vector>

#include "engine/assets/AssetBundle.h"
#include "engine/assets/AssetBundleManifest.h"
#include "engine/assets/AssetBundleRequest.h"
#include "engine/assets/LoadWorkers.h"
#include "engine/http/BundleDownload.h"
#include "engine/Engine.h"
#include "engine/frame/EventMessenger.h"
#include "engine/platform/Application.h"
#include "engine/scene/Camera.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Layers.h"
#include "engine/scene/ObjectTemplate.h"

namespace fs = std::filesystem;

namespace {

// Drives content loading from template text to scene objects, and from a bundle written to disk to
// the assets handed out from it. The bundle tests build an archive with AssetBundleBuilder in the
// temp directory, open it, start load requests, poll isDone() with short sleeps and then look at
// asset() or error(). Camera::main() and similar calls read state that outlives one test body, so
// the engine is reset both before and after each test. File names carry the process id, which
// keeps parallel runs apart.
class AssetLoadTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::Engine::Reset(); }
  void TearDown() override { engine::Engine::Reset(); }
};

TEST_F(AssetLoadTest, AnObjectTemplateInstantiatesItsTreeWithComponents) {
  std::string error;
  auto t = engine::ObjectTemplate::Parse(R"({"name": "Rig", "layer": "UI", "position": [1, 2, 3],
      "components": [{"type": "Camera", "main": true, "cullingMask": 6}],
      "children": [{"name": "Arm", "active": false, "children": [{"name": "Hand"}]}]})",
                                         &error);
  ASSERT_TRUE(t) << error;
  // The template stays usable after this call. The first object is still held when the second is
  // made below, so the two pointers cannot be equal merely through a reused address.
  auto go = t->Instantiate();
  EXPECT_EQ(go->GetName(), "Rig");
  // The layer is given by name in the text and resolved to its index, 5 for "UI".
  EXPECT_EQ(go->layer(), 5);
  EXPECT_EQ(go->transform().localPosition().y, 2);
  // Arm is inactive and still found: the lookup by name does not filter on the active state.
  auto arm = go->transform().Find("Arm");
  ASSERT_TRUE(arm);
  EXPECT_FALSE(arm->gameObject().activeSelf());
  EXPECT_TRUE(arm->Find("Hand"));
  ASSERT_EQ(engine::Camera::main(), go->GetComponent<engine::Camera>());
  EXPECT_EQ(engine::Camera::main()->cullingMask, 6);
  // A mask of 6 is binary 110, so bits 1 and 2 are set: layer 1 is shown and layer 0 is not.
  EXPECT_TRUE(engine::Camera::main()->Shows(1));
  EXPECT_FALSE(engine::Camera::main()->Shows(0));
  auto second = t->Instantiate();
  EXPECT_NE(second, go) << "every instance is a new object";
}

TEST_F(AssetLoadTest, MalformedTemplatesAreRefusedWithTheReason) {
  std::string deep = "{\"name\":\"x\"}";
  // Wraps the innermost object 70 times, which gives 71 nested levels and so passes the 64 named
  // in the expected message.
  for (int i = 0; i < 70; ++i) deep = "{\"children\":[" + deep + "]}";
  // Each text is paired with a fragment that its error has to contain, which leaves the wording
  // around it free. Layer 32 is just past 31, the highest bit of a 32-bit culling mask.
  const std::pair<std::string, const char*> cases[] = {
      {"{not json", "not valid JSON"},
      {R"({"components": [{"type": "Telescope"}]})", "unknown component type \"Telescope\""},
      {R"({"components": [{}]})", "no \"type\""},
      {R"({"layer": "No Such Layer"})", "\"layer\""},
      {R"({"layer": 32})", "\"layer\""},
      {R"({"position": [1, 2]})", "\"position\""},
      {R"({"children": {}})", "\"children\""},
      {R"({"name": 5})", "\"name\""},
      {deep, "deeper than 64"},
  };
  for (auto& [text, reason] : cases) {
    // A new string for each case, so that a message left by an earlier text cannot satisfy the
    // search.
    std::string error;
    EXPECT_FALSE(engine::ObjectTemplate::Parse(text, &error)) << text;
    EXPECT_NE(error.find(reason), std::string::npos) << text << " -> " << error;
  }
  // The error argument may be left out. The first text has "objects" of the wrong kind, the second
  // is valid JSON whose top level is not an object.
  EXPECT_FALSE(engine::SceneDescription::Parse(R"({"objects": {}})"));
  EXPECT_FALSE(engine::SceneDescription::Parse(R"([])"));
}

// A template's component settings come with downloaded content: one of the wrong kind is
// left at its default when the template is instantiated, never thrown out of it.
TEST_F(AssetLoadTest, ComponentSettingsOfTheWrongKindKeepTheirDefaults) {
  // The values cover the JSON kinds other than a boolean: array, string, number, null and object.
  // Neither 1 nor "yes" is converted to true.
  for (const char* main : {"[{\"name\": \"b\"}]", "\"yes\"", "1", "null", "{}"}) {
    SCOPED_TRACE(main);
    auto t = engine::ObjectTemplate::Parse(std::string(R"({"name": "Cam", "components": [{"type": "Camera", "main": )") +
                                           main + R"(, "cullingMask": "all"}]})");
    // Parsing succeeds although both settings are of the wrong kind. An unknown component type is
    // refused here, but the settings only matter at instantiation.
    ASSERT_TRUE(t);
    auto go = t->Instantiate();
    auto camera = go->GetComponent<engine::Camera>();
    ASSERT_TRUE(camera);
    EXPECT_FALSE(camera->isMainCamera);
    // The default of -1 has all bits set, so the camera shows every layer.
    EXPECT_EQ(camera->cullingMask, -1);
    engine::Engine::Instance().DestroyAll();
  }
}

TEST_F(AssetLoadTest, ManifestGivesAllDependenciesOnceEvenThroughACycle) {
  // From a.abpak the walk takes b, then b's own dependencies c and a. The start is left out of its
  // own result, and c leads back to b, which is already listed, so the answer is b, c.
  auto m = engine::AssetBundleManifest::Parse(R"({"bundles": {
      "a.abpak": {"hash": "h1", "dependencies": ["b.abpak"]},
      "b.abpak": {"dependencies": ["c.abpak", "a.abpak"]},
      "c.abpak": {"dependencies": ["b.abpak"]},
      "ui/x.hd": {"variant": "hd"}}})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->GetAllDependencies("a.abpak"), (std::vector<std::string>{"b.abpak", "c.abpak"}));
  EXPECT_EQ(m->GetAssetBundleHash("a.abpak"), "h1");
  // An unknown bundle gives an empty hash and not a failure.
  EXPECT_EQ(m->GetAssetBundleHash("nothing"), "");
  EXPECT_EQ(m->GetAllAssetBundlesWithVariant(), (std::vector<std::string>{"ui/x.hd"}));
  // One wrong value refuses the whole manifest: a list where the map belongs, a number as
  // dependency or hash, an array at the top, or no text at all.
  for (const char* bad : {R"({"bundles": []})", R"({"bundles": {"a": {"dependencies": [1]}}})",
                          R"({"bundles": {"a": {"hash": 3}}})", "[]", ""})
    EXPECT_FALSE(engine::AssetBundleManifest::Parse(bad)) << bad;
}

TEST_F(AssetLoadTest, EventMessengerBroadcastsToTheListenersOfThatEvent) {
  std::vector<std::string> heard;
  // The handle is captured by reference in the third listener, so it has to stay alive for as long
  // as broadcasts can run.
  auto a = engine::EventMessenger::AddListener("E_Go", [&] { heard.push_back("a"); });
  engine::EventMessenger::AddListener("E_Other", [&] { heard.push_back("other"); });
  engine::EventMessenger::AddListener("E_Go", [&] {
    heard.push_back("b");
    engine::EventMessenger::RemoveListener(a);  // takes effect from the next broadcast
  });
  // The result counts the listeners called. The first round runs a and b, the second only b, and
  // the listener of E_Other is not reached, which leaves a, b, b in heard.
  EXPECT_EQ(engine::EventMessenger::Broadcast("E_Go"), 2);
  EXPECT_EQ(engine::EventMessenger::Broadcast("E_Go"), 1);
  EXPECT_EQ(heard, (std::vector<std::string>{"a", "b", "b"}));
  EXPECT_EQ(engine::EventMessenger::Broadcast("E_None"), 0);
}

TEST_F(AssetLoadTest, AForcedUnloadDestroysTheAssetsLoadedFromTheBundle) {
  fs::path file = fs::temp_directory_path() / ("gh_assets_" + std::to_string(::getpid()) + ".abpak");
  engine::AssetBundleBuilder builder;
  builder.Add("note", "hello", "text");
  builder.Add("Hero", R"({"name": "Hero"})", "prefab");
  builder.Write(file.string());
  // Each round opens the same file anew. Without force the note outlives its bundle; with force it
  // is destroyed along with it.
  for (bool force : {false, true}) {
    auto request = engine::AssetBundleCreateRequest::FromAddress("file://" + file.string());
    while (!request->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    ASSERT_TRUE(request->assetBundle()) << request->error();
    auto load = engine::AssetLoadRequest::Start(request->assetBundle(), "note", engine::AssetType::TextAsset);
    while (!load->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    auto note = load->asset();
    ASSERT_TRUE(note);
    EXPECT_EQ(std::dynamic_pointer_cast<engine::TextAsset>(note)->text(), "hello");
    EXPECT_FALSE(request->assetBundle()->LoadAsset("Hero") == nullptr);
    request->assetBundle()->Unload(force);
    // The test still holds a pointer to the note, so it can be asked for its state even after the
    // unload has destroyed it.
    EXPECT_EQ(note->IsDestroyed(), force);
  }
  auto wrongType = engine::AssetBundleCreateRequest::FromAddress("file://" + file.string());
  while (!wrongType->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  // The name exists but belongs to a text asset, so the request finishes and carries no asset.
  auto load = engine::AssetLoadRequest::Start(wrongType->assetBundle(), "note", engine::AssetType::ObjectTemplate);
  while (!load->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_FALSE(load->asset()) << "an asset of another type is not handed out";
  wrongType->assetBundle()->Unload(true);
  fs::remove(file);
}

// Loads started one after another on one bundle travel to the workers together: each
// still ends with its own asset, a missing one with none, and a run on another bundle in
// between starts a batch of its own.
TEST_F(AssetLoadTest, LoadsStartedTogetherEachEndWithTheirOwnAsset) {
  const std::string stem = (fs::temp_directory_path() / ("gh_batch_" + std::to_string(::getpid()))).string();
  std::vector<std::shared_ptr<engine::AssetBundle>> bundles;
  for (int b = 0; b < 2; ++b) {
    engine::AssetBundleBuilder builder;
    // The content names both bundle and asset, for example "0:7" and "1:7", so a result swapped
    // between two bundles or two names shows up in the text.
    for (int a = 0; a < 20; ++a) builder.Add("a" + std::to_string(a), std::to_string(b) + ":" + std::to_string(a));
    builder.Write(stem + std::to_string(b) + ".abpak");
    bundles.push_back(engine::AssetBundle::LoadFromFile(stem + std::to_string(b) + ".abpak"));
    ASSERT_TRUE(bundles.back());
  }
  // One planned load. The list is complete before the first request starts, so building it does
  // not put gaps between the starts.
  struct Load {
    int bundle;
    std::string name, expected;  // expected empty: no asset
    std::shared_ptr<engine::AssetLoadRequest> request;
  };
  std::vector<Load> loads;
  // Six loads a round make 300. The single load on bundle 0 at the end of a round runs on into the
  // three that open the next, so runs of four occur too.
  for (int round = 0; round < 50; ++round)
    for (int b : {0, 0, 0, 1, 1, 0}) {
      // The index counts loads across both bundles: load 22 asks for the missing a22, load 23
      // begins again at a0.
      int a = static_cast<int>(loads.size()) % 23;  // 20..22 are not in the bundle
      std::string name = "a" + std::to_string(a);
      loads.push_back({b, name, a < 20 ? std::to_string(b) + ":" + std::to_string(a) : "", nullptr});
    }
  // Starting is kept apart from waiting. Waiting inside this loop would leave one load in flight
  // at a time, and nothing could travel together.
  for (auto& l : loads) l.request = engine::AssetLoadRequest::Start(bundles[l.bundle], l.name, engine::AssetType::Any);
  for (auto& l : loads) {
    while (!l.request->isDone()) std::this_thread::sleep_for(std::chrono::microseconds(100));
    auto text = std::dynamic_pointer_cast<engine::TextAsset>(l.request->asset());
    if (l.expected.empty()) {
      EXPECT_FALSE(l.request->asset()) << l.name;
    } else {
      ASSERT_TRUE(text) << l.bundle << " " << l.name;
      EXPECT_EQ(text->text(), l.expected);
    }
  }
  for (int b = 0; b < 2; ++b) {
    bundles[b]->Unload(true);
    fs::remove(stem + std::to_string(b) + ".abpak");
  }
}

// A load started on a bundle already unloaded ends without an asset, like one alone.
TEST_F(AssetLoadTest, LoadsOfAnUnloadedBundleEndWithoutAnAsset) {
  fs::path file = fs::temp_directory_path() / ("gh_unloaded_" + std::to_string(::getpid()) + ".abpak");
  engine::AssetBundleBuilder builder;
  builder.Add("note", "hello");
  builder.Write(file.string());
  auto bundle = engine::AssetBundle::LoadFromFile(file.string());
  ASSERT_TRUE(bundle);
  bundle->Unload(true);
  std::vector<std::shared_ptr<engine::AssetLoadRequest>> loads;
  for (int i = 0; i < 5; ++i) loads.push_back(engine::AssetLoadRequest::Start(bundle, "note", engine::AssetType::Any));
  // A null bundle ends the same way as an unloaded one: the request becomes done and has no asset.
  loads.push_back(engine::AssetLoadRequest::Start(nullptr, "note", engine::AssetType::Any));
  for (auto& l : loads) {
    while (!l->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(l->asset());
  }
  fs::remove(file);
}

// Workers are woken sparingly; no job may be left waiting for one: bursts from several
// threads, with pauses that let every worker fall asleep between them, all run.
TEST_F(AssetLoadTest, EveryJobPostedToTheLoadWorkersRuns) {
  std::atomic<int> ran{0};
  std::vector<std::thread> posters;
  std::mutex futuresMutex;
  std::vector<std::future<void>> futures;
  for (int t = 0; t < 3; ++t)
    posters.emplace_back([&, t] {
      for (int burst = 0; burst < 30; ++burst) {
        // Burst sizes lie between 1 and 40 and differ by thread: with t = 1, burst 5 posts 1 + 36
        // = 37 jobs and burst 6 posts 1 + 43 % 40 = 4.
        for (int j = 0; j < 1 + (burst * 7 + t) % 40; ++j) {
          auto f = engine::LoadWorkers::Run([&ran] { ran.fetch_add(1); });
          // Taken only after the job is posted, so the lock guards the shared vector without
          // making the posters take turns at posting.
          std::lock_guard lock(futuresMutex);
          futures.push_back(std::move(f));
        }
        // The pause cycles through 0, 200 and 400 microseconds, so some bursts follow at once and
        // others come after a quiet spell.
        std::this_thread::sleep_for(std::chrono::microseconds(200 * (burst % 3)));
      }
    });
  // Once the posters are joined, the vector can be read without its mutex.
  for (auto& p : posters) p.join();
  // The time limit turns a job that is never picked up into a failure where a plain wait would
  // hang.
  for (auto& f : futures)
    ASSERT_EQ(f.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "a posted job never ran";
  // A future becomes ready only after its job has returned, so the count is complete by now.
  EXPECT_EQ(ran.load(), static_cast<int>(futures.size()));
}

TEST_F(AssetLoadTest, RequestsForAddressesThatCannotBeOpenedEndWithAnError) {
  const fs::path data = fs::temp_directory_path() / ("gh_assets_data_" + std::to_string(::getpid()));
  engine::Application::SetPersistentDataPath(data.string());  // the bundle cache of the http address
  for (const char* address : {"file:///nonexistent/x.abpak", "http://127.0.0.1:1/x.abpak"}) {
    // The downloader is passed in, so the http address fails in the transfer itself and not for
    // want of one.
    auto request = engine::AssetBundleCreateRequest::FromAddress(address, {}, &engine::http::DownloadBundle);
    while (!request->isDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(request->error().empty()) << address;
    EXPECT_FALSE(request->assetBundle());
  }
  fs::remove_all(data);
}

// Who makes a request hands in the transfer; without one an http(s) address is refused
// at once, with the reason, and nothing is cached.
TEST_F(AssetLoadTest, AnHttpRequestWithoutADownloaderEndsWithAnError) {
  const fs::path data = fs::temp_directory_path() / ("gh_assets_data_" + std::to_string(::getpid()));
  engine::Application::SetPersistentDataPath(data.string());
  auto request = engine::AssetBundleCreateRequest::FromAddress("http://127.0.0.1:1/x.abpak", "1");
  // There is no polling loop: the request must already be finished when FromAddress returns.
  ASSERT_TRUE(request->isDone());
  EXPECT_EQ(request->error(), "bundle download over HTTP is not available");
  EXPECT_FALSE(request->assetBundle());
  std::error_code ec;
  // The overload with an error code reports trouble through ec and does not throw.
  EXPECT_FALSE(fs::exists(engine::AssetBundleCreateRequest::CacheFolder(), ec));
  fs::remove_all(data);
}

TEST_F(AssetLoadTest, BundleBytesDoNotDependOnTheOrderAssetsWereAdded) {
  fs::path a = fs::temp_directory_path() / ("gh_order_a_" + std::to_string(::getpid()));
  fs::path b = fs::temp_directory_path() / ("gh_order_b_" + std::to_string(::getpid()));
  engine::AssetBundleBuilder first, second;
  first.Add("x", "1");
  first.Add("y", "2", "bytes");
  second.Add("y", "2", "bytes");
  second.Add("x", "1");
  first.Write(a.string());
  // A write time stored in the archive would make the bytes differ after this pause.
  std::this_thread::sleep_for(std::chrono::milliseconds(1100));  // a different wall-clock second
  second.Write(b.string());
  auto read = [](const fs::path& p) {
    // Binary mode keeps the bytes as they are on disk, without line-end translation.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
  };
  EXPECT_EQ(read(a), read(b));
  fs::remove(a);
  fs::remove(b);
}

}  // namespace
