#include "engine/platform/ProcessMemory.h"

#include <cstdio>

#include <malloc.h>
#include <unistd.h>

namespace engine {

uint64_t ProcessMemory::ReservedBytes() {
  std::FILE* f = std::fopen("/proc/self/statm", "r");
  if (!f) return 0;
  unsigned long long size = 0, resident = 0;
  int n = std::fscanf(f, "%llu %llu", &size, &resident);
  std::fclose(f);
  if (n != 2) return 0;
  long page = sysconf(_SC_PAGESIZE);
  return resident * static_cast<uint64_t>(page > 0 ? page : 4096);
}

uint64_t ProcessMemory::AllocatedBytes() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}

void ProcessMemory::ReleaseFreeHeap() { malloc_trim(0); }

}  // namespace engine
