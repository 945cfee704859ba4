// Inputs the fuzz targets once found costly (tests/fuzz_regressions/inputs),
// and the icons of thousands of entries the tests make
// (tests/support/CostlyIcons.h): each is opened the way the program opens a
// file, must open to what the tests expect or be refused, and may take no
// more than a second and no more than 64 MB beyond the picture it declares.
// Most declare a small picture, or one the readers refuse outright, so the
// time is all overhead; a few are refused by the fuzz targets' lower ceiling
// but open here, and their picture is theirs to hold. The tests hold their memory and
// outcome; the time is held here, where a slow machine is expected.
//
// Timed: CodecImage::LoadFile of the file, best of 3, in this process.
// The icon of one broken image listed 3000 times is also held to the same
// icon listing it once: the broken image is worth one try, not thousands.

#include "codec/CodecImage.h"
#include "common/Timing.h"
#include "forms/RuntimeError.h"
#include "support/CostlyIcons.h"

#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double kMostSeconds = 1.0;
constexpr long kBeyondPictureKb = 64 * 1024;
constexpr long kSmallPictureKb = 4 * 1024;
// The icon of 3000 entries against the same icon listing its broken image
// once: reading the longer directory costs a few times that (7 x on a quiet
// machine), each further try of the broken image about as much again as the
// whole icon listed once, so trying them all costs thousands of times more.
constexpr double kMostTimesListedOnce = 100.0;

void resetPeakResident() {
  QFile clear(QStringLiteral("/proc/self/clear_refs"));
  if (clear.open(QIODevice::WriteOnly)) clear.write("5");
}

struct Opened {
  std::string outcome;  // "opened WxH" or "refused N"
  double ms;
  long growthKb;
  long pictureKb = 0;  // what the opened picture itself holds

  long mostKb() const { return kBeyondPictureKb + std::max(kSmallPictureKb, pictureKb); }
};

Opened openTimed(const QString& path, int runs = 3) {
  Opened o;
  resetPeakResident();
  const long before = bench::statusKb("VmRSS");
  o.ms = bench::bestMs(runs, [&] {
    codec::CodecImage image;
    try {
      image.LoadFile(path);
      o.outcome = "opened " + std::to_string(image.Width()) + "x" + std::to_string(image.Height());
      o.pictureKb = long(int64_t(image.Width()) * image.Height() * 4 / 1024);
    } catch (const forms::RuntimeError& e) {
      o.outcome = "refused " + std::to_string(e.number());
    }
  });
  o.growthKb = std::max(0l, bench::statusKb("VmHWM") - before);
  return o;
}

QString written(const QTemporaryDir& dir, const char* name, const QByteArray& bytes) {
  const QString path = dir.filePath(QString::fromLatin1(name));
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) return {};
  return path;
}

}  // namespace

int main() {
  namespace fs = std::filesystem;
  bool within = true, worked = true;
  double slowest = 0;
  auto report = [&](const std::string& name, const Opened& o, const char* expected) {
    slowest = std::max(slowest, o.ms / 1e3);
    std::printf("%-70s %-16s %9.3f ms %7.1f MB\n", name.c_str(), o.outcome.c_str(), o.ms, o.growthKb / 1024.0);
    if (expected && o.outcome != expected) {
      std::printf("FAILED %s: %s, where the tests expect %s\n", name.c_str(), o.outcome.c_str(), expected);
      worked = false;
    }
    if (o.ms / 1e3 > kMostSeconds || o.growthKb > o.mostKb()) {
      std::printf("FAILED %s takes more than %.0f s or %ld MB\n", name.c_str(), kMostSeconds, o.mostKb() / 1024);
      within = false;
    }
  };

  std::vector<fs::path> inputs;
  if (fs::is_directory(GS_FUZZ_INPUTS))
    for (const auto& dir : fs::directory_iterator(GS_FUZZ_INPUTS))
      if (dir.is_directory())
        for (const auto& file : fs::directory_iterator(dir.path()))
          if (file.is_regular_file()) inputs.push_back(file.path());
  std::sort(inputs.begin(), inputs.end());
  if (inputs.empty()) {
    std::printf("FAILED no inputs in %s\n", GS_FUZZ_INPUTS);
    worked = false;
  }
  for (const fs::path& input : inputs) {
    const std::string name = input.parent_path().filename().string() + "/" + input.filename().string();
    // The outcome is in the name; the regression test holds it.
    report(name, openTimed(QString::fromStdString(input.string())), nullptr);
  }

  QTemporaryDir dir;
  const QString many = written(dir, "many.ico", costly::iconOfManyEntries());
  const QString shared = written(dir, "shared.ico", costly::iconOfOneBrokenImageListedMany(3000));
  const QString once = written(dir, "once.ico", costly::iconOfOneBrokenImageListedMany(1));
  if (many.isEmpty() || shared.isEmpty() || once.isEmpty()) {
    std::printf("FAILED cannot write the made icons in %s\n", qPrintable(dir.path()));
    return 1;
  }
  report("made: icon of 65535 entries", openTimed(many), "opened 1x1");
  // Fractions of a millisecond: the best of more runs.
  const Opened thousands = openTimed(shared, 30), one = openTimed(once, 30);
  report("made: icon of one broken image listed 3000 times", thousands, "opened 2x2");
  report("made: the same, listed once", one, "opened 2x2");
  const double tries = thousands.ms / std::max(one.ms, 1e-6);
  std::printf("broken image listed 3000 times against once: %.2f x the time\n", tries);
  if (tries > kMostTimesListedOnce) {
    std::printf("FAILED the broken image listed 3000 times costs %.1f x listing it once (at most %.0f)\n", tries,
                kMostTimesListedOnce);
    within = false;
  }

  // A time taken by work that went wrong says nothing.
  if (worked) std::printf("ratio slowest_fuzz_input_to_a_second %.3f\n", slowest / kMostSeconds);
  return within && worked ? 0 : 1;
}
