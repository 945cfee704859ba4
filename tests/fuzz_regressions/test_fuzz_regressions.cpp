// Every input a fuzz target once crashed, hung or broke a promise on, kept as
// inputs/<target>/<name>.<outcome> and replayed through that target's own
// entry (fuzz/FuzzEntries.cpp). The outcome the fix settled on is part of the
// name: ".refused" must be refused with a RuntimeError, ".decoded" must
// decode; either way nothing else may happen.

#include "FuzzEntries.h"
#include "Seeds.h"

#include <QByteArray>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace {

namespace fs = std::filesystem;

struct SavedInput {
  std::string target;
  fs::path file;
};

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

// Replays an input through its target: nothing may go wrong, and it must be
// decoded or refused as the fix settled it.
void expectSettled(const std::string& targetName, const std::string& bytes, bool decodes, const std::string& what) {
  const fuzz::Target* target = fuzz::findTarget(targetName);
  ASSERT_NE(target, nullptr) << what << ": " << targetName << " names no fuzz target";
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

void put16(std::string& b, uint32_t v) {
  b += char(v & 0xff);
  b += char((v >> 8) & 0xff);
}
void put32(std::string& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// An icon directory of 65535 entries, all naming the same 16-bit 1 x 1
// image. Choosing among them once cost a 16-bit colour table per entry,
// nearly a minute for this 1 MB file.
std::string iconOfManyEntries() {
  constexpr uint32_t kEntries = 65535;
  std::string image;
  put32(image, 40), put32(image, 1), put32(image, 2), put16(image, 1), put16(image, 16);
  for (int i = 0; i < 6; ++i) put32(image, 0);
  put32(image, 0x7fff), put32(image, 0);  // one white pixel, then its mask row
  std::string file;
  put16(file, 0), put16(file, 1), put16(file, kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    put32(file, 0x00000101), put16(file, 1), put16(file, 16);
    put32(file, uint32_t(image.size())), put32(file, 6 + 16 * kEntries);
  }
  return file + image;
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
      {"ico", "icon of 65535 entries", iconOfManyEntries(), true},
  };
  for (const Case& c : cases) expectSettled(c.target, c.bytes, c.decodes, c.what);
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
