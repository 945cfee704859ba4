// libFuzzer entry for the metafile player. Built only with
// -DGLYPHSMITH_FUZZ_WMF=ON under clang (see CMakeLists.txt). Qt's font
// database keeps a few fontconfig allocations for the life of the process;
// run with LSAN_OPTIONS=suppressions=fuzz_wmf.supp so they are not taken
// for leaks of the player.
#include <QGuiApplication>
#include <cstdint>
#include <cstdlib>

#include "codec/metafile/Wmf.h"
#include "forms/RuntimeError.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  // Text needs a font database, which needs the application object.
  static QGuiApplication app(*argc, *argv);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  try {
    codec::wmf::renderWmf(data, size);
  } catch (const forms::RuntimeError&) {
    // Refusing a malformed picture is the expected outcome.
  }
  return 0;
}
