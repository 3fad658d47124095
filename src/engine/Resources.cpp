/*
 * Unloading unused assets is passed on as a heap release; no asset is looked up here.
 */
#include "engine/Resources.h"

#include "engine/ProcessMemory.h"

namespace engine {

void Resources::UnloadUnusedAssets() { ProcessMemory::ReleaseFreeHeap(); }

}  // namespace engine
