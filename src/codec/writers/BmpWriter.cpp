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

// The intermediate file of a picture with transparency: 32 bits a pixel,
// straight B, G, R, A, bottom-up, behind a version 5 header whose bit fields
// declare the alpha, as the common readers take it (the 40-byte header has no
// room for an alpha mask, and a 32-bit bitmap without one is opaque).
void writeBmpWithAlpha(RowSource& rows, OutputFile& out) {
  constexpr uint32_t kInfoSize = 124, kHeaderBytes = 14 + kInfoSize;
  const int width = rows.width();
  const int height = rows.height();
  const uint64_t stride = uint64_t(width) * 4;
  const uint64_t imageSize = stride * uint64_t(height);
  const bool sizesFit = imageSize + kHeaderBytes <= kMaxBmpFileSize;

  uint8_t header[kHeaderBytes] = {};
  header[0] = 'B';
  header[1] = 'M';
  put32(header + 2, sizesFit ? uint32_t(kHeaderBytes + imageSize) : 0);
  put32(header + 10, kHeaderBytes);
  uint8_t* info = header + 14;
  put32(info, kInfoSize);
  put32(info + 4, uint32_t(width));
  put32(info + 8, uint32_t(height));  // positive: bottom-up
  put16(info + 12, 1);
  put16(info + 14, 32);
  put32(info + 16, 3);  // BI_BITFIELDS
  put32(info + 20, sizesFit ? uint32_t(imageSize) : 0);
  put32(info + 24, uint32_t(kPixelsPerMetre));
  put32(info + 28, uint32_t(kPixelsPerMetre));
  put32(info + 40, 0x00ff0000u);  // red
  put32(info + 44, 0x0000ff00u);  // green
  put32(info + 48, 0x000000ffu);  // blue
  put32(info + 52, 0xff000000u);  // alpha
  put32(info + 56, 0x73524742u);  // colour space: sRGB
  put32(info + 108, 4);           // rendering intent: pictures

  out.reserve(kHeaderBytes + imageSize);
  out.writeAt(0, header, sizeof header);

  BandReader reader(rows, bandRowsFor(width, height), Alpha::Keep);
  const Unpremultiplier straight;
  std::vector<uint32_t> band(std::size_t(width) * std::size_t(reader.bandRows()));
  for (int y = 0; y < height; y += reader.bandRows()) {
    const int count = std::min(reader.bandRows(), height - y);
    reader.load(y, count);
    // 0xAARRGGBB words are bytes B, G, R, A on this machine; the band's last row comes first.
    for (int i = 0; i < count; ++i) {
      const uint32_t* src = reader.row(i);
      uint32_t* dst = band.data() + std::size_t(count - 1 - i) * std::size_t(width);
      for (int x = 0; x < width; ++x) dst[x] = straight(src[x]);
    }
    out.writeAt(kHeaderBytes + stride * uint64_t(height - y - count), band.data(), stride * uint64_t(count));
  }
}

}  // namespace codec::writers
