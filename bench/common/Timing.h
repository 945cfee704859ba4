#pragma once
// Small helpers shared by the benchmarks: best-of-N wall and processor time,
// a library's decode timed against our open, and memory figures.

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

// Best of n runs, in milliseconds.
inline double bestMs(int n, const std::function<void()>& f) {
  double best = 1e300;
  for (int i = 0; i < n; ++i) {
    const auto t0 = std::chrono::steady_clock::now();
    f();
    const auto t1 = std::chrono::steady_clock::now();
    best = std::min(best, std::chrono::duration<double, std::milli>(t1 - t0).count());
  }
  return best;
}

// A field of /proc/self/status in kilobytes (VmRSS, VmHWM).
inline long statusKb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  const std::string key = std::string(field) + ":";
  while (std::getline(in, line))
    if (line.rfind(key, 0) == 0) return std::stol(line.substr(key.size()));
  return -1;
}

// Processor time of the whole process (our open faults pages in on a second
// thread, which counts): on a shared machine it shows the work apart from
// the waiting.
inline double cpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

struct Pair {
  double raw = 1e300, ours = 1e300;        // best wall times
  double rawCpu = 1e300, oursCpu = 1e300;  // least processor times
};

// A library's own decode against our open, `runs` times each, alternated so
// that drift in the machine's speed hits both alike; false, said as FAILED,
// when either side's work failed.
inline bool timePair(const char* name, int runs, const std::function<bool()>& raw, const std::function<bool()>& ours,
                     Pair& out) {
  for (int i = 0; i < runs; ++i) {
    bool ok = true;
    double cpu = cpuMs();
    out.raw = std::min(out.raw, bestMs(1, [&] { ok = raw(); }));
    out.rawCpu = std::min(out.rawCpu, cpuMs() - cpu);
    if (!ok) {
      std::printf("FAILED %s: the library's decode failed\n", name);
      return false;
    }
    cpu = cpuMs();
    out.ours = std::min(out.ours, bestMs(1, [&] { ok = ours(); }));
    out.oursCpu = std::min(out.oursCpu, cpuMs() - cpu);
    if (!ok) {
      std::printf("FAILED %s: our open failed\n", name);
      return false;
    }
  }
  std::printf("%-9s library %7.1f ms (cpu %7.1f), LoadFile + Picture %7.1f ms (cpu %7.1f), best of %d, cpu ratio %.3f\n",
              name, out.raw, out.rawCpu, out.ours, out.oursCpu, runs, out.oursCpu / out.rawCpu);
  return true;
}

inline void ratioLine(const char* operation, double value) { std::printf("ratio %s %.3f\n", operation, value); }

}  // namespace bench
