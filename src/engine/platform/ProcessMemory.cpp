#include "engine/platform/ProcessMemory.h"

#include <fcntl.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <malloc.h>
#include <unistd.h>

namespace engine {

// The profilers read this every frame: the file stays open and is read again from its
// start (one system call, not three); a forked child opens its own.
uint64_t ProcessMemory::ReservedBytes() {
  static std::mutex mutex;
  static int fd = -1;
  static pid_t owner = 0;
  std::lock_guard lock(mutex);
  if (fd < 0 || owner != getpid()) {
    if (fd >= 0) close(fd);
    fd = open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    owner = getpid();
    if (fd < 0) return 0;
  }
  char buf[128];
  ssize_t n = pread(fd, buf, sizeof buf - 1, 0);
  if (n <= 0) return 0;
  buf[n] = '\0';
  char* end = nullptr;
  std::strtoull(buf, &end, 10);  // the total size comes first
  if (end == buf) return 0;
  char* rest = end;
  unsigned long long resident = std::strtoull(rest, &end, 10);
  if (end == rest) return 0;
  long page = sysconf(_SC_PAGESIZE);
  return resident * static_cast<uint64_t>(page > 0 ? page : 4096);
}

uint64_t ProcessMemory::AllocatedBytes() {
  struct mallinfo2 info = mallinfo2();
  return static_cast<uint64_t>(info.uordblks) + static_cast<uint64_t>(info.hblkhd);
}

void ProcessMemory::ReleaseFreeHeap() { malloc_trim(0); }

}  // namespace engine
