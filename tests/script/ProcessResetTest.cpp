// One engine reset returns every piece of process state to fresh: a table of pieces,
// each changed through its public interface, then reset once and once more.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>
#include <string>

#include "core/AppConst.h"
#include "core/GameThreadQueue.h"
#include "engine/Engine.h"
#include "engine/assets/ShaderVariantCollection.h"
#include "engine/base/Log.h"
#include "engine/base/Settings.h"
#include "engine/frame/EventMessenger.h"
#include "engine/frame/Input.h"
#include "engine/frame/Time.h"
#include "engine/platform/ApkInstaller.h"
#include "engine/platform/Application.h"
#include "engine/platform/DeviceProfile.h"
#include "engine/platform/Java.h"
#include "engine/platform/JavaMessages.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/Layers.h"
#include "engine/scene/QualitySettings.h"
#include "engine/scene/Scene.h"
#include "engine/scene/SendMessage.h"
#include "engine/ui/UIPackage.h"
#include "packet/PacketHelper.h"
#include "util/TimeUtil.h"

namespace {

using namespace engine;

// Takes pieces of process-wide state one at a time through the same cycle: check that it is fresh,
// change it, reset the engine, check again. The table pairs a change with a probe for it, and the
// parameterised test runs one table row per test, with a reset before and after so that rows do
// not affect each other. The counter here belongs to the scene listener row; no reset touches it,
// so that row compares it before and after a load and not with zero.
int g_sceneLoads = 0;  // test scratch

// Java interop runs on the Android platform only (a reset returns to the desktop).
void OnAndroid() { Application::SetPlatform(RuntimePlatform::Android); }

// One row of the table. The test runs change twice, so it must work again after a reset. It runs
// fresh four times, and fresh must be true at the defaults and false straight after change; a
// probe that leaves traces of its own has to clean them up.
struct Piece {
  const char* name;
  std::function<void()> change;
  std::function<bool()> fresh;
};

const Piece kPieces[] = {
    {"settings", [] { Settings::SetValue("someKey", 1); }, [] { return !Settings::Has("someKey"); }},
    {"device facts", [] { DeviceProfile::SetValue("someFact", 2); }, [] { return !DeviceProfile::Has("someFact"); }},
    {"application paths", [] { Application::SetDataPath("/elsewhere"); },
     [] { return Application::dataPath() == "."; }},
    {"screen", [] { Screen::SetResolution(10, 20); }, [] { return Screen::width() == 1280 && Screen::height() == 720; }},
    {"UI font", [] { UIConfig::defaultFont = "SomeFont"; }, [] { return UIConfig::defaultFont.empty(); }},
    {"layer names", [] { LayerMask::SetLayerName(9, "Ground"); }, [] { return LayerMask::NameToLayer("Ground") == -1; }},
    {"time", [] { Engine::Instance().RunFrames(3); }, [] { return Time::frameCount() == 0 && Time::time() == 0; }},
    {"keys", [] { Input::InjectKey("space", true); }, [] { return !Input::anyKey(); }},
    {"event listeners", [] { EventMessenger::AddListener("someEvent", [] {}); },
     [] { return EventMessenger::Broadcast("someEvent") == 0; }},
    {"scene listeners", [] { SceneManager::AddSceneLoadedListener([](const std::string&) { ++g_sceneLoads; }); },
     [] {
       // A listener that survived shows as a higher count as soon as LoadScene returns. A count of
       // 1 from an earlier round is no failure: only the difference across this one load matters.
       const int before = g_sceneLoads;
       SceneManager::LoadScene("Other");
       return g_sceneLoads == before;
     }},
    {"pending send-messages", [] { SendMessage("Nobody", "OnThing", ""); },
     [] {
       // Delivering a message to an object that does not exist puts the object's name in the log.
       // Older entries go first, or the name logged by an earlier probe would be taken for a
       // message that is still pending.
       Log::ClearEntries();
       DeliverPendingMessages();
       return !Log::Contains("Nobody");
     }},
    {"delayed Java messages", [] { java::SendMessageToEngine("Nobody", "OnThing", "", 5); },
     [] { return java::DelayedMessageCount() == 0; }},
    {"Java classes and calls",
     [] {
       OnAndroid();
       // Two things change here, the registered method and the record of calls, and the probe
       // looks at both.
       java::JavaRegistry::RegisterStaticMethod("test.Extra", "f", [](const java::Args&) -> java::Value { return 1; });
       java::JavaRegistry::CallStatic("test.Extra", "f", {});
     },
     [] {
       OnAndroid();
       // The record is checked before the probe makes its own call, which would otherwise be
       // counted.
       if (!java::JavaRegistry::Calls().empty()) return false;
       try {
         java::JavaRegistry::CallStatic("test.Extra", "f", {});
       } catch (const java::JavaException&) {
         // Drops what the probe's own call recorded, so that the next probe sees only what change
         // did.
         java::JavaRegistry::ClearCalls();
         return true;
       }
       return false;
     }},
    {"install requests",
     [] {
       OnAndroid();
       java::EnsureApkInstaller();
       java::JavaRegistry::CallStatic(java::kApkInstallerClass, "InstallApk", {std::string("/tmp/some.apk")});
     },
     [] { return java::InstalledPackages().empty(); }},
    {"UI strings", [] { ui::UIStrings::LoadXml(R"(<resources><string name="a">x</string></resources>)"); },
     [] { return ui::UIStrings::size() == 0; }},
    {"compiled shader variants",
     [] {
       // The pair warmed up here, Standard with FOG_LINEAR, is exactly the one that the probe asks
       // for.
       ShaderVariantCollection::Parse("all", R"({"shaders": [{"shader": "Standard", "variants": [["FOG_LINEAR"]]}]})")
           ->WarmUp();
     },
     [] { return !ShaderVariantCollection::IsVariantCompiled("Standard", {"FOG_LINEAR"}); }},
    {"quality", [] { QualitySettings::SetQualityLevel(0); RenderSettings::fog = true; },
     [] { return QualitySettings::GetQualityLevel() == 3 && !RenderSettings::fog; }},
    {"scene objects", [] { GameObject::Create("Thing"); }, [] { return !GameObject::Find("Thing"); }},
    {"AppConst", [] { GameHost::AppConst::UserId = "someone"; GameHost::AppConst::UpdateMode = true; },
     [] { return GameHost::AppConst::UserId.empty() && !GameHost::AppConst::UpdateMode; }},
    {"server time", [] { GameHost::TimeUtil::lntpDelta = 5; }, [] { return GameHost::TimeUtil::lntpDelta == 0; }},
    {"game-thread queue", [] { GameHost::GameThreadQueue::Init(); },
     [] { return !GameHost::GameThreadQueue::IsActive(); }},
    {"packet definitions", [] { GameHost::PacketHelper::PktAddDefine("encap:none Ids=int32 list[]"); },
     [] {
       // An unknown definition may be answered with null or with an exception; both count as
       // fresh.
       try {
         return GameHost::PacketHelper::PktGetDefine("Ids") == nullptr;
       } catch (const std::exception&) {
         return true;  // "not found"
       }
     }},
};

class ProcessResetTest : public ::testing::TestWithParam<Piece> {
 protected:
  void SetUp() override {
    // Some rows log on purpose, such as the message to Nobody. TearDown turns the echo on again
    // only after its reset.
    Log::SetEchoToStderr(false);
    Engine::Reset();
  }
  void TearDown() override {
    Engine::Reset();
    Log::SetEchoToStderr(true);
  }
};

// The first two checks are ASSERTs because the rest depends on them: if the change did not show, a
// fresh piece after the reset would prove nothing.
TEST_P(ProcessResetTest, OneEngineResetLeavesThePieceFreshAfterUseAndAgain) {
  const Piece& piece = GetParam();
  ASSERT_TRUE(piece.fresh()) << "fresh at the start";
  piece.change();
  ASSERT_FALSE(piece.fresh()) << "the change shows";
  Engine::Reset();
  EXPECT_TRUE(piece.fresh()) << "after one reset";
  // In this round nothing probes between the change and the resets, so a probe that uses up state
  // cannot help the piece to look fresh. The second reset shows that resetting an already fresh
  // engine does no harm.
  piece.change();
  Engine::Reset();
  Engine::Reset();
  EXPECT_TRUE(piece.fresh()) << "after use and two resets";
}

// Builds the test name suffix from the row's name. GoogleTest accepts only letters, digits and
// underscores here and wants the names unique, so "UI font" becomes "UIfont", and two rows must
// not differ only in spaces or punctuation.
std::string PieceName(const ::testing::TestParamInfo<Piece>& info) {
  std::string name;
  // The cast in the loop is needed because std::isalnum is undefined for a negative char.
  for (const char* c = info.param.name; *c; ++c)
    if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
  return name;
}

// A new row in the table becomes a test of its own without further code, named like
// Pieces/ProcessResetTest.OneEngineResetLeavesThePieceFreshAfterUseAndAgain/UIfont.
INSTANTIATE_TEST_SUITE_P(Pieces, ProcessResetTest, ::testing::ValuesIn(kPieces), PieceName);

}  // namespace
