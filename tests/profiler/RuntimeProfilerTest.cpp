/*
 * Tests the runtime profiler's text report and the per-frame statistics behind it. Code samples a
 * statistic or installs a source for it, RunFrames closes the frame, and recorders or watchers
 * then expose that frame's value, so the tests follow the order start, act, run a frame, read.
 * Real activity such as drawn meshes, live objects, tweens, heap blocks and Lua tables serves to
 * show that the figures follow what the engine does. The Lua tests boot a script host and reach
 * the same static profiler from scripts.
 */
#include <chrono>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/Engine.h"
#include "engine/base/Log.h"
#include "engine/profiling/Recorder.h"
#include "engine/profiling/Statistics.h"
#include "engine/render/MeshRenderers.h"
#include "engine/scene/Camera.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/GameObject.h"
#include "engine/tween/TweenManager.h"
#include "profiler/RuntimeProfiler.h"
#include "support/HostFixture.h"

namespace {

using engine::profiling::Category;
using engine::profiling::StatId;
using engine::profiling::Statistics;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// RuntimeProfiler and Statistics are used through static calls, so what one test leaves behind
// could reach the next. Resetting the engine on both sides keeps the baselines independent.
class RuntimeProfilerTest : public ::testing::Test {
 protected:
  void SetUp() override { engine::Engine::Reset(); }
  void TearDown() override { engine::Engine::Reset(); }
  static void Frames(int n = 1) { engine::Engine::Instance().RunFrames(n); }
};

TEST(RuntimeProfilerFormat, FormatBytesAtTheUnitEdges) {
  // The unit is chosen from the value before rounding. 1,048,575 is still below 1 MB, so it is
  // divided by 1024 to 1023.999 and shown as "1024.00 KB". Negative sizes show as "0", without a
  // unit.
  const std::pair<int64_t, const char*> cases[] = {
      {-5, "0"},           {0, "0.00 B"},          {512, "512.00 B"},         {1023, "1023.00 B"},
      {1024, "1.00 KB"},   {1536, "1.50 KB"},      {1048575, "1024.00 KB"},   {1048576, "1.00 MB"},
      {1073741823, "1024.00 MB"}, {1073741824, "1.00 GB"}, {5368709120, "5.00 GB"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(RuntimeProfiler::FormatBytes(value), text) << value;
}

TEST(RuntimeProfilerFormat, FormatNumberAtTheUnitEdges) {
  // Units step by 1000 here, with the same choice before rounding: 999,999 shows as "1000.0k", not
  // "1.0M". Unlike FormatBytes, a small negative number is printed as it is.
  const std::pair<int64_t, const char*> cases[] = {
      {0, "0"},           {999, "999"},   {1000, "1.0k"},      {1050, "1.1k"},
      {999999, "1000.0k"}, {1000000, "1.0M"}, {2500000, "2.5M"}, {-3, "-3"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(RuntimeProfiler::FormatNumber(value), text) << value;
}

TEST_F(RuntimeProfilerTest, FormatsInTheCLocaleWhateverTheProcessLocale) {
  const char* old = std::setlocale(LC_ALL, nullptr);
  // A later setlocale call may overwrite the string the first one returned, so the name is copied
  // before the locale changes.
  std::string saved = old ? old : "C";
  // German writes a decimal comma, which would turn "1.50" into "1,50" if the formatter followed
  // the process locale. That locale may not be installed, hence the fallback.
  if (!std::setlocale(LC_ALL, "de_DE.UTF-8")) std::setlocale(LC_ALL, "C.UTF-8");
  EXPECT_EQ(RuntimeProfiler::FormatBytes(1536), "1.50 KB");
  EXPECT_EQ(RuntimeProfiler::FormatNumber(1500), "1.5k");
  std::setlocale(LC_ALL, saved.c_str());
}

TEST_F(RuntimeProfilerTest, ReportHasEveryStepInOrder) {
  RuntimeProfiler::Start();
  Frames(2);
  const std::string text = RuntimeProfiler::GetResult();
  EXPECT_THAT(text, StartsWith("\n========== Memory ==========\nTotal Used Memory: "));
  // Nothing is drawn in this test, so the rendering pieces can be matched with their exact zeros.
  // Figures that depend on the process, such as memory and object counts, are matched by label
  // only.
  const char* inOrder[] = {"GC: ",          "\nTotal Reserved Memory: ", "\nSystem Used Memory: ",
                           "\n\nTextures: 0 / 0.00 B   ", "\nMeshes: ", "\nMaterials: ", "\nAnimationClips: ",
                           "\nAsset Count: ", "\nGame Object Count: ", "\nScene Object Count: ", "\nObject Count: ",
                           "\n\nGC Allocation In Frame: 0 / 0.00 B   ", "\n========== Rendering ==========\n",
                           "SetPass Calls: 0   \tDraw Calls: 0 \t\tBatches: 0 \tTriangles: 0 \tVertices: 0",
                           "\n(Dynamic Batching)\tBatched Draw Calls: 0 \tBatches: 0 \tTriangles: 0 \tVertices: 0 "
                           "\tTime: 0.00ms",
                           "\n(Static Batching)\t\tBatched Draw Calls: 0 \tBatches: 0 \tTriangles: 0 \tVertices: 0",
                           "\n(Instancing)\t\tBatched Draw Calls: 0 \tBatches: 0 \tTriangles: 0 \tVertices: 0",
                           "\nUsed Textures: 0 / 0.00 B", "\nRender Textures: ", "\nRender Textures Changes: 0",
                           "\nUsed Buffers: 0 / 0.00 B", "\nVertex Buffer Upload In Frame: 0 / 0.00 B",
                           "\nIndex Buffer Upload In Frame: 0 / 0.00 B", "\nShadow Casters: 0\n"};
  size_t at = 0;
  for (const char* piece : inOrder) {
    size_t found = text.find(piece, at);
    ASSERT_NE(found, std::string::npos) << "missing after " << at << ": " << piece;
    // Each search starts just past the start of the previous match, so a piece that exists only
    // earlier in the report counts as missing.
    at = found + 1;
  }
  EXPECT_TRUE(text.ends_with("\nShadow Casters: 0\n"));
}

TEST_F(RuntimeProfilerTest, StartTwiceCreatesTheRecordersOnce) {
  RuntimeProfiler::Start();
  const int made = RuntimeProfiler::RecorderCount();
  EXPECT_GT(made, 50);
  RuntimeProfiler::Start();
  // An unchanged count shows that the second Start reused the recorders instead of adding another
  // set.
  EXPECT_EQ(RuntimeProfiler::RecorderCount(), made);
  EXPECT_TRUE(RuntimeProfiler::Running());
}

TEST_F(RuntimeProfilerTest, ResetThenStartLeavesNoRecorderUntilTheNextReport) {
  RuntimeProfiler::Start();
  RuntimeProfiler::Reset();
  EXPECT_FALSE(RuntimeProfiler::Running());
  RuntimeProfiler::Start();
  // Start after Reset only marks the profiler as running. The recorders are made again by the next
  // GetResult, which also sets it running when it was stopped.
  EXPECT_EQ(RuntimeProfiler::RecorderCount(), 0);
  EXPECT_TRUE(RuntimeProfiler::Running());
  RuntimeProfiler::Stop();
  RuntimeProfiler::Reset();
  RuntimeProfiler::GetResult();
  EXPECT_GT(RuntimeProfiler::RecorderCount(), 0);
  EXPECT_TRUE(RuntimeProfiler::Running());  // a report after Reset runs the recorders again
}

TEST_F(RuntimeProfilerTest, StoppedRecordersKeepTheLastFrameBeforeTheStop) {
  RuntimeProfiler::Start();
  Statistics::Sample(Category::Render, "Draw Calls Count", 7);
  Frames(1);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Draw Calls Count"), 7);
  RuntimeProfiler::Stop();
  // This sample lands in a frame that runs after Stop, so the recorder must go on showing 7 and
  // not 3.
  Statistics::Sample(Category::Render, "Draw Calls Count", 3);
  Frames(1);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Draw Calls Count"), 7);
  RuntimeProfiler::Start();
  Statistics::Sample(Category::Render, "Draw Calls Count", 2);
  Statistics::Sample(Category::Render, "Draw Calls Count", 2);
  Frames(1);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Draw Calls Count"), 4);  // sum of the frame
}

TEST_F(RuntimeProfilerTest, SampledDrawCallsRaiseTheReportedDrawCalls) {
  RuntimeProfiler::Start();
  Frames(1);
  const int64_t before = RuntimeProfiler::GetCounterValue(Category::Render, "Draw Calls Count");
  // 1,500 samples of 1 add up within the frame to 1,500 draw calls, which the report formats as
  // "1.5k".
  for (int i = 0; i < 1500; ++i) Statistics::Sample(Category::Render, "Draw Calls Count", 1);
  Frames(1);
  EXPECT_GT(RuntimeProfiler::GetCounterValue(Category::Render, "Draw Calls Count"), before);
  EXPECT_THAT(RuntimeProfiler::GetResult(), HasSubstr("Draw Calls: 1.5k"));
}

// What the renderer drew in the frame: a camera and two one-triangle meshes in its view.
TEST_F(RuntimeProfilerTest, DrawnMeshesRaiseTheReportedDrawCallsAndTriangles) {
  RuntimeProfiler::Start();
  Frames(1);
  // With no camera and no meshes the count is zero, so the exact figures below come from the
  // objects created next.
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Draw Calls Count"), 0);
  engine::GameObject::Create("camera")->AddComponent<engine::Camera>();
  engine::render::MeshData triangle;
  triangle.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
  triangle.subMeshes = {{0, 1, 2}};
  auto mesh = std::make_shared<engine::render::Mesh>("triangle");
  ASSERT_TRUE(mesh->SetData(triangle));
  // Both objects share the mesh but each gets its own material. That gives two draws, 2 x 1
  // triangles, 2 x 3 vertices and two SetPass calls.
  for (const char* name : {"a", "b"}) {
    auto go = engine::GameObject::Create(name);
    go->AddComponent<engine::render::MeshFilter>()->SetSharedMesh(mesh);
    go->AddComponent<engine::render::MeshRenderer>()->SetSharedMaterials({std::make_shared<engine::Material>()});
  }
  Frames(1);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Draw Calls Count"), 2);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Triangles Count"), 2);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Vertices Count"), 6);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "SetPass Calls Count"), 2);
}

TEST_F(RuntimeProfilerTest, LiveObjectsAndRenderTexturesRaiseTheirCounts) {
  RuntimeProfiler::Start();
  Frames(1);
  // Baselines are taken first because the engine may hold objects of its own; the test checks only
  // that the counts rise.
  const int64_t objects = RuntimeProfiler::GetCounterValue(Category::Memory, "Game Object Count");
  const int64_t all = RuntimeProfiler::GetCounterValue(Category::Memory, "Object Count");
  const int64_t textures = RuntimeProfiler::GetCounterValue(Category::Render, "Render Textures Count");
  auto go = engine::GameObject::Create("counted");
  // The texture is a local that must outlive the next frame, since the count is taken while that
  // frame runs.
  engine::render::RenderTexture texture(4, 4);
  Frames(1);
  EXPECT_GT(RuntimeProfiler::GetCounterValue(Category::Memory, "Game Object Count"), objects);
  EXPECT_GT(RuntimeProfiler::GetCounterValue(Category::Memory, "Object Count"), all);
  EXPECT_GT(RuntimeProfiler::GetCounterValue(Category::Render, "Render Textures Count"), textures);
  EXPECT_GT(RuntimeProfiler::GetCounterValue(Category::Memory, "System Used Memory"), 0);
}

// The tween library's counts (watched, as the tween profiler module watches them): playing
// tweens while they run, their slots pooled after.
TEST_F(RuntimeProfilerTest, RunningTweensRaiseTheActiveCountAndEndedOnesThePool) {
  using engine::profiling::Statistics;
  // A statistic has to be watched to be recorded, and here no RuntimeProfiler::Start sets up
  // recorders to do it.
  for (const char* name : {"Tween Active Count", "Tween Pooled Count"})
    Statistics::Watch(Statistics::Declare(Category::Memory, name));
  Frames(1);
  // The pool may already hold slots, so the final check asks for five more than this baseline.
  const int64_t pooled = Statistics::LastValue(Category::Memory, "Tween Pooled Count");
  auto& tweens = engine::tween::TweenManager::Instance();
  for (int i = 0; i < 5; ++i)
    tweens.To(1, [] { return engine::tween::Value{}; }, [](const engine::tween::Value&) {}, engine::tween::Value{}, 0.5);
  Frames(1);
  EXPECT_EQ(Statistics::LastValue(Category::Memory, "Tween Active Count"), 5);
  Frames(60);  // well past the half second on the fixed clock
  EXPECT_EQ(Statistics::LastValue(Category::Memory, "Tween Active Count"), 0);
  EXPECT_GE(Statistics::LastValue(Category::Memory, "Tween Pooled Count"), pooled + 5);
}

TEST_F(RuntimeProfilerTest, AllocatingRaisesTheMemoryFigures) {
  RuntimeProfiler::Start();
  Frames(1);
  const int64_t heap = RuntimeProfiler::GetCounterValue(Category::Memory, "Total Used Memory");
  const int64_t resident = RuntimeProfiler::GetCounterValue(Category::Memory, "System Used Memory");
  std::vector<char> block(64 << 20, 1);  // touched: resident, not only reserved
  Frames(1);
  // Half of the 64 MiB block is asked for, which leaves room for memory that is released elsewhere
  // between the two readings.
  EXPECT_GT(RuntimeProfiler::GetCounterValue(Category::Memory, "System Used Memory"), resident + (32 << 20));
#if !defined(__SANITIZE_ADDRESS__)  // the sanitizer's allocator is not the C library's heap
  EXPECT_GT(RuntimeProfiler::GetCounterValue(Category::Memory, "Total Used Memory"), heap + (32 << 20));
#else
  (void)heap;
#endif
  // Reading the block after the measurements keeps its contents in use, so the allocation cannot
  // be optimised away.
  EXPECT_EQ(block[100], 1);
}

TEST_F(RuntimeProfilerTest, AStatisticWithoutAFigureReportsZero) {
  RuntimeProfiler::Start();
  Frames(3);
  // Neither name has a figure behind it, and the second is made up; both read as 0 instead of
  // failing.
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Render, "Shadow Casters Count"), 0);
  EXPECT_EQ(RuntimeProfiler::GetCounterValue(Category::Memory, "No Such Statistic"), 0);
}

// A costly source with a read interval: "record all" alone (the profile file) reads it at
// its first frame and then once per interval, the frames between repeating that reading; a
// watcher (a recorder) has it read every frame. A source without an interval is read every frame.
TEST_F(RuntimeProfilerTest, AnIntervalSourceIsReadOncePerIntervalUnlessWatched) {
  // The sources capture these counters by reference, so the frames that read them have to run
  // inside this test body.
  int costlyReads = 0, cheapReads = 0;
  // Returning 1000 plus the number of reads makes the value tell which reading is on show. An
  // interval of an hour means no second read falls due while the test runs.
  Statistics::SetSource(Category::Memory, "Costly Figure", [&] { return 1000 + ++costlyReads; },
                        std::chrono::hours(1));
  Statistics::SetSource(Category::Memory, "Cheap Figure", [&] { return ++cheapReads; });
  const StatId costly = Statistics::Declare(Category::Memory, "Costly Figure");
  Statistics::SetRecordAll(true);
  Frames(20);
  EXPECT_EQ(costlyReads, 1);
  EXPECT_EQ(cheapReads, 20);
  EXPECT_EQ(Statistics::LastValue(costly), 1001);
  // The sample is added to the repeated reading for its own frame only: 1001 + 5 = 1006, with no
  // new read of the source.
  Statistics::Sample(costly, 5);  // samples still add up every frame
  Frames(1);
  EXPECT_EQ(Statistics::LastValue(costly), 1006);
  // Watching overrides the interval: three frames make three more reads, so the count goes from 1
  // to 4 and the value to 1004.
  Statistics::Watch(costly);
  Frames(3);
  EXPECT_EQ(costlyReads, 4);
  EXPECT_EQ(Statistics::LastValue(costly), 1004);
  // Recording all is still on, so the statistic falls back to repeating its latest reading, 1004,
  // without reading again.
  Statistics::Unwatch(costly);
  Frames(3);
  EXPECT_EQ(costlyReads, 4);
  EXPECT_EQ(Statistics::LastValue(costly), 1004);
  Statistics::SetRecordAll(false);
  Frames(1);
  // With neither a watcher nor "record all", the statistic is no longer recorded and its last
  // value is 0.
  EXPECT_EQ(Statistics::LastValue(costly), 0);
}

class RuntimeProfilerLuaTest : public testsupport::HostFixture {
 protected:
  // Main.lua must exist before Boot, which loads it; the test bodies can then run Lua against a
  // live host.
  void SetUp() override {
    HostFixture::SetUp();
    WriteScript("Main.lua", "function Main() end");
    Boot();
  }
};

TEST_F(RuntimeProfilerLuaTest, ScriptsSeeTheProfilerAndItsReport) {
  Run("RuntimeProfiler.Start()");
  RunFrames(1);
  // Running is read as a property from Lua, while Start, Stop, Reset and GetResult are called as
  // functions.
  EXPECT_TRUE(Eval<bool>("RuntimeProfiler.Running"));
  EXPECT_THAT(Eval<std::string>("RuntimeProfiler.GetResult()"), HasSubstr("========== Rendering =========="));
  Run("RuntimeProfiler.Stop()");
  EXPECT_FALSE(Eval<bool>("RuntimeProfiler.Running"));
  Run("RuntimeProfiler.Reset()");
  // Checked from C++ after a reset made in Lua, which shows that both sides act on the same
  // profiler.
  EXPECT_EQ(RuntimeProfiler::RecorderCount(), 0);
}

TEST_F(RuntimeProfilerLuaTest, ACollectedLuaTableLowersTheLuaHeap) {
  RuntimeProfiler::Start();
  // The tables are kept in a global so that they are still alive when the frame takes the heap
  // size.
  Run("big = {} for i = 1, 200000 do big[i] = {i} end");
  RunFrames(1);
  const int64_t full = RuntimeProfiler::GetCounterValue(Category::Memory, "GC Used Memory");
  // The second collection frees what the first could only finalise, since Lua keeps an object with
  // a finaliser until a later cycle.
  Run("big = nil collectgarbage() collectgarbage()");
  RunFrames(1);
  const int64_t after = RuntimeProfiler::GetCounterValue(Category::Memory, "GC Used Memory");
  EXPECT_GT(full, 0);
  // The limit of 4 MiB comes to about 21 bytes for each of the 200,000 tables, less than a Lua
  // table takes, so ordinary noise does not decide the result.
  EXPECT_LT(after, full - (4 << 20));
}

TEST_F(RuntimeProfilerLuaTest, ObjectsHandedToScriptsRaiseTheBoxCount) {
  using engine::profiling::Recorder;
  // The recorder is created before the first frame so that the baseline is a recorded value.
  Recorder boxes(Category::Memory, "Lua Object Box Count");
  RunFrames(1);
  const int64_t before = boxes.LastValue();
  // Holding the objects in a global table keeps their boxes from being collected before the frame
  // counts them.
  Run("held = {} for i = 1, 50 do held[i] = GameHost.PktDefine.New('n', 0, {}, false, 0) end");
  RunFrames(1);
  EXPECT_GE(boxes.LastValue(), before + 50);
}

}  // namespace
