#pragma once
// The memory a piece of work takes at its peak, told by running it in a child
// process. Meaningless under AddressSanitizer, whose shadow memory and
// quarantine would be counted: GS_UNDER_ASAN says when.

#include <algorithm>
#include <cstdio>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__)
#define GS_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define GS_UNDER_ASAN 1
#endif
#endif

namespace support {

inline long long residentBytes() {
  long pages = 0, resident = 0;
  if (FILE* f = std::fopen("/proc/self/statm", "r")) {
    if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
    std::fclose(f);
  }
  return (long long)resident * sysconf(_SC_PAGESIZE);
}

// The child's high-water mark starts at what it shares with this process
// when forked, so what this process used before does not count, and
// gigabytes taken by a bomb end with the child. -1 when it cannot be told.
template <class Run>
long long peakMemoryOf(const Run& run) {
  const long long before = residentBytes();
  if (before <= 0) return -1;
  const pid_t child = fork();
  if (child < 0) return -1;
  if (child == 0) {
    run();
    _exit(0);
  }
  int status = 0;
  rusage usage{};
  if (wait4(child, &status, 0, &usage) != child || !WIFEXITED(status)) return -1;
  return std::max(0ll, (long long)usage.ru_maxrss * 1024 - before);
}

}  // namespace support
