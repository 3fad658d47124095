/*
 * Builds a text report of memory and rendering statistics by asking a recorder for each figure and
 * formatting its last value. Looking up a statistic creates its recorder when there is none yet,
 * so producing a report also sets up the recorders it needs; the first Start relies on that side
 * effect by calling GetResult and discarding the text. Later Start and Stop calls switch the
 * recorders held in the process-wide state on and off, and Reset disposes of them and empties the
 * maps.
 */
#include "profiler/RuntimeProfiler.h"

#include <map>
#include <memory>

#include "engine/base/Format.h"
#include "engine/base/ProcessState.h"

using engine::Format;
using engine::profiling::Category;
using engine::profiling::Recorder;

namespace {

struct RuntimeProfilerState {
  bool running = false;
  // Set once a Start has run GetResult to build the report's recorders; from then on Start
  // restarts what the maps hold instead.
  bool inited = false;
  // Keyed by category, then by statistic name. Adding an entry does not move the recorders already
  // here, so a reference handed out by GetRecorder stays valid until Reset.
  std::map<Category, std::map<std::string, std::unique_ptr<Recorder>>> recorders;
};

RuntimeProfilerState& State() {
  // The statistics first, so that a reset of the process state drops these recorders
  // before the table they watch.
  engine::profiling::Statistics::All();
  return engine::ProcessState::Get<RuntimeProfilerState>();
}

template <class F>
void ForEachRecorder(F&& f) {
  // Goes through the maps in key order while f runs, so f must not erase entries; Reset therefore
  // disposes of the recorders first and clears the maps afterwards.
  for (auto& [category, byName] : State().recorders)
    for (auto& [name, recorder] : byName) f(*recorder);
}

// Memory step 2: label and statistic, each followed by three blanks.
const char* const kMemoryPairs[][2] = {
    {"Total Used Memory: ", "Total Used Memory"},
    {"GC: ", "GC Used Memory"},
    {"Gfx: ", "Gfx Used Memory"},
    {"Audio: ", "Audio Used Memory"},
    {"Video: ", "Video Used Memory"},
    {"Profiler: ", "Profiler Used Memory"},
    {"\nTotal Reserved Memory: ", "Total Reserved Memory"},
    {"GC: ", "GC Reserved Memory"},
    {"Gfx: ", "Gfx Reserved Memory"},
    {"Audio: ", "Audio Reserved Memory"},
    {"Video: ", "Video Reserved Memory"},
    {"Profiler: ", "Profiler Reserved Memory"},
    {"\nSystem Used Memory: ", "System Used Memory"},
};

// "{0} / {1}" steps: format, the count's statistic, the bytes' statistic.
struct CountBytes {
  Category category;
  const char* format;
  const char* count;
  const char* bytes;
};
// Table order is print order, and the line breaks are part of the formats: the first row's double
// break sets this group off from the totals above it.
const CountBytes kMemoryCountBytes[] = {
    {Category::Memory, "\n\nTextures: {0} / {1}   ", "Texture Count", "Texture Memory"},
    {Category::Memory, "\nMeshes: {0} / {1}   ", "Mesh Count", "Mesh Memory"},
    {Category::Memory, "\nMaterials: {0} / {1}   ", "Material Count", "Material Memory"},
    {Category::Memory, "\nAnimationClips: {0} / {1}   ", "AnimationClip Count", "AnimationClip Memory"},
};
// "{0}" steps of the memory category.
const char* const kMemoryCounts[][2] = {
    {"\nAsset Count: {0}   ", "Asset Count"},
    {"\nGame Object Count: {0}   ", "Game Object Count"},
    {"\nScene Object Count: {0}   ", "Scene Object Count"},
    {"\nObject Count: {0}   ", "Object Count"},
};
const CountBytes kRenderCountBytes[] = {
    {Category::Render, "\nUsed Textures: {0} / {1}", "Used Textures Count", "Used Textures Bytes"},
    {Category::Render, "\nRender Textures: {0} / {1}", "Render Textures Count", "Render Textures Bytes"},
};
// Kept apart from the table above because GetResult prints the "Render Textures Changes" line
// between the two.
const CountBytes kRenderCountBytesAfterChanges[] = {
    {Category::Render, "\nUsed Buffers: {0} / {1}", "Used Buffers Count", "Used Buffers Bytes"},
    {Category::Render, "\nVertex Buffer Upload In Frame: {0} / {1}", "Vertex Buffer Upload In Frame Count",
     "Vertex Buffer Upload In Frame Bytes"},
    {Category::Render, "\nIndex Buffer Upload In Frame: {0} / {1}", "Index Buffer Upload In Frame Count",
     "Index Buffer Upload In Frame Bytes"},
};
// The batching lines of steps 15 and 16: head, then four statistics behind their labels.
const char* const kBatchLabels[] = {" \tBatches: ", " \tTriangles: ", " \tVertices: "};
// In each row, element 0 is the head, element 1 the figure printed right after it, and elements 2
// to 4 pair with kBatchLabels 0 to 2. A new label needs a new column here and a higher loop bound
// in GetResult.
const char* const kBatchLines[][5] = {
    {"\n(Static Batching)\t\tBatched Draw Calls: ", "Static Batched Draw Calls Count", "Static Batches Count",
     "Static Batched Triangles Count", "Static Batched Vertices Count"},
    {"\n(Instancing)\t\tBatched Draw Calls: ", "Instanced Batched Draw Calls Count", "Instanced Batches Count",
     "Instanced Batched Triangles Count", "Instanced Batched Vertices Count"},
};

// The count goes in unabbreviated while the size is scaled to a unit: with 12 meshes taking
// 3145728 bytes the line reads "Meshes: 12 / 3.00 MB".
void AppendCountBytes(std::string& out, const CountBytes& step) {
  int64_t count = RuntimeProfiler::GetCounterValue(step.category, step.count);
  std::string bytes = RuntimeProfiler::GetCounterValueAsBytes(step.category, step.bytes);
  out += Format(step.format, count, bytes);
}

}  // namespace

bool RuntimeProfiler::Running() { return State().running; }

int RuntimeProfiler::RecorderCount() {
  int n = 0;
  ForEachRecorder([&n](Recorder&) { ++n; });
  return n;
}

// Finds the recorder by category and name, or makes it on first request. The capacity counts just
// at creation, where a negative one becomes 1; a later call with another capacity gets the
// existing recorder unchanged.
Recorder& RuntimeProfiler::GetRecorder(Category category, const std::string& statName, int capacity) {
  auto& s = State();
  auto& byName = s.recorders[category];
  auto it = byName.find(statName);
  if (it == byName.end()) {
    it = byName.emplace(statName, std::make_unique<Recorder>(category, statName, capacity < 0 ? 1 : capacity)).first;
    // Creating a recorder is enough to make Running() true, even when nobody called Start.
    s.running = true;
  }
  return *it->second;
}

int64_t RuntimeProfiler::GetCounterValue(Category category, const std::string& statName, int capacity) {
  return GetRecorder(category, statName, capacity).LastValue();
}

std::string RuntimeProfiler::GetCounterValueAsBytes(Category category, const std::string& statName, int capacity) {
  return FormatBytes(GetCounterValue(category, statName, capacity));
}

std::string RuntimeProfiler::GetCounterValueAsNumber(Category category, const std::string& statName, int capacity) {
  return FormatNumber(GetCounterValue(category, statName, capacity));
}

// Scales in steps of 1024 and tests the largest unit first: 1536 gives "1.50 KB" and 1572864 gives
// "1.50 MB". The unit is chosen before rounding, so 1048575 comes out as "1024.00 KB" rather than
// as megabytes. A negative value gives a bare "0" without a unit.
std::string RuntimeProfiler::FormatBytes(int64_t value) {
  if (value < 0) return "0";
  if (value >= 1073741824) return Format("{0:0.00} GB", static_cast<double>(value) / 1073741824.0);
  if (value >= 1048576) return Format("{0:0.00} MB", static_cast<double>(value) / 1048576.0);
  if (value < 1024) return Format("{0:0.00} B", value);
  return Format("{0:0.00} KB", static_cast<double>(value) / 1024.0);
}

// Scales in steps of 1000 with one decimal: 999 stays "999", 1500 becomes "1.5k" and 2500000
// becomes "2.5M". Rounding follows the choice of suffix, so 999999 reads "1000.0k". Negative
// values fall under the first test and are printed in full.
std::string RuntimeProfiler::FormatNumber(int64_t value) {
  if (value < 1000) return std::to_string(value);
  if (value <= 999999) return Format("{0:F1}", static_cast<double>(value) * 0.001) + "k";
  return Format("{0:F1}", static_cast<double>(value) * 0.000001) + "M";
}

// Appends the lines in display order. Each getter may add a recorder to the state, so this is not
// a read-only call: after a Reset, the next report fills the maps again.
std::string RuntimeProfiler::GetResult() {
  std::string out;
  // Room for the whole report up front, to spare the many small appends repeated reallocation; a
  // longer text still grows the string.
  out.reserve(8196);
  out += "\n========== Memory ==========\n";
  for (const auto& [label, stat] : kMemoryPairs) {
    out += label;
    out += GetCounterValueAsBytes(Category::Memory, stat);
    out += "   ";
  }
  for (const CountBytes& step : kMemoryCountBytes) AppendCountBytes(out, step);
  for (const auto& [format, stat] : kMemoryCounts) out += Format(format, GetCounterValue(Category::Memory, stat));
  {
    int64_t count = GetCounterValue(Category::Memory, "GC Allocation In Frame Count");
    std::string bytes = GetCounterValueAsBytes(Category::Memory, "GC Allocated In Frame");
    out += Format("\n\nGC Allocation In Frame: {0} / {1}   ", count, bytes);
  }

  out += "\n========== Rendering ==========\n";
  {
    std::string setPass = GetCounterValueAsNumber(Category::Render, "SetPass Calls Count");
    std::string draws = GetCounterValueAsNumber(Category::Render, "Draw Calls Count");
    int64_t batches = GetCounterValue(Category::Render, "Batches Count");  // raw, as the line always had it
    std::string triangles = GetCounterValueAsNumber(Category::Render, "Triangles Count");
    std::string vertices = GetCounterValueAsNumber(Category::Render, "Vertices Count");
    out += Format("SetPass Calls: {0}   \tDraw Calls: {1} \t\tBatches: {2} \tTriangles: {3} \tVertices: {4}", setPass,
                  draws, batches, triangles, vertices);
  }
  {
    std::string draws = GetCounterValueAsNumber(Category::Render, "Dynamic Batched Draw Calls Count");
    std::string batches = GetCounterValueAsNumber(Category::Render, "Dynamic Batches Count");
    std::string triangles = GetCounterValueAsNumber(Category::Render, "Dynamic Batched Triangles Count");
    std::string vertices = GetCounterValueAsNumber(Category::Render, "Dynamic Batched Vertices Count");
    // The factor turns nanoseconds into the milliseconds the line shows: 2500000 prints as 2.50ms.
    double ms = static_cast<double>(GetCounterValue(Category::Render, "Dynamic Batching Time")) * 0.000001;
    out += Format("\n(Dynamic Batching)\tBatched Draw Calls: {0} \tBatches: {1} \tTriangles: {2} \tVertices: {3} "
                  "\tTime: {4:0.00}ms",
                  draws, batches, triangles, vertices, ms);
  }
  for (const auto& line : kBatchLines) {
    out += line[0];
    out += GetCounterValueAsNumber(Category::Render, line[1]);
    // Labels start at 0 but their statistics at element 2, after the head and the draw calls,
    // hence the offset.
    for (int i = 0; i < 3; ++i) {
      out += kBatchLabels[i];
      out += GetCounterValueAsNumber(Category::Render, line[i + 2]);
    }
  }
  for (const CountBytes& step : kRenderCountBytes) AppendCountBytes(out, step);
  out += Format("\nRender Textures Changes: {0}", GetCounterValue(Category::Render, "Render Textures Changes Count"));
  for (const CountBytes& step : kRenderCountBytesAfterChanges) AppendCountBytes(out, step);
  out += Format("\nShadow Casters: {0}\n", GetCounterValue(Category::Render, "Shadow Casters Count"));
  return out;
}

// Has no effect while already running.
void RuntimeProfiler::Start() {
  auto& s = State();
  if (s.running) return;
  s.running = true;
  if (s.inited) {
    ForEachRecorder([](Recorder& r) { r.Start(); });
  } else {
    GetResult();  // creates and starts every recorder
    s.inited = true;
  }
}

// Stops the recorders but keeps them in the maps, so a later Start can resume the same objects and
// references to them stay valid.
void RuntimeProfiler::Stop() {
  auto& s = State();
  if (!s.running) return;
  s.running = false;
  ForEachRecorder([](Recorder& r) { r.Stop(); });
}

// Destroys the recorders, so references obtained from GetRecorder must not be used afterwards.
// RecorderCount is 0 and Running false until a lookup creates a recorder or Start is called.
void RuntimeProfiler::Reset() {
  auto& s = State();
  ForEachRecorder([](Recorder& r) { r.Dispose(); });
  for (auto& [category, byName] : s.recorders) byName.clear();
  s.recorders.clear();
  s.running = false;
}
