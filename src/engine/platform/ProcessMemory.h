#pragma once
// Memory figures of this process, as the engine reports them:
//   ReservedBytes  - the resident set: pages of the process in physical memory
//                    (/proc/self/statm, second field, times the page size);
//   AllocatedBytes - bytes handed out by the C/C++ heap and still in use (mallinfo2:
//                    in-use arena chunks plus separately mapped large blocks).
// ReleaseFreeHeap gives free heap memory back to the system (malloc_trim).
#include <cstdint>

namespace engine {

class ProcessMemory {
 public:
  static uint64_t ReservedBytes();
  static uint64_t AllocatedBytes();
  static void ReleaseFreeHeap();
};

}  // namespace engine
