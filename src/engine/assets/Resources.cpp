/*
 * Handles the unload call solely by asking ProcessMemory to release free heap.
 */
#include "engine/assets/Resources.h"

#include "engine/platform/ProcessMemory.h"

namespace engine {

void Resources::UnloadUnusedAssets() { ProcessMemory::ReleaseFreeHeap(); }

}  // namespace engine
