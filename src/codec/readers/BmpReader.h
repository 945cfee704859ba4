#pragma once
// Windows bitmap layout, shared by the in-memory decoder, the row streamer that
// reads big bitmaps straight from their file, and the icon reader.

#include "codec/readers/ReadUtil.h"

#include <cstdint>
#include <vector>

namespace codec::detail {

// RLE24 is OS/2's run-length 24-bit form; it shares its number with
// Windows' JPEG-in-bitmap, which is never 24-bit.
enum BmpCompression : uint32_t { BmpRgb = 0, BmpRle8 = 1, BmpRle4 = 2, BmpBitfields = 3, BmpRle24 = 4 };

// Where the bytes come from: a "BM" file, a DIB without file header, or the
// image inside an icon (double height: colour rows, then the AND mask).
enum class BmpKind { File, Dib, Icon };

struct BmpLayout {
  int width = 0;
  int height = 0;  // rows of colour pixels, always positive
  bool topDown = false;
  int bitCount = 0;
  uint32_t compression = BmpRgb;
  uint32_t masks[3] = {0, 0, 0};  // red, green, blue, for 16 and 32 bits
  uint32_t alphaMask = 0;         // only from bitfields that declare one
  std::vector<uint32_t> palette;  // 0xffRRGGBB
  uint64_t pixelOffset = 0;       // from the start of the buffer
  uint64_t stride = 0;            // bytes per row as stored
  uint64_t pixelBytes = 0;        // stride * height when uncompressed
  double dpi = 96;
  std::vector<uint32_t> colours16;  // every 16-bit pixel value to its colour

  bool uncompressed() const { return compression == BmpRgb || compression == BmpBitfields; }
  // The file row that holds picture row y.
  int fileRow(int y) const { return topDown ? y : height - 1 - y; }
};

// Reads the headers, masks and palette from the first `size` bytes of the
// data (a prefix of the file suffices). Checks what can be checked without
// the pixels; throws invalid-picture otherwise. Without `forRows` it leaves
// out what only converting rows needs (the 16-bit colour table, a quarter
// megabyte to fill): an icon directory may list thousands of images to
// choose from, and only the chosen one is converted.
BmpLayout parseBmpLayout(const uchar* data, size_t size, BmpKind kind, bool forRows = true);

// Converts one stored row of an uncompressed bitmap into 0xffRRGGBB pixels.
// Returns false when a palette index lies past the palette.
bool convertBmpRow(const BmpLayout& layout, const uchar* src, uint32_t* dst);

// Decodes the pixels of a parsed bitmap held whole in the buffer.
QImage decodeBmpPixels(const BmpLayout& layout, const uchar* data, size_t size, const ReadLimits& limits);

}  // namespace codec::detail
