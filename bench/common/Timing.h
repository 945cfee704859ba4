#pragma once
// Small helpers shared by the benchmarks: best-of-N wall time and memory figures.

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

inline void ratioLine(const char* operation, double value) { std::printf("ratio %s %.3f\n", operation, value); }

}  // namespace bench
