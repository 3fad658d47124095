/*
 * Runs the engine frame by frame and checks what happens in which frame: the order of the phases,
 * the clock, quitting, and how coroutine tasks start, wait, nest, fail and end. Components, hooks
 * and tasks append lines to the shared Calls() list; Take() returns and empties it, so an expected
 * list covers only what ran since the last Take(). Tasks are started through a component and end
 * with it, and Guard counts the coroutine frames still alive.
 */
#include "EngineTestSupport.h"
#include "engine/platform/Application.h"
#include "engine/frame/AsyncOperation.h"
#include "engine/frame/Time.h"

using namespace engine;
using enginetest::Calls;
using enginetest::Recorder;

using Strings = std::vector<std::string>;

namespace {

class FrameLoopTest : public enginetest::EngineTest {};

void Say(const std::string& s) { Calls().push_back(s); }

// Counts live instances: a coroutine local of this type shows whether the frame is gone.
struct Guard {
  // Shared by all tests in the program, so a test that reads it sets it to 0 first.
  static inline int alive = 0;
  Guard() { ++alive; }
  ~Guard() { --alive; }
  Guard(const Guard&) = delete;
};

// Ticker("a", 2) says a0, a1 and "a done" in three successive frames. The name is taken by value
// because the coroutine outlives the call, and a reference to a temporary would dangle.
FrameTask Ticker(std::string name, int steps) {
  for (int i = 0; i < steps; ++i) {
    Say(name + std::to_string(i));
    co_await NextFrame{};
  }
  Say(name + " done");
}

// Never ends by itself, so its guard goes only when the coroutine frame is destroyed from outside.
FrameTask Forever() {
  Guard guard;
  while (true) co_await NextFrame{};
}

FrameTask Sleeper(double seconds) {
  Say("sleep at frame " + std::to_string(Time::frameCount()));
  co_await WaitForSeconds{seconds};
  Say("woke at frame " + std::to_string(Time::frameCount()));
}

FrameTask Inner(bool fail) {
  Say("inner begins");
  co_await NextFrame{};
  if (fail) throw std::runtime_error("inner failed");
  Say("inner ends");
}

FrameTask Outer(bool fail) {
  Say("outer begins");
  try {
    // An exception that leaves Inner is thrown again out of this co_await, where the catch sees
    // it.
    co_await Inner(fail);
  } catch (const std::exception& e) {
    Say(std::string("outer caught ") + e.what());
  }
  Say("outer ends at frame " + std::to_string(Time::frameCount()));
}

FrameTask Failing() {
  co_await NextFrame{};
  throw std::runtime_error("task broke");
}

// Lets a test report progress and completion by hand, in place of real work.
class Operation : public AsyncOperation {
 public:
  void Finish() { SetDone(); }
  void Step(float p) { SetProgress(p); }
};

FrameTask AwaitOperation(std::shared_ptr<AsyncOperation> op) {
  co_await op;
  Say("operation done at frame " + std::to_string(Time::frameCount()));
}

// Logs each phase of a frame in which it runs.
class PhaseLogger : public Recorder {
 public:
  using Recorder::Recorder;
  void Start() override {
    StartTask([]() -> FrameTask {
      while (true) {
        Say("task");
        co_await NextFrame{};
      }
    }());
  }
  void Update() override { Say("Update"); }
  void LateUpdate() override { Say("LateUpdate"); }
};

class Host : public Component {};

class Quitter : public Component {
 public:
  void Update() override {
    if (Time::frameCount() == 3) Application::Quit(7);
  }
};

}  // namespace

TEST_F(FrameLoopTest, PhasesRunInFrameOrder) {
  eng().AddFrameBeginHook([] { Say("begin hook"); });
  eng().AddLateFrameHook([] { Say("late hook"); });
  GameObject::Create("p")->AddComponent<PhaseLogger>();
  // Drops whatever was recorded while the object was set up, so the list starts with the first
  // frame.
  Take();
  eng().RunFrames(3);
  EXPECT_EQ(Take(), (Strings{"begin hook", "Update", "LateUpdate", "late hook",          // task starts next frame
                             "begin hook", "Update", "task", "LateUpdate", "late hook",  //
                             "begin hook", "Update", "task", "LateUpdate", "late hook"}));
}

TEST_F(FrameLoopTest, FakeClockDrivesTime) {
  eng().SetFakeDeltaTime(0.25);
  Time::SetTimeScale(2);
  EXPECT_EQ(Time::frameCount(), 0u);
  eng().RunFrames(4);
  EXPECT_EQ(Time::frameCount(), 4u);
  EXPECT_DOUBLE_EQ(Time::unscaledDeltaTime(), 0.25);
  EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.5);
  // Four frames of 0.25 make 1.0 unscaled; the time scale of 2 doubles that to 2.0 below.
  EXPECT_DOUBLE_EQ(Time::unscaledTime(), 1.0);
  EXPECT_DOUBLE_EQ(Time::time(), 2.0);
  // Without a fake delta the frame time follows the target frame rate.
  eng().SetFakeDeltaTime(0);
  Time::SetTimeScale(1);
  Application::SetTargetFrameRate(20);
  eng().RunFrames(1);
  EXPECT_DOUBLE_EQ(Time::deltaTime(), 0.05);
}

TEST_F(FrameLoopTest, RunStopsAtQuitWithItsExitCode) {
  Application::SetTargetFrameRate(1000);
  GameObject::Create("q")->AddComponent<Quitter>();
  EXPECT_EQ(eng().Run(), 7);
  EXPECT_EQ(Time::frameCount(), 3u);
  EXPECT_EQ(eng().RunFrames(5), 0);  // after Quit no more frames run
  Engine::Reset();
  Application::SetTargetFrameRate(1000);
  // Reset must have removed both the quit request and the Quitter, which would otherwise end this
  // run in frame 3 with code 7.
  EXPECT_EQ(eng().Run(4), 0);
  EXPECT_EQ(Time::frameCount(), 4u);
}

TEST_F(FrameLoopTest, TasksResumeOncePerFrameInStartOrder) {
  auto host = GameObject::Create("h")->AddComponent<Host>();
  host->StartTask(Ticker("a", 2));
  host->StartTask(Ticker("b", 1));
  EXPECT_EQ(host->TaskCount(), 2u);
  eng().RunFrames(1);
  EXPECT_EQ(Take(), (Strings{"a0", "b0"}));
  host->StartTask(Ticker("c", 1));  // between frames: first runs in the next frame
  eng().RunFrames(1);
  // A task started later runs after the older ones, even though it is in its first step and they
  // are not.
  EXPECT_EQ(Take(), (Strings{"a1", "b done", "c0"}));
  eng().RunFrames(2);
  EXPECT_EQ(Take(), (Strings{"a done", "c done"}));
  EXPECT_EQ(host->TaskCount(), 0u);
}

TEST_F(FrameLoopTest, WaitForSecondsUsesEngineTime) {
  eng().SetFakeDeltaTime(0.1);
  auto host = GameObject::Create("h")->AddComponent<Host>();
  host->StartTask(Sleeper(1.0));
  eng().RunFrames(20);
  // Started in frame 1 at t=0.1, so it wakes in the first frame with t >= 1.1.
  EXPECT_EQ(Take(), (Strings{"sleep at frame 1", "woke at frame 11"}));
}

TEST_F(FrameLoopTest, WaitUntilAndAsyncOperation) {
  auto host = GameObject::Create("h")->AddComponent<Host>();
  bool flag = false;
  // The pointer is passed as an argument so that it is copied into the coroutine frame. A capture
  // would live in the lambda object, which is gone after this statement while the task still
  // waits.
  host->StartTask([](bool* f) -> FrameTask {
    co_await WaitUntil{[f] { return *f; }};
    Say("flag seen at frame " + std::to_string(Time::frameCount()));
  }(&flag));
  auto op = std::make_shared<Operation>();
  host->StartTask(AwaitOperation(op));
  eng().RunFrames(3);
  EXPECT_TRUE(Take().empty());
  flag = true;
  op->Step(0.5f);
  EXPECT_FLOAT_EQ(op->progress(), 0.5f);
  int completions = 0;
  op->OnCompleted([&](AsyncOperation&) { ++completions; });
  // Callbacks run inside this call, before any further frame; the waiting task resumes only in
  // frame 4.
  op->Finish();
  EXPECT_EQ(completions, 1);
  EXPECT_FLOAT_EQ(op->progress(), 1.0f);
  eng().RunFrames(1);
  EXPECT_EQ(Take(), (Strings{"flag seen at frame 4", "operation done at frame 4"}));
  op->OnCompleted([&](AsyncOperation&) { ++completions; });  // already done: at once
  EXPECT_EQ(completions, 2);
}

TEST_F(FrameLoopTest, NestedTaskRunsInlineAndPassesItsError) {
  auto host = GameObject::Create("h")->AddComponent<Host>();
  host->StartTask(Outer(false));
  host->StartTask(Outer(true));
  eng().RunFrames(3);
  // Both inner tasks begin in frame 1, within the step of their outer task. In frame 2 each inner
  // task ends and its outer task goes on in the same step, so nesting costs no extra frame.
  EXPECT_EQ(Take(), (Strings{"outer begins", "inner begins", "outer begins", "inner begins",  //
                             "inner ends", "outer ends at frame 2",                          //
                             "outer caught inner failed", "outer ends at frame 2"}));
}

TEST_F(FrameLoopTest, FailingTaskIsLoggedAndOthersGoOn) {
  auto host = GameObject::Create("h")->AddComponent<Host>();
  host->StartTask(Failing());
  host->StartTask(Ticker("t", 3));
  // Failing throws in frame 2, while the ticker needs all four frames to reach "t done".
  eng().RunFrames(4);
  EXPECT_TRUE(Log::Contains(LogLevel::Error, "task broke"));
  EXPECT_EQ(Take(), (Strings{"t0", "t1", "t2", "t done"}));
  EXPECT_EQ(host->TaskCount(), 0u);
}

TEST_F(FrameLoopTest, DestroyingTheOwnerDestroysTaskFrames) {
  Guard::alive = 0;
  auto go = GameObject::Create("h");
  auto host = go->AddComponent<Host>();
  host->StartTask(Forever());
  host->StartTask(Forever());
  eng().RunFrames(2);
  EXPECT_EQ(Guard::alive, 2);
  Destroy(host);
  EXPECT_EQ(Guard::alive, 0);  // at once, not at the end of the frame

  // Stopping one task, and deactivating the object, end tasks too.
  auto other = go->AddComponent<Host>();
  TaskId first = other->StartTask(Forever());
  other->StartTask(Forever());
  eng().RunFrames(1);
  EXPECT_EQ(Guard::alive, 2);
  // Ends only the task with this id; the second one stays until the object is deactivated.
  other->StopTask(first);
  EXPECT_EQ(Guard::alive, 1);
  go->SetActive(false);
  EXPECT_EQ(Guard::alive, 0);
  // A refused start gives 0 in place of a task id.
  EXPECT_EQ(other->StartTask(Forever()), 0u);  // refused on an inactive object
  EXPECT_TRUE(Log::Contains(LogLevel::Warning, "frame task cannot start"));
  EXPECT_EQ(Guard::alive, 0);
}

TEST_F(FrameLoopTest, TaskThatDestroysItsOwnerFinishesItsStepSafely) {
  Guard::alive = 0;
  auto go = GameObject::Create("h");
  auto host = go->AddComponent<Host>();
  // Destroys the object that owns the running task. The coroutine frame has to survive until the
  // next co_await, or the rest of this step would run on freed memory.
  host->StartTask([](Component* self) -> FrameTask {
    Guard guard;
    co_await NextFrame{};
    Destroy(self->gameObjectPtr());
    Say("still running");
    co_await NextFrame{};
    Say("never");
  }(host.get()));
  // Frame 1 reaches the first wait, frame 2 destroys the owner and still speaks, and frame 3 would
  // say "never" if the task were resumed.
  eng().RunFrames(3);
  EXPECT_EQ(Take(), (Strings{"still running"}));
  EXPECT_EQ(Guard::alive, 0);
}

TEST_F(FrameLoopTest, ResetDestroysPendingTasks) {
  Guard::alive = 0;
  GameObject::Create("h")->AddComponent<Host>()->StartTask(Forever());
  eng().RunFrames(1);
  EXPECT_EQ(Guard::alive, 1);
  // The task is suspended at this point, so the guard can go only if Reset destroys its coroutine
  // frame.
  Engine::Reset();
  EXPECT_EQ(Guard::alive, 0);
}
