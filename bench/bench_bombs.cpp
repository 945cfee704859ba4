// Inputs the fuzz targets once found costly (tests/fuzz_regressions/inputs):
// each is opened the way the program opens a file, and may take no more than
// a second and no more than 64 MB beyond the picture it declares. Every one
// of them declares a small picture, or one the readers refuse outright, so
// the time is all overhead. The regression test holds their memory; the time
// is held here, where a slow machine is expected.

#include "codec/CodecImage.h"
#include "common/Timing.h"
#include "forms/RuntimeError.h"

#include <QFile>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kMostSeconds = 1.0;
constexpr long kMostKb = 64 * 1024 + 4 * 1024;  // 64 MB, and a small declared picture

void resetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  std::vector<fs::path> inputs;
  for (const auto& dir : fs::directory_iterator(GS_FUZZ_INPUTS))
    if (dir.is_directory())
      for (const auto& file : fs::directory_iterator(dir.path()))
        if (file.is_regular_file()) inputs.push_back(file.path());
  std::sort(inputs.begin(), inputs.end());

  bool within = true;
  double slowest = 0;
  for (const fs::path& input : inputs) {
    const QString path = QString::fromStdString(input.string());
    std::string outcome;
    resetPeakResident();
    const long before = bench::statusKb("VmRSS");
    const double ms = bench::bestMs(3, [&] {
      codec::CodecImage image;
      try {
        image.LoadFile(path);
        outcome = "opened " + std::to_string(image.Width()) + "x" + std::to_string(image.Height());
      } catch (const forms::RuntimeError& e) {
        outcome = "refused " + std::to_string(e.number());
      }
    });
    const long growthKb = std::max(0l, bench::statusKb("VmHWM") - before);
    slowest = std::max(slowest, ms / 1e3);
    const std::string name = input.parent_path().filename().string() + "/" + input.filename().string();
    std::printf("%-70s %-16s %8.1f ms %7.1f MB\n", name.c_str(), outcome.c_str(), ms, growthKb / 1024.0);
    if (ms / 1e3 > kMostSeconds || growthKb > kMostKb) {
      std::fprintf(stderr, "%s takes more than %.0f s or %ld MB\n", name.c_str(), kMostSeconds, kMostKb / 1024);
      within = false;
    }
  }
  std::printf("ratio slowest_fuzz_input_to_a_second %.3f\n", slowest / kMostSeconds);
  return within ? 0 : 1;
}
