// Memory housekeeping and reports. The figures, in MB (bytes x MEMORY_DIVIDER):
//   MEM(TOTAL) - the process's resident set (pages in physical memory)
//   MEM(ALLOC) - bytes allocated from the C/C++ heap and still in use
//   MEM(LUA)   - the Lua heap of the script host: the host's garbage-collected heap
#include <fmt/format.h>

#include "engine/platform/ProcessMemory.h"
#include "engine/assets/Resources.h"
#include "binding/Binding.h"
#include "core/ScriptHost.h"
#include "util/Util.h"

namespace GameHost {

namespace {

uint64_t LuaHeapBytes() {
  lua_State* L = ScriptHost::RunningState();
  if (!L) return 0;
  return static_cast<uint64_t>(lua_gc(L, LUA_GCCOUNT, 0)) * 1024 + static_cast<uint64_t>(lua_gc(L, LUA_GCCOUNTB, 0));
}

// A float as its shortest round-trip text, without fixed decimals.
std::string Megabytes(uint64_t bytes) { return fmt::format("{}", static_cast<float>(bytes) * Util::MEMORY_DIVIDER); }

}  // namespace

void Util::CollectLuaGC() {
  // Through the binding layer: finalizers then run inside a protected call.
  if (lua_State* L = ScriptHost::RunningState()) binding::CollectGarbage(L);
}

// The C++ heap has no collector: a full collection of it gives free memory back.
void Util::GCCollect() { engine::ProcessMemory::ReleaseFreeHeap(); }

void Util::ClearMemory() {
  CollectLuaGC();
  GCCollect();
}

void Util::UnloadUnusedAssets() { engine::Resources::UnloadUnusedAssets(); }

void Util::PrintMemory() {
  LogError("MEM(TOTAL):" + Megabytes(engine::ProcessMemory::ReservedBytes()) +
           "MB  MEM(ALLOC):" + Megabytes(engine::ProcessMemory::AllocatedBytes()) + "MB  MEM(LUA):" +
           Megabytes(LuaHeapBytes()) + "MB");
}

float Util::GetHeapMemory() { return static_cast<float>(LuaHeapBytes()) * MEMORY_DIVIDER; }

}  // namespace GameHost
