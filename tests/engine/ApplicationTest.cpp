/*
 * Tests the application-wide services around the frame loop: settings with their defaults,
 * platform and screen state, low-memory listeners, messages sent to objects by name, and key
 * input. Much of this is static state, so the fixture clears the settings after each test.
 * Receiver writes both the messages it gets and what its Update saw into the shared Calls log,
 * which lets a test check their order within a frame. Messages are delivered when a frame runs, so
 * tests send first, run a frame and then look.
 */
#include <thread>

#include "EngineTestSupport.h"
#include "engine/platform/Application.h"
#include "engine/frame/Input.h"
#include "engine/scene/SendMessage.h"
#include "engine/base/Settings.h"
#include "engine/frame/Time.h"

using namespace engine;
using enginetest::Calls;
using Strings = std::vector<std::string>;

namespace {

class ApplicationTest : public enginetest::EngineTest {
 protected:
  // Settings are shared by the whole process: values left behind would replace the defaults that
  // later tests expect.
  void TearDown() override {
    Settings::Clear();
    EngineTest::TearDown();
  }
};

// Records messages with the thread they ran on, and what Update saw.
class Receiver : public Component {
 public:
  // Registered in Awake so that the handler is there before the component's first Update.
  void Awake() override {
    RegisterMessageHandler("OnResult", [this](const std::string& arg) {
      received.push_back(arg);
      threads.push_back(std::this_thread::get_id());
      Calls().push_back("message " + arg);
    });
  }
  // The checks run in a fixed order, so a frame in which the key goes down logs "space down" and
  // then "space held".
  void Update() override {
    Calls().push_back("Update");
    if (Input::GetKeyDown("space")) Calls().push_back("space down");
    if (Input::GetKey("space")) Calls().push_back("space held");
    if (Input::GetKeyUp("space")) Calls().push_back("space up");
  }
  std::vector<std::string> received;
  std::vector<std::thread::id> threads;
};

}  // namespace

TEST_F(ApplicationTest, VersionAndIdentifierComeFromSettings) {
  EXPECT_EQ(Application::version(), "1.0.0");
  EXPECT_EQ(Application::identifier(), "com.gamehost.demo");
  Settings::Set({{"appVersion", "2.3.4"}, {"packageIdentifier", "com.example.game"}});
  EXPECT_EQ(Application::version(), "2.3.4");
  EXPECT_EQ(Application::identifier(), "com.example.game");
}

// A value of the wrong kind is reported by key and the default is used.
TEST_F(ApplicationTest, MistypedSettingsAreReportedAndDefaulted) {
  Log::ClearEntries();
  Settings::Set({{"port", "abc"}, {"url", 5}, {"ratio", "x"}, {"flag", 1}, {"good", 7}});
  EXPECT_EQ(Settings::GetInt("port", 8), 8);
  EXPECT_EQ(Settings::GetString("url", "u"), "u");
  EXPECT_EQ(Settings::GetNumber("ratio", 0.5), 0.5);
  // The result alone cannot tell the default from a 1 taken as true; the warning checked below
  // does.
  EXPECT_TRUE(Settings::GetBool("flag", true));
  EXPECT_EQ(Settings::GetInt("good", 0), 7);
  EXPECT_EQ(Settings::GetInt("absent", 3), 3);
  for (const char* line : {"settings: \"port\" must be a whole number", "settings: \"url\" must be a text",
                           "settings: \"ratio\" must be a number", "settings: \"flag\" must be true or false"})
    EXPECT_TRUE(Log::Contains(LogLevel::Warning, line)) << line;
  EXPECT_FALSE(Log::Contains("\"good\""));
  // Reported once, however often it is read (some settings are read every frame).
  const size_t lines = Log::Entries().size();
  // A second read of the same bad value still gives the default but must add no log line. A key
  // that is simply absent is never reported.
  EXPECT_EQ(Settings::GetInt("port", 8), 8);
  EXPECT_EQ(Log::Entries().size(), lines);
  EXPECT_FALSE(Log::Contains("\"absent\""));
}

TEST_F(ApplicationTest, PlatformPathsAndScreenSettings) {
  EXPECT_FALSE(Application::isMobilePlatform());
  Application::SetPlatform(RuntimePlatform::Android);
  EXPECT_TRUE(Application::isMobilePlatform());
  Application::SetDataPath("/app");
  Application::SetStreamingAssetsPath("/app/StreamingAssets");
  Application::SetPersistentDataPath("/data");
  EXPECT_EQ(Application::dataPath(), "/app");
  EXPECT_EQ(Application::streamingAssetsPath(), "/app/StreamingAssets");
  EXPECT_EQ(Application::persistentDataPath(), "/data");

  Screen::SetSleepTimeout(SleepTimeout::NeverSleep);
  Screen::SetAutorotateToPortrait(false);
  Screen::SetAutorotateToLandscapeLeft(false);
  Screen::SetOrientation(ScreenOrientation::Portrait);
  Application::SetTargetFrameRate(30);
  UIConfig::defaultFont = "SomeFont";
  // NeverSleep is compared as the plain number -1.
  EXPECT_EQ(Screen::sleepTimeout(), -1);
  EXPECT_FALSE(Screen::autorotateToPortrait());
  // Not set above: it keeps its start value of true, so each direction is switched on its own.
  EXPECT_TRUE(Screen::autorotateToPortraitUpsideDown());
  EXPECT_FALSE(Screen::autorotateToLandscapeLeft());
  EXPECT_EQ(Screen::orientation(), ScreenOrientation::Portrait);
  EXPECT_EQ(eng().EffectiveFrameRate(), 30);

  Engine::Reset();  // everything back to the start state
  EXPECT_FALSE(Application::isMobilePlatform());
  EXPECT_EQ(Screen::sleepTimeout(), SleepTimeout::SystemSetting);
  EXPECT_TRUE(Screen::autorotateToPortrait());
  EXPECT_EQ(Screen::orientation(), ScreenOrientation::AutoRotation);
  EXPECT_EQ(Application::targetFrameRate(), -1);
  EXPECT_EQ(UIConfig::defaultFont, "");
}

TEST_F(ApplicationTest, LowMemoryListenersSubscribeAndUnsubscribe) {
  int a = 0, b = 0;
  // The returned id is what removes this listener later. The other listener's id is dropped, so
  // that one stays subscribed.
  uint64_t ia = Application::AddLowMemoryListener([&] { ++a; });
  // Throws on every call. The error must be logged without leaving NotifyLowMemory, and the
  // listener must stay subscribed, hence a count of 2.
  Application::AddLowMemoryListener([&] { ++b; throw std::runtime_error("listener broke"); });
  Application::NotifyLowMemory();
  Application::RemoveLowMemoryListener(ia);
  Application::NotifyLowMemory();
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "listener broke"));
}

TEST_F(ApplicationTest, MessagesFromOtherThreadsArriveOnTheGameThreadAtFrameStart) {
  auto receiver = GameObject::Create("SDKReceiver")->AddComponent<Receiver>();
  // Gets the receiver's first frame out of the way, so that after the clear Calls holds only the
  // frame under test.
  eng().RunFrames(1);
  Calls().clear();
  constexpr int kThreads = 4, kEach = 50;
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t] {
      for (int i = 0; i < kEach; ++i) SendMessage("SDKReceiver", "OnResult", std::to_string(t) + ":" + std::to_string(i));
    });
  for (auto& th : threads) th.join();
  // Reading the vector without a lock is fine here, since the sending threads have been joined.
  EXPECT_TRUE(receiver->received.empty());  // nothing before the next frame
  eng().RunFrames(1);
  // 4 threads with 50 messages each: all 200 arrive in a single frame.
  ASSERT_EQ(receiver->received.size(), size_t{kThreads * kEach});
  for (auto id : receiver->threads) EXPECT_EQ(id, std::this_thread::get_id());
  // Each sender's messages keep their order.
  std::vector<int> next(kThreads, 0);
  // A message such as "2:17" is number 17 of thread 2 and must equal next[2], which then moves to
  // 18. How the threads mix with each other is left open.
  for (auto& m : receiver->received) {
    int t = std::stoi(m.substr(0, m.find(':')));
    EXPECT_EQ(std::stoi(m.substr(m.find(':') + 1)), next[t]++);
  }
  EXPECT_EQ(Calls().back(), "Update");  // deliveries come before Update
}

TEST_F(ApplicationTest, UndeliverableMessagesAreWarned) {
  auto go = GameObject::Create("Target");
  go->AddComponent<Receiver>();
  SendMessage("Nobody", "OnResult", "x");
  SendMessage("Target", "NoSuchMethod", "x");
  // Delivery is tried when the frame runs, so the warnings are looked for after it.
  eng().RunFrames(1);
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "no active object named \"Nobody\""));
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "NoSuchMethod has no receiver on \"Target\""));
  go->SetActive(false);  // inactive objects are not found
  SendMessage("Target", "OnResult", "y");
  eng().RunFrames(1);
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "no active object named \"Target\""));
}

TEST_F(ApplicationTest, KeyEdgesLastOneFrame) {
  GameObject::Create("k")->AddComponent<Receiver>();
  // The hook runs before Update in the same frame, so a key injected in frame 2 is seen by that
  // frame's Update. Frame 2 logs down and held, frame 3 held, frame 4 only up, and frames 1 and 5
  // nothing but "Update".
  eng().AddFrameBeginHook([] {
    if (Time::frameCount() == 2) Input::InjectKey("space", true);
    if (Time::frameCount() == 4) Input::InjectKey("space", false);
  });
  eng().RunFrames(5);
  EXPECT_EQ(Calls(), (Strings{"Update", "Update", "space down", "space held", "Update", "space held", "Update",
                              "space up", "Update"}));
}
