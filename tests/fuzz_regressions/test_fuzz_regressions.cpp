// Every input a fuzz target once crashed, hung or broke a promise on, kept as
// inputs/<target>/<name>.<outcome> and replayed through that target's own
// entry (fuzz/FuzzEntries.cpp). The outcome the fix settled on is part of the
// name: ".refused" must be refused with a RuntimeError, ".decoded" must
// decode; either way nothing else may happen, and no input may take more
// memory than the largest picture its target allows plus 64 MB, whatever its
// chunks, markers, tags or entries declare.

#include "FuzzEntries.h"
#include "Seeds.h"
#include "Variants.h"
#include "support/CostlyIcons.h"
#include "support/PeakMemory.h"

#include <QByteArray>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <zlib.h>

namespace {

namespace fs = std::filesystem;

struct SavedInput {
  std::string target;
  fs::path file;
};

// Names a failing case by its file, not by its bytes.
void PrintTo(const SavedInput& input, std::ostream* out) { *out << input.file.string(); }

std::vector<SavedInput> savedInputs() {
  std::vector<SavedInput> out;
  const fs::path root(GS_FUZZ_INPUTS);
  if (!fs::is_directory(root)) return out;
  for (const auto& dir : fs::directory_iterator(root))
    if (dir.is_directory())
      for (const auto& file : fs::directory_iterator(dir.path()))
        if (file.is_regular_file()) out.push_back({dir.path().filename().string(), file.path()});
  std::sort(out.begin(), out.end(), [](const SavedInput& a, const SavedInput& b) { return a.file < b.file; });
  return out;
}

std::string testName(const ::testing::TestParamInfo<SavedInput>& info) {
  std::string name = info.param.target + "_" + info.param.file.stem().string();
  std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
  return name;
}

// The largest picture a target's entry lets the readers allocate (see
// FuzzEntries.h and SmallMemory.cpp; metafiles render up to 128 MiB).
long long pictureCeiling(const std::string& target) {
  if (target == "load_file") return 64ll << 20;
  if (target == "wmf" || target == "emf") return 128ll << 20;
  return fuzz::kPictureBytes;
}

constexpr long long kBeyondPicture = 64ll << 20;

using support::peakMemoryOf;

// Replays an input through its target: nothing may go wrong, and it must be
// decoded or refused as the fix settled it, within its memory.
void expectSettled(const std::string& targetName, const std::string& bytes, bool decodes, const std::string& what) {
  const fuzz::Target* target = fuzz::findTarget(targetName);
  ASSERT_NE(target, nullptr) << what << ": " << targetName << " names no fuzz target";
#ifndef GS_UNDER_ASAN  // whose shadow memory and quarantine would be counted
  const long long peak =
      peakMemoryOf([&] { target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()); });
  EXPECT_GE(peak, 0) << what << ": the run in a child process failed";
  EXPECT_LE(peak, pictureCeiling(targetName) + kBeyondPicture)
      << what << ": took " << (peak >> 20) << " MB at its peak";
#endif
  const fuzz::Outcome outcome = target->run(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  EXPECT_EQ(outcome.problem, "") << what;
  EXPECT_EQ(outcome.decoded, decodes) << what << (decodes ? ": refused with error " + std::to_string(outcome.error)
                                                          : ": decoded, where the fix refuses it");
}

class SavedFuzzInput : public ::testing::TestWithParam<SavedInput> {};

TEST_P(SavedFuzzInput, ReplaysToItsSettledOutcome) {
  const SavedInput& input = GetParam();
  const std::string expected = input.file.extension().string();
  ASSERT_TRUE(expected == ".refused" || expected == ".decoded")
      << input.file.filename() << " says neither .refused nor .decoded";
  std::ifstream in(input.file, std::ios::binary);
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(in.good() || in.eof()) << input.file;
  expectSettled(input.target, bytes, expected == ".decoded", input.file.string());
}

INSTANTIATE_TEST_SUITE_P(Inputs, SavedFuzzInput, ::testing::ValuesIn(savedInputs()), testName);
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(SavedFuzzInput);

// Without its inputs the replay above has nothing to run and would pass.
TEST(SavedFuzzInputs, AreThereToReplay) {
  ASSERT_TRUE(fs::is_directory(GS_FUZZ_INPUTS)) << GS_FUZZ_INPUTS << " is missing";
  EXPECT_FALSE(savedInputs().empty()) << GS_FUZZ_INPUTS << " holds no inputs";
}

std::string bigEndian32(uint32_t v) { return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)}; }

std::string pngChunk(const std::string& type, const std::string& data) {
  const std::string body = type + data;
  return bigEndian32(uint32_t(data.size())) + body +
         bigEndian32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()))));
}

// A 1 x 1 PNG with 300 compressed text chunks before its pixel, each
// inflating to 7.9 MB: 2.3 MB of file once took 2.4 GB and half a minute
// before the picture came out.
std::string pngOfInflatingText() {
  const std::string text(7900000, 'a');
  uLongf n = compressBound(uLong(text.size()));
  std::string packed(n, '\0');
  compress2(reinterpret_cast<Bytef*>(packed.data()), &n, reinterpret_cast<const Bytef*>(text.data()),
            uLong(text.size()), 9);
  packed.resize(n);
  const std::string zText = pngChunk("zTXt", std::string("key\0\0", 5) + packed);
  std::string pixel(2, '\0');  // filter byte, one black grey pixel
  uLongf m = compressBound(2);
  std::string data(m, '\0');
  compress2(reinterpret_cast<Bytef*>(data.data()), &m, reinterpret_cast<const Bytef*>(pixel.data()), 2, 9);
  data.resize(m);
  std::string file = "\x89PNG\r\n\x1a\n" +
                     pngChunk("IHDR", bigEndian32(1) + bigEndian32(1) + std::string("\x08\0\0\0\0", 5));
  for (int i = 0; i < 300; ++i) file += zText;
  return file + pngChunk("IDAT", data) + pngChunk("IEND", "");
}

// Inputs too big to keep as files, made here; the same replay as above.
TEST(MadeInputs, ReplayToTheirSettledOutcome) {
  struct Case {
    const char* target;
    const char* what;
    std::string bytes;
    bool decodes;
  };
  const Case cases[] = {
      {"ico", "icon of 65535 entries", costly::iconOfManyEntries().toStdString(), true},
      {"png", "PNG of 300 inflating text chunks", pngOfInflatingText(), true},
  };
  for (const Case& c : cases) expectSettled(c.target, c.bytes, c.decodes, c.what);
}

// The structured variants the fuzz targets start from: each is decoded or
// refused without any broken promise, and all of a target's variants run
// one after another stay within the memory one input may take.
TEST(FuzzVariants, EveryTargetSettlesEachVariantWithinItsMemory) {
  size_t count = 0;
  const fuzz::Target* targets = fuzz::targets(&count);
  for (size_t i = 0; i < count; ++i) {
    const std::string name(targets[i].name);
    const std::vector<fuzz::Seed> variants = fuzz::variantsFor(name);
    EXPECT_GT(variants.size(), 20u) << name;
    for (const fuzz::Seed& v : variants) {
      const fuzz::Outcome outcome =
          targets[i].run(reinterpret_cast<const uint8_t*>(v.bytes.constData()), size_t(v.bytes.size()));
      EXPECT_EQ(outcome.problem, "") << name << "/" << v.name;
    }
#ifndef GS_UNDER_ASAN
    const fuzz::Target& target = targets[i];
    const long long peak = peakMemoryOf([&] {
      for (const fuzz::Seed& v : variants)
        target.run(reinterpret_cast<const uint8_t*>(v.bytes.constData()), size_t(v.bytes.size()));
    });
    EXPECT_GE(peak, 0) << name << ": the run in a child process failed";
    EXPECT_LE(peak, pictureCeiling(name) + kBeyondPicture) << name << ": took " << (peak >> 20) << " MB at its peak";
#endif
  }
}

// Fuzzing that starts from files the readers refuse explores only their
// refusals; and an entry that refused everything would make every replay
// above pass.
TEST(FuzzSeeds, EveryTargetDecodesEachOfItsSeeds) {
  size_t count = 0;
  const fuzz::Target* targets = fuzz::targets(&count);
  for (size_t i = 0; i < count; ++i) {
    const std::vector<fuzz::Seed> seeds = fuzz::seedsFor(targets[i].name);
    EXPECT_FALSE(seeds.empty()) << targets[i].name;
    for (const fuzz::Seed& seed : seeds) {
      const fuzz::Outcome outcome =
          targets[i].run(reinterpret_cast<const uint8_t*>(seed.bytes.constData()), size_t(seed.bytes.size()));
      EXPECT_TRUE(outcome.decoded) << targets[i].name << "/" << seed.name << ": error " << outcome.error;
      EXPECT_EQ(outcome.problem, "") << targets[i].name << "/" << seed.name;
    }
  }
}

}  // namespace
