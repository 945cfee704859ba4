#pragma once
// What each fuzz target does with one input, shared by the libFuzzer targets
// (fuzz_target.cpp) and the regression test that replays saved inputs
// (tests/fuzz_regressions), so that a saved input goes through exactly the
// code it once broke.
//
// An entry refuses nothing itself: it hands the bytes to the readers, accepts
// a forms::RuntimeError as the reader's answer, and checks what a reader
// promises about a picture it does return. Any other exception escapes.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace fuzz {

struct Outcome {
  bool decoded = false;  // false: the readers refused the input with a RuntimeError
  int error = 0;         // the RuntimeError's number when refused
  std::string problem;   // a broken promise about the result; empty when none
};

using Entry = Outcome (*)(const uint8_t* data, size_t size);

struct Target {
  std::string_view name;  // as the fuzz binary (fuzz_<name>) and its input folders are called
  Entry run;
};

// Every target, the metafile player's included.
const Target* targets(size_t* count);
const Target* findTarget(std::string_view name);

// The picture size the direct reader targets allow: big enough for every
// code path, small enough that a picture's allocation is never the finding.
constexpr long long kPictureBytes = 32ll << 20;

}  // namespace fuzz
