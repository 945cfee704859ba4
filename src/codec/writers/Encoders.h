#pragma once
// One encoder per format. Each reads the rows once, top to bottom, writes the
// whole file into `out` and throws forms::RuntimeError on failure; committing
// the file is left to the caller.

#include "codec/RowSource.h"
#include "codec/writers/OutputFile.h"

#include <cstdint>

namespace codec::writers {

// What the formats' own fields hold: JPEG's library stops at 65,500 pixels a
// side, GIF stores sides in 16 bits, a bitmap file states its size in 32.
inline constexpr int kMaxJpegSide = 65500;
inline constexpr int kMaxGifSide = 65535;
inline constexpr uint64_t kMaxBmpFileSize = 0xffffffffu;
// The size of a 24-bit bitmap file of that many pixels.
inline uint64_t bmpFileSize(int width, int height) {
  return 54 + ((uint64_t(width) * 3 + 3) & ~uint64_t(3)) * uint64_t(height);
}

void writeBmp(RowSource& rows, OutputFile& out);
void writeJpeg(RowSource& rows, OutputFile& out);
void writePng(RowSource& rows, OutputFile& out);
void writeTiff(RowSource& rows, OutputFile& out);
void writeGif(RowSource& rows, OutputFile& out);
void writeIco(RowSource& rows, OutputFile& out);
// 32-bit bitmap with straight alpha, for the intermediate file.
void writeBmpWithAlpha(RowSource& rows, OutputFile& out);

// The error an encoder library reported, in the program's terms.
[[noreturn]] void failEncoder(const char* library, const char* message);

}  // namespace codec::writers
