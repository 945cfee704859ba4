/*
 * Decodes a bitmap embedded in a metafile record into a QImage. The constructor validates the
 * header and resolves up to 256 table colours against the caller's logical palette, or twenty
 * fallback colours. It keeps a pointer to where the pixel bits start, so the record's bytes must
 * outlive the object. toImage expands paletted, 16-, 24- and 32-bit rows or run-length data into
 * opaque RGB32. toImageWithAlpha rewrites that result with the fourth byte as alpha for plain
 * 32-bit bitmaps. JPEG- or PNG-compressed bits parse but give a null image.
 */
#include "codec/metafile/Dib.h"

#include <algorithm>
#include <bit>
#include <cstdint>

#include "codec/metafile/ByteReader.h"

namespace codec::wmf {

namespace {

// Bitmaps inside a metafile are small; anything beyond these is a damaged
// header, and refusing it keeps a few bytes from asking for gigabytes.
constexpr int64_t kMaxDibSide = 32768;
// This is 2^25 pixels, so a full 32768-pixel side leaves room for at most 1024 rows.
constexpr int64_t kMaxDibPixels = int64_t(1) << 25;

enum Compression { kBiRgb = 0, kBiRle8 = 1, kBiRle4 = 2, kBiBitfields = 3, kBiJpeg = 4, kBiPng = 5 };

struct Header {
  int64_t width = 0;
  int64_t height = 0;  // absolute
  bool topDown = false;
  int bitCount = 0;
  uint32_t compression = kBiRgb;
  uint32_t colorsUsed = 0;
  size_t headerSize = 0;
  size_t entrySize = 4;  // bytes per colour table entry in the file
  uint32_t masks[3] = {0, 0, 0};
  bool masksInHeader = false;
};

// Leaves the reader just past the header, where separate masks (for a 40-byte header with
// bitfields) or the colour table follow. Also refuses sizes, depths and depth/compression pairs
// the decoder cannot draw.
Header readHeader(ByteReader& r) {
  Header h;
  h.headerSize = r.u32();
  if (h.headerSize == 12) {
    // The old core header: 16-bit sizes, always bottom-up, three-byte colours.
    h.width = r.u16();
    h.height = r.u16();
    r.u16();  // planes
    h.bitCount = r.u16();
    h.entrySize = 3;
  } else if (h.headerSize == 40 || h.headerSize == 52 || h.headerSize == 56 || h.headerSize == 64 ||
             h.headerSize == 108 || h.headerSize == 124) {
    h.width = r.s32();
    const int64_t height = r.s32();
    h.topDown = height < 0;
    h.height = height < 0 ? -height : height;
    r.u16();  // planes
    h.bitCount = r.u16();
    h.compression = r.u32();
    r.u32();  // image size: often zero or wrong, the record's size is what counts
    r.u32();
    r.u32();  // resolution
    h.colorsUsed = r.u32();
    r.u32();  // colours important
    if (h.headerSize >= 52) {
      h.masks[0] = r.u32();
      h.masks[1] = r.u32();
      h.masks[2] = r.u32();
      h.masksInHeader = true;
    }
    // The fields up to the masks take 40 bytes and the masks 12 more, and the rest is skipped: 72
    // bytes of a 124-byte header.
    r.skip(h.headerSize - (h.headerSize >= 52 ? 52 : 40));
  } else {
    // Zero, or a size no bitmap header has: nothing after it can be located.
    throwInvalid();
  }
  if (h.width <= 0 || h.height <= 0 || h.width > kMaxDibSide || h.height > kMaxDibSide ||
      h.width * h.height > kMaxDibPixels)
    throwInvalid();
  switch (h.bitCount) {
    case 1: case 4: case 8: case 16: case 24: case 32: break;
    default: throwInvalid();
  }
  switch (h.compression) {
    case kBiRgb: break;
    case kBiRle8:
      // Run-length data is decoded bottom row first, so a negative height with it is refused.
      if (h.bitCount != 8 || h.topDown) throwInvalid();
      break;
    case kBiRle4:
      if (h.bitCount != 4 || h.topDown) throwInvalid();
      break;
    case kBiBitfields:
      if (h.bitCount != 16 && h.bitCount != 32) throwInvalid();
      break;
    // Accepted so the record still parses; drawable() then reports false.
    case kBiJpeg: case kBiPng: break;
    default: throwInvalid();
  }
  return h;
}

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  uint64_t max = 1;
};

// Splits a mask into shift and maximum: 0x7C00 gives shift 10 and maximum 31. A zero mask keeps
// max at 1 so nothing divides by zero.
Channel channelOf(uint32_t mask) {
  Channel c;
  if (!mask) return c;
  c.mask = mask;
  c.shift = std::countr_zero(mask);
  c.max = mask >> c.shift;
  return c;
}

// Scales the field to 0..255: a 5-bit value of 16 gives 16*255/31 = 131.
inline int channelValue(uint32_t px, const Channel& c) {
  if (!c.mask) return 0;
  return int(uint64_t((px & c.mask) >> c.shift) * 255 / c.max);
}

// Run-length bits, bottom row first; `put(x, y, index)` receives each pixel
// inside the bitmap. Pixels the runs skip are left alone. Every step
// consumes input and writes at most a row's worth, so the loop ends soon.
template <class Put>
void decodeRle(const uchar* src, size_t n, int64_t width, int64_t height, bool rle8, Put&& put) {
  // Each step needs two bytes. A delta may push x or y beyond the bitmap; y past the height ends
  // the loop, and x past the width suppresses writes.
  int64_t x = 0, y = 0;
  size_t i = 0;
  while (i + 1 < n && y < height) {
    const int a = src[i], b = src[i + 1];
    i += 2;
    if (a > 0) {
      // This is an encoded run: a pixels of colour b, or, for four bits, b's high nibble then its
      // low nibble, alternating.
      for (int k = 0; k < a && x < width; ++k, ++x) put(x, y, rle8 ? b : (k & 1) ? (b & 0x0F) : (b >> 4));
    } else if (b == 0) {
      x = 0;
      ++y;
    } else if (b == 1) {
      break;
    } else if (b == 2) {
      if (i + 1 >= n) break;
      x += src[i];
      y += src[i + 1];
      i += 2;
    } else {
      // An absolute run of b literal pixels, padded to an even byte count. For RLE8 with b = 3 it
      // reads 3 bytes and advances 4. For RLE4 with b = 3 it reads 2 bytes and advances 2.
      const size_t bytes = rle8 ? size_t(b) : size_t(b + 1) / 2;
      if (bytes > n - i) break;
      for (int k = 0; k < b && x < width; ++k, ++x) {
        const uint8_t v = src[i + (rle8 ? size_t(k) : size_t(k / 2))];
        put(x, y, rle8 ? v : (k & 1) ? (v & 0x0F) : (v >> 4));
      }
      i += std::min(n - i, (bytes + 1) & ~size_t(1));
    }
  }
}

}  // namespace

// Stands in for the logical palette when the caller passes an empty one; indexes past its twenty
// entries give black.
const QList<QRgb>& defaultPalette() {
  static const QList<QRgb> colors = {
      qRgb(0, 0, 0),       qRgb(128, 0, 0),     qRgb(0, 128, 0),     qRgb(128, 128, 0),
      qRgb(0, 0, 128),     qRgb(128, 0, 128),   qRgb(0, 128, 128),   qRgb(192, 192, 192),
      qRgb(192, 220, 192), qRgb(166, 202, 240), qRgb(255, 251, 240), qRgb(160, 160, 164),
      qRgb(128, 128, 128), qRgb(255, 0, 0),     qRgb(0, 255, 0),     qRgb(255, 255, 0),
      qRgb(0, 0, 255),     qRgb(255, 0, 255),   qRgb(0, 255, 255),   qRgb(255, 255, 255)};
  return colors;
}

Dib::Dib(const uchar* data, size_t size, int colorUsage, const QList<QRgb>& palette, int rowsPresent) {
  ByteReader r(data, size);
  Header h = readHeader(r);
  width_ = int(h.width);
  fullHeight_ = int(h.height);
  topDown_ = h.topDown;
  bitCount_ = h.bitCount;
  compression_ = h.compression;
  drawable_ = h.compression != kBiJpeg && h.compression != kBiPng;

  if (h.compression == kBiBitfields && !h.masksInHeader) {
    h.masks[0] = r.u32();
    h.masks[1] = r.u32();
    h.masks[2] = r.u32();
  }
  std::copy(std::begin(h.masks), std::end(h.masks), masks_);

  // The colour table: as many entries as the header says, or a full one for
  // paletted bits. Deeper bitmaps may still carry one, which is skipped.
  const size_t entrySize = colorUsage == kDibPalColors ? 2 : colorUsage == kDibPalIndices ? 0 : h.entrySize;
  // With kDibPalColors each entry is a two-byte index into the logical palette; with
  // kDibPalIndices the file holds no table, so nothing is taken. An 8-bit header with no count
  // means 256 entries, which is 1024 bytes at four bytes each.
  const uint64_t entries = h.colorsUsed ? h.colorsUsed : (h.bitCount <= 8 ? (1u << h.bitCount) : 0);
  // The check divides, so a huge count cannot overflow entries * entrySize before the bounds
  // check.
  if (entrySize && entries > r.remaining() / entrySize) throwInvalid();
  const uchar* table = r.take(size_t(entries * entrySize));

  if (h.bitCount <= 8) {
    const QList<QRgb>& logical = palette.isEmpty() ? defaultPalette() : palette;
    for (int i = 0; i < 256; ++i) {
      // With palette indices, slot i is logical entry i. Slots the table does not reach are black.
      // Filling all 256 slots gives every 8-bit index a colour.
      if (colorUsage == kDibPalIndices || uint64_t(i) >= entries) {
        const int idx = colorUsage == kDibPalIndices ? i : -1;
        colors_[i] = idx >= 0 && idx < logical.size() ? logical[idx] : qRgb(0, 0, 0);
        continue;
      }
      const uchar* e = table + size_t(i) * entrySize;
      if (colorUsage == kDibPalColors) {
        const int idx = e[0] | (e[1] << 8);
        colors_[i] = idx < logical.size() ? logical[idx] : qRgb(0, 0, 0);
      } else {
        colors_[i] = qRgb(e[2], e[1], e[0]);
      }
    }
  }

  // A negative rowsPresent means every row is present; otherwise the picture is cut to that many
  // rows.
  rows_ = rowsPresent >= 0 ? std::min(fullHeight_, rowsPresent) : fullHeight_;
  bits_ = r.current();
  bitsSize_ = r.remaining();
  if (drawable_ && compression_ != kBiRle8 && compression_ != kBiRle4) {
    // Rows pad to 32 bits, so 5 pixels at 24 bits are 120 bits, or 16 bytes. Run-length data is
    // bounded by its decoder instead.
    const uint64_t stride = ((uint64_t(width_) * uint64_t(bitCount_) + 31) / 32) * 4;
    if (stride * uint64_t(rows_) > bitsSize_) throwInvalid();
  }
}

QImage Dib::toImage() const {
  if (!drawable()) return {};
  const int64_t rows = rows_;
  QImage image(width_, rows_, QImage::Format_RGB32);
  if (image.isNull()) throwOutOfMemory();
  const int width = width_;
  const QRgb* colors = colors_;
  auto destRow = [&](int64_t fileRow) {
    // Bottom-up rows map file row 0 to the last image row of the rows actually present.
    return reinterpret_cast<QRgb*>(image.scanLine(int(topDown_ ? fileRow : rows - 1 - fileRow)));
  };

  if (compression_ == kBiRle8 || compression_ == kBiRle4) {
    // Skipped pixels show the first colour of the table.
    image.fill(colors[0]);
    decodeRle(bits_, bitsSize_, width_, rows, compression_ == kBiRle8,
              [&](int64_t x, int64_t y, int index) { destRow(y)[x] = colors[index]; });
    return image;
  }

  const uint64_t stride = ((uint64_t(width_) * uint64_t(bitCount_) + 31) / 32) * 4;
  const uchar* bits = bits_;

  Channel red, green, blue;
  if (bitCount_ == 16 || bitCount_ == 32) {
    if (compression_ == kBiBitfields) {
      red = channelOf(masks_[0]);
      green = channelOf(masks_[1]);
      blue = channelOf(masks_[2]);
    } else if (bitCount_ == 16) {
      red = channelOf(0x7C00);
      green = channelOf(0x03E0);
      blue = channelOf(0x001F);
    } else {
      red = channelOf(0x00FF0000);
      green = channelOf(0x0000FF00);
      blue = channelOf(0x000000FF);
    }
  }

  for (int64_t y = 0; y < rows; ++y) {
    const uchar* src = bits + size_t(uint64_t(y) * stride);
    QRgb* line = destRow(y);
    switch (bitCount_) {
      case 1:
        // At one bit per pixel, the leftmost pixel is the high bit. At four bits, the left pixel
        // is the high nibble.
        for (int x = 0; x < width; ++x) line[x] = colors[(src[x >> 3] >> (7 - (x & 7))) & 1];
        break;
      case 4:
        for (int x = 0; x < width; ++x) line[x] = colors[(src[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F];
        break;
      case 8:
        for (int x = 0; x < width; ++x) line[x] = colors[src[x]];
        break;
      case 16:
        for (int x = 0; x < width; ++x) {
          const uint32_t px = uint32_t(src[2 * x] | (src[2 * x + 1] << 8));
          line[x] = qRgb(channelValue(px, red), channelValue(px, green), channelValue(px, blue));
        }
        break;
      case 24:
        for (int x = 0; x < width; ++x) line[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
        break;
      case 32:
        for (int x = 0; x < width; ++x) {
          const uchar* p = src + 4 * size_t(x);
          const uint32_t px = uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
          line[x] = qRgb(channelValue(px, red), channelValue(px, green), channelValue(px, blue));
        }
        break;
    }
  }
  return image;
}

QImage Dib::toImageWithAlpha() const {
  QImage image = toImage();
  // Only plain 32-bit pixels carry a fourth byte read as alpha; other bitmaps come back opaque.
  // The RGB32 buffer is reinterpreted in place and every pixel is rewritten below.
  if (image.isNull() || bitCount_ != 32 || compression_ != kBiRgb) return image;
  image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  const uint64_t stride = uint64_t(width_) * 4;
  for (int y = 0; y < rows_; ++y) {
    const uchar* src = bits_ + size_t(uint64_t(y) * stride);
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(topDown_ ? y : rows_ - 1 - y));
    for (int x = 0; x < width_; ++x) {
      // Premultiplied, as blending takes it; a colour above its alpha is a
      // file's lie, held to the alpha.
      const int a = src[4 * x + 3];
      // The bytes B 200, G 50, R 10, A 100 give red 10, green 50, blue 100 and alpha 100.
      line[x] = qRgba(std::min(int(src[4 * x + 2]), a), std::min(int(src[4 * x + 1]), a), std::min(int(src[4 * x]), a), a);
    }
  }
  return image;
}

}  // namespace codec::wmf
