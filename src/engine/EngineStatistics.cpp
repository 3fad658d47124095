/*
 * Connects the statistic names that profilers read to functions that fetch the engine's figures.
 * The table kStats pairs each name with a source or with null, and Install walks it once to
 * register the rows with profiling::Statistics, which calls the sources later. Sources are plain
 * function pointers without state of their own, so figures that are costly or shared go through
 * OncePerFrame, which keeps the last value in function statics. Engine::RunFrame asks for the
 * installation just before it closes each frame's statistics.
 */
#include "engine/EngineStatistics.h"

#include <chrono>
#include <cstdint>

#include "engine/platform/ProcessMemory.h"
#include "engine/profiling/Statistics.h"
#include "engine/render/FrameRenderer.h"
#include "engine/render/RenderTexture.h"
#include "engine/scene/GameObject.h"
#include "engine/scene/SceneGraph.h"
#include "engine/tween/TweenManager.h"
#include "engine/ui/UIObject.h"

namespace engine {

namespace {

using profiling::Category;

// A figure of the process read once per frame, however many statistics show it.
template <int64_t (*Read)()>
int64_t OncePerFrame() {
  // Each Read function gets its own instantiation and so its own pair of statics; the scene count
  // and the resident size do not disturb each other. The all-ones start differs from any real
  // frame number, so the first call reads even in frame 0.
  static uint64_t frame = ~uint64_t{0};
  static int64_t value = 0;
  // Tests for a different number, not a larger one, so a frame count that has gone back to a lower
  // value also forces a fresh read.
  if (frame != profiling::Statistics::FrameCount()) {
    frame = profiling::Statistics::FrameCount();
    value = Read();
  }
  // Within one frame later callers get the value of the first read, even if the figure has changed
  // since.
  return value;
}

// Destroyed objects stay in the graph's list until the frame's release step, so they are skipped
// here rather than counted as live.
int64_t CountSceneObjects() {
  int64_t n = 0;
  for (const auto& go : SceneGraph::Instance().objects())
    if (!go->IsDestroyed()) ++n;
  return n;
}
// Three statistics depend on this count (game objects, scene objects and assets), and the cache
// lets them share one walk of the scene per frame.
int64_t SceneObjects() { return OncePerFrame<CountSceneObjects>(); }

// Cast to the signed type that all sources return. Two names, "Total Reserved Memory" and "System
// Used Memory", show this one figure through Resident.
int64_t ReadResident() { return static_cast<int64_t>(ProcessMemory::ReservedBytes()); }
int64_t Resident() { return OncePerFrame<ReadResident>(); }

// The object part is cached for the frame while the component part is read at each call. With 10
// objects and 25 components this gives 35; "Asset Count" subtracts that from all live engine
// objects, so 60 live objects leave 25 assets.
int64_t SceneObjectsAndComponents() { return SceneObjects() + Component::LiveCount(); }

// One figure of the renderer's counts for the frame (it renders before the frame's end).
template <int64_t render::FrameStats::*Field>
int64_t RenderFigure() {
  // The field is a template argument because a source takes no parameters and cannot capture: each
  // field of FrameStats yields a separate function that fits the table. The values are those of
  // the last rendered frame, so they are only current once RenderFrame has run.
  return render::LastFrameStats().*Field;
}

// The process-wide memory figures cost a walk of the C heap's free lists (mallinfo2) or a
// read of /proc (the kernel sums the resident set over every CPU): the per-frame profile
// file alone reads them this often, recorders every frame.
constexpr std::chrono::milliseconds kProcessMemoryInterval{100};

// One row of the table. The lambdas used as sources must stay without captures, or they no longer
// convert to the function pointer. A row that leaves out the interval passes zero to SetSource.
struct EngineStat {
  Category category;
  const char* name;
  int64_t (*source)();  // null: fed by samples or by another layer
  std::chrono::milliseconds recordAllInterval{};
};

// A statistic of several names shares one source.
const EngineStat kStats[] = {
    {Category::Memory, "Total Used Memory", [] { return static_cast<int64_t>(ProcessMemory::AllocatedBytes()); },
     kProcessMemoryInterval},
    {Category::Memory, "GC Used Memory", nullptr},  // the Lua heap, set by the script layer
    {Category::Memory, "Gfx Used Memory", nullptr},
    {Category::Memory, "Audio Used Memory", nullptr},
    {Category::Memory, "Video Used Memory", nullptr},
    {Category::Memory, "Profiler Used Memory", nullptr},
    {Category::Memory, "Total Reserved Memory", Resident, kProcessMemoryInterval},
    {Category::Memory, "GC Reserved Memory", nullptr},  // the Lua heap, set by the script layer
    {Category::Memory, "Gfx Reserved Memory", nullptr},
    {Category::Memory, "Audio Reserved Memory", nullptr},
    {Category::Memory, "Video Reserved Memory", nullptr},
    {Category::Memory, "Profiler Reserved Memory", nullptr},
    {Category::Memory, "System Used Memory", Resident, kProcessMemoryInterval},
    {Category::Memory, "Texture Count", nullptr},
    {Category::Memory, "Texture Memory", nullptr},
    {Category::Memory, "Mesh Count", nullptr},
    {Category::Memory, "Mesh Memory", nullptr},
    {Category::Memory, "Material Count", nullptr},
    {Category::Memory, "Material Memory", nullptr},
    {Category::Memory, "AnimationClip Count", nullptr},
    {Category::Memory, "AnimationClip Memory", nullptr},
    {Category::Memory, "Asset Count", [] { return Object::LiveCount() - SceneObjectsAndComponents(); }},
    {Category::Memory, "Game Object Count", SceneObjects},
    {Category::Memory, "Scene Object Count", SceneObjectsAndComponents},
    {Category::Memory, "Object Count", [] { return Object::LiveCount(); }},
    {Category::Memory, "GC Allocation In Frame Count", nullptr},
    {Category::Memory, "GC Allocated In Frame", nullptr},
    {Category::Memory, "UI Display Object Count", [] { return ui::UIObject::LiveCount(); }},
    {Category::Memory, "Lua Object Box Count", nullptr},         // set by the binding layer
    {Category::Memory, "Lua Engine Object Box Count", nullptr},  // set by the binding layer
    {Category::Memory, "Tween Active Count", [] { return static_cast<int64_t>(tween::PlayingCount()); }},
    {Category::Memory, "Tween Pooled Count", [] { return static_cast<int64_t>(tween::PooledCount()); }},
    {Category::Memory, "UI Tween Active Count", nullptr},
    {Category::Memory, "UI Tween Pooled Count", nullptr},
    {Category::Render, "SetPass Calls Count", RenderFigure<&render::FrameStats::setPassCalls>},
    {Category::Render, "Draw Calls Count", RenderFigure<&render::FrameStats::drawCalls>},
    {Category::Render, "Batches Count", RenderFigure<&render::FrameStats::batches>},
    {Category::Render, "Triangles Count", RenderFigure<&render::FrameStats::triangles>},
    {Category::Render, "Vertices Count", RenderFigure<&render::FrameStats::vertices>},
    {Category::Render, "Dynamic Batched Draw Calls Count", nullptr},
    {Category::Render, "Dynamic Batches Count", nullptr},
    {Category::Render, "Dynamic Batched Triangles Count", nullptr},
    {Category::Render, "Dynamic Batched Vertices Count", nullptr},
    {Category::Render, "Dynamic Batching Time", nullptr},
    {Category::Render, "Static Batched Draw Calls Count", nullptr},
    {Category::Render, "Static Batches Count", nullptr},
    {Category::Render, "Static Batched Triangles Count", nullptr},
    {Category::Render, "Static Batched Vertices Count", nullptr},
    {Category::Render, "Instanced Batched Draw Calls Count", nullptr},
    {Category::Render, "Instanced Batches Count", nullptr},
    {Category::Render, "Instanced Batched Triangles Count", nullptr},
    {Category::Render, "Instanced Batched Vertices Count", nullptr},
    {Category::Render, "Used Textures Count", nullptr},
    {Category::Render, "Used Textures Bytes", nullptr},
    {Category::Render, "Render Textures Count", [] { return static_cast<int64_t>(render::RenderTexture::LiveCount()); }},
    {Category::Render, "Render Textures Bytes", RenderFigure<&render::FrameStats::renderTextureBytes>},
    {Category::Render, "Render Textures Changes Count", RenderFigure<&render::FrameStats::renderTextureChanges>},
    {Category::Render, "Used Buffers Count", nullptr},
    {Category::Render, "Used Buffers Bytes", nullptr},
    {Category::Render, "Vertex Buffer Upload In Frame Count", nullptr},
    {Category::Render, "Vertex Buffer Upload In Frame Bytes", nullptr},
    {Category::Render, "Index Buffer Upload In Frame Count", nullptr},
    {Category::Render, "Index Buffer Upload In Frame Bytes", nullptr},
    {Category::Render, "Shadow Casters Count", nullptr},
};

// Registers the whole table in its order. It is passed as a callback to InstallOnce and is not
// meant to be called directly.
void Install() {
  for (const EngineStat& s : kStats) {
    // A row without a source still has its name declared, so a profiler finds it before the layer
    // that owns the figure has supplied one. When the engine gains a figure, filling in the row's
    // source is enough to switch branches.
    if (s.source)
      profiling::Statistics::SetSource(s.category, s.name, s.source, s.recordAllInterval);
    else
      profiling::Statistics::Declare(s.category, s.name);
  }
}

}  // namespace

// Cheap to call every frame: the key "engine" marks the table as installed, and Install runs again
// only after the process state has been reset.
void InstallEngineStatistics() { profiling::Statistics::InstallOnce("engine", Install); }

}  // namespace engine
