// The libFuzzer glue for one entry of FuzzEntries.cpp; CMakeLists.txt builds
// it once per target with GS_FUZZ_TARGET naming the entry. A broken promise
// about a returned picture is reported and aborts, so libFuzzer keeps the
// input like any crash.

#include "FuzzEntries.h"

#include <QGuiApplication>
#include <cstdio>
#include <cstdlib>

#ifndef GS_FUZZ_TARGET
#error "GS_FUZZ_TARGET must name the entry"
#endif

namespace {
const fuzz::Target* target = nullptr;
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Metafile text (reached through LoadFile) needs the font database, which needs the application.
  static QGuiApplication app(*argc, *argv);
  target = fuzz::findTarget(GS_FUZZ_TARGET);
  if (!target) {
    std::fprintf(stderr, "no fuzz entry called %s\n", GS_FUZZ_TARGET);
    std::abort();
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const fuzz::Outcome outcome = target->run(data, size);
  if (!outcome.problem.empty()) {
    std::fprintf(stderr, "\n%s: %s\n", GS_FUZZ_TARGET, outcome.problem.c_str());
    std::abort();
  }
  return 0;
}

// Fill all of every allocation, not only its first 4 KiB: ASan's fill byte
// then stands in for a pixel a reader never wrote (it is not opaque).
extern "C" const char* __asan_default_options() { return "max_malloc_fill_size=2147483648"; }

// Qt's font database keeps a few fontconfig allocations for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig\n"; }
