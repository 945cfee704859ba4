// 24-bit bottom-up Windows bitmap. This is also the program's intermediate
// file for pictures of any size the program holds, so it is streamed: the source is
// read top to bottom (a decoder behind it can only go forward) and each band is
// placed at its own offset with one large write, bottom row first.

#include "codec/writers/Bands.h"
#include "codec/writers/Encoders.h"
#include "forms/RuntimeError.h"

#include <cstdint>
#include <vector>

namespace codec::writers {

namespace {

constexpr uint32_t kHeaderSize = 14 + 40;
constexpr int32_t kPixelsPerMetre = 3780;  // 96 dpi

void put16(uint8_t* p, uint16_t v) {
  p[0] = uint8_t(v);
  p[1] = uint8_t(v >> 8);
}
void put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = uint8_t(v >> (8 * i));
}

}  // namespace

void writeBmp(RowSource& rows, OutputFile& out) {
  const int width = rows.width();
  const int height = rows.height();
  const uint64_t stride = (uint64_t(width) * 3 + 3) & ~uint64_t(3);
  const uint64_t imageSize = stride * uint64_t(height);
  // Only the intermediate file gets here past the format's 4 GB (see
  // writeIntermediateBitmap): its sizes are left 0, as a bitmap may leave
  // its image size, and the program reads it back by width and height.
  const bool sizesFit = imageSize + kHeaderSize <= kMaxBmpFileSize;

  uint8_t header[kHeaderSize] = {};
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, sizesFit ? uint32_t(kHeaderSize + imageSize) : 0);
  put32(header + 10, kHeaderSize);
  put32(header + 14, 40);
  put32(header + 18, uint32_t(width));
  put32(header + 22, uint32_t(height));  // positive: bottom-up
  put16(header + 26, 1);
  put16(header + 28, 24);
  put32(header + 30, 0);  // BI_RGB
  put32(header + 34, sizesFit ? uint32_t(imageSize) : 0);
  put32(header + 38, uint32_t(kPixelsPerMetre));
  put32(header + 42, uint32_t(kPixelsPerMetre));

  out.reserve(kHeaderSize + imageSize);
  out.writeAt(0, header, sizeof header);

  BandReader reader(rows, bandRowsFor(width, height));
  // Zero-filled once: the padding bytes at each row's end stay zero.
  std::vector<uint8_t> band(stride * uint64_t(reader.bandRows()), 0);
  for (int y = 0; y < height; y += reader.bandRows()) {
    const int count = std::min(reader.bandRows(), height - y);
    reader.load(y, count);
    // The band's last row comes first in the file.
    for (int i = 0; i < count; ++i) packBgr(reader.row(i), band.data() + stride * uint64_t(count - 1 - i), width);
    const uint64_t offset = kHeaderSize + stride * uint64_t(height - y - count);
    out.writeAt(offset, band.data(), stride * uint64_t(count));
  }
}

}  // namespace codec::writers
