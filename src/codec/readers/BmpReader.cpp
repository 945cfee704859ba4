// Windows bitmaps, written here rather than taken from Qt: Qt refuses
// bitmaps over 1 GiB, and the program's own intermediate file (a 24-bit
// bottom-up bitmap) must read back at any size the program can hold.

#include "codec/readers/BmpReader.h"

#include <algorithm>
#include <bit>

namespace codec::detail {

namespace {

struct Channel {
  uint32_t mask = 0;
  int shift = 0;
  int bits = 0;  // span from the lowest to the highest set bit

  explicit Channel(uint32_t m) : mask(m) {
    if (m) {
      shift = std::countr_zero(m);
      bits = 32 - std::countl_zero(m >> shift);
    }
  }
  uint32_t operator()(uint32_t value) const {
    if (bits == 0) return 0;
    const uint32_t v = (value & mask) >> shift;
    if (bits >= 8) return v >> (bits - 8);
    const uint32_t max = (1u << bits) - 1;
    return (v * 255 + max / 2) / max;
  }
};

uint32_t bitfieldColour(const Channel& r, const Channel& g, const Channel& b, uint32_t v) {
  return 0xff000000u | r(v) << 16 | g(v) << 8 | b(v);
}

bool standardMasks32(const BmpLayout& l) {
  return l.masks[0] == 0xff0000 && l.masks[1] == 0xff00 && l.masks[2] == 0xff;
}

}  // namespace

BmpLayout parseBmpLayout(const uchar* d, size_t size, BmpKind kind, bool forRows) {
  BmpLayout l;
  uint64_t header = 0;
  uint64_t offBits = 0;
  if (kind == BmpKind::File) {
    if (size < 14 || d[0] != 'B' || d[1] != 'M') throwInvalidPicture();
    offBits = le32(d + 10);
    header = 14;
  }
  if (!fits(header, 4, size)) throwInvalidPicture();
  const uint32_t headerSize = le32(d + header);
  static constexpr uint32_t kHeaderSizes[] = {12, 40, 52, 56, 108, 124};
  // OS/2 2.x headers may stop after any field, from 16 to 64 bytes; what
  // they leave out is zero.
  const bool os2 = headerSize >= 16 && headerSize <= 64 && headerSize % 4 == 0 && headerSize != 40 &&
                   headerSize != 52 && headerSize != 56;
  if (!os2 && std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), headerSize) == std::end(kHeaderSizes))
    throwInvalidPicture();
  if (!fits(header, headerSize, size)) throwInvalidPicture();
  const uchar* h = d + header;
  const bool core = headerSize == 12;

  int64_t width, height;
  uint32_t compression = BmpRgb, colorsUsed = 0;
  int32_t xPelsPerMeter = 0;
  if (core) {
    width = le16(h + 4);
    height = le16(h + 6);
    l.bitCount = le16(h + 10);
  } else {
    width = int32_t(le32(h + 4));
    height = int32_t(le32(h + 8));
    l.bitCount = le16(h + 14);
    if (headerSize >= 20) compression = le32(h + 16);
    if (headerSize >= 28) xPelsPerMeter = int32_t(le32(h + 24));
    if (headerSize >= 36) colorsUsed = le32(h + 32);
  }
  if (kind == BmpKind::Icon) {
    // The stored height covers the colour rows and the mask rows together.
    if (height <= 0) throwInvalidPicture();
    height /= 2;
  }
  if (height < 0) {
    l.topDown = true;
    height = -height;
  }
  if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) throwInvalidPicture();
  l.width = int(width);
  l.height = int(height);
  if (xPelsPerMeter > 0) l.dpi = xPelsPerMeter * 0.0254;

  const bool alphaBitfields = compression == 6;
  if (alphaBitfields) compression = BmpBitfields;
  // OS/2 headers reuse 3 for Huffman-coded fax bitmaps, which are not read.
  if (os2 && compression == 3) throwInvalidPicture();
  l.compression = compression;
  const int bits = l.bitCount;
  const bool valid =
      (compression == BmpRgb &&
       (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32)) ||
      (compression == BmpRle8 && bits == 8 && kind != BmpKind::Icon) ||
      (compression == BmpRle4 && bits == 4 && kind != BmpKind::Icon) ||
      (compression == BmpRle24 && bits == 24 && kind != BmpKind::Icon && headerSize <= 64) ||
      (compression == BmpBitfields && (bits == 16 || bits == 32));
  if (!valid) throwInvalidPicture();

  uint64_t tableStart = header + headerSize;
  if (bits == 16) {
    l.masks[0] = 0x7c00;
    l.masks[1] = 0x03e0;
    l.masks[2] = 0x001f;
  } else if (bits == 32) {
    l.masks[0] = 0xff0000;
    l.masks[1] = 0xff00;
    l.masks[2] = 0xff;
  }
  if (compression == BmpBitfields) {
    const uchar* m;
    if (headerSize >= 52) {
      m = h + 40;
    } else {
      // A plain info header is followed by the masks.
      const uint64_t maskBytes = alphaBitfields ? 16 : 12;
      if (!fits(tableStart, maskBytes, size)) throwInvalidPicture();
      m = d + tableStart;
      tableStart += maskBytes;
    }
    // Only an explicit alpha mask makes the fourth byte alpha; without one it
    // is padding. A 52-byte header holds the colour masks only, whatever its
    // compression claims.
    if (headerSize >= 56 || (alphaBitfields && headerSize < 52)) l.alphaMask = le32(m + 12);
    const uint32_t r = le32(m), g = le32(m + 4), b = le32(m + 8);
    // All-zero masks would make a black picture; writers that leave them out mean the default.
    if (r | g | b) {
      l.masks[0] = r;
      l.masks[1] = g;
      l.masks[2] = b;
    }
  }

  // The colour table as stored: as many entries as the header counts (a
  // deep picture's table only helps displays with few colours, and writers
  // may store more entries than the depth can index), or the full palette
  // when it counts none.
  const uint64_t entrySize = core ? 3 : 4;
  uint64_t tableEntries = colorsUsed != 0 ? colorsUsed : bits <= 8 ? uint64_t(1) << bits : 0;
  if (kind == BmpKind::File && offBits != 0) {
    if (offBits < tableStart) throwInvalidPicture();
    // The pixel offset is more trustworthy than a colour count.
    tableEntries = std::min(tableEntries, (offBits - tableStart) / entrySize);
    l.pixelOffset = offBits;
  } else {
    // Below 2^32 entries of 4 bytes: no overflow.
    l.pixelOffset = tableStart + tableEntries * entrySize;
  }
  const uint64_t entries = bits <= 8 ? std::min(tableEntries, uint64_t(1) << bits) : 0;  // palette entries to read
  if (bits <= 8) {
    if (!fits(tableStart, entries * entrySize, size)) throwInvalidPicture();
    // Entries past the palette stay 0 (no alpha) so that converting can spot their use.
    l.palette.assign(size_t(1) << bits, 0);
    for (uint64_t i = 0; i < entries; ++i) {
      const uchar* e = d + tableStart + i * entrySize;
      l.palette[i] = 0xff000000u | uint32_t(e[2]) << 16 | uint32_t(e[1]) << 8 | e[0];
    }
  }

  l.stride = ((uint64_t(l.width) * uint64_t(bits) + 31) / 32) * 4;
  // Below 2^33 times below 2^31: no overflow.
  if (l.uncompressed()) l.pixelBytes = l.stride * uint64_t(l.height);

  if (bits == 16 && forRows) {
    const Channel r(l.masks[0]), g(l.masks[1]), b(l.masks[2]);
    l.colours16.resize(65536);
    for (uint32_t v = 0; v < 65536; ++v) l.colours16[v] = bitfieldColour(r, g, b, v);
  }
  return l;
}

bool convertBmpRow(const BmpLayout& l, const uchar* src, uint32_t* dst) {
  const int w = l.width;
  switch (l.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const uint32_t* pal = l.palette.data();
      uint32_t seen = 0xffffffffu;
      if (l.bitCount == 8) {
        for (int x = 0; x < w; ++x) seen &= dst[x] = pal[src[x]];
      } else if (l.bitCount == 4) {
        for (int x = 0; x < w; ++x) seen &= dst[x] = pal[(x & 1) ? src[x >> 1] & 15 : src[x >> 1] >> 4];
      } else if (l.bitCount == 2) {
        for (int x = 0; x < w; ++x) seen &= dst[x] = pal[(src[x >> 2] >> (6 - 2 * (x & 3))) & 3];
      } else {
        for (int x = 0; x < w; ++x) seen &= dst[x] = pal[(src[x >> 3] >> (7 - (x & 7))) & 1];
      }
      return (seen >> 24) == 0xff;
    }
    case 16: {
      const uint32_t* lut = l.colours16.data();
      for (int x = 0; x < w; ++x) dst[x] = lut[le16(src + 2 * x)];
      return true;
    }
    case 24:
      for (int x = 0; x < w; ++x, src += 3)
        dst[x] = 0xff000000u | uint32_t(src[2]) << 16 | uint32_t(src[1]) << 8 | src[0];
      return true;
    case 32:
      if (standardMasks32(l)) {
        for (int x = 0; x < w; ++x) dst[x] = 0xff000000u | le32(src + 4 * x);
      } else {
        const Channel r(l.masks[0]), g(l.masks[1]), b(l.masks[2]);
        for (int x = 0; x < w; ++x) dst[x] = bitfieldColour(r, g, b, le32(src + 4 * x));
      }
      return true;
  }
  return false;
}

namespace {

// Straight alpha, unless every pixel's alpha is zero: writers that declare an
// alpha mask and leave it empty mean an opaque picture.
void applyBmpAlpha(const BmpLayout& l, const uchar* pixels, QImage& image) {
  const Channel alpha(l.alphaMask);
  const int bytes = l.bitCount / 8;
  auto raw = [&](const uchar* p) { return bytes == 4 ? le32(p) : le16(p); };
  bool any = false;
  for (int y = 0; y < l.height && !any; ++y) {
    const uchar* src = pixels + uint64_t(l.fileRow(y)) * l.stride;
    for (int x = 0; x < l.width && !any; ++x) any = alpha(raw(src + x * bytes)) != 0;
  }
  if (!any) return;
  for (int y = 0; y < l.height; ++y) {
    const uchar* src = pixels + uint64_t(l.fileRow(y)) * l.stride;
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < l.width; ++x) row[x] = alpha(raw(src + x * bytes)) << 24 | (row[x] & 0xffffffu);
  }
  image.reinterpretAsFormat(QImage::Format_ARGB32);
}

// Run-length bitmaps. Pixels the runs skip (delta and end-of-line escapes)
// are left white, as the common viewers show them: such a bitmap is opaque.
void decodeRle(const BmpLayout& l, const uchar* p, const uchar* end, QImage& image) {
  const bool four = l.compression == BmpRle4, deep = l.compression == BmpRle24;
  const size_t pixelBytes = deep ? 3 : 1;  // bytes a run's value or an absolute pixel takes (RLE4: half)
  const int w = l.width, h = l.height;
  const uint32_t* pal = l.palette.data();
  int x = 0, y = 0;  // y counts stored rows, from the first one in the file
  uint32_t* row = reinterpret_cast<uint32_t*>(image.scanLine(l.fileRow(0)));
  auto colour = [&](const uchar* v) {
    if (deep) return 0xff000000u | uint32_t(v[2]) << 16 | uint32_t(v[1]) << 8 | v[0];
    const uint32_t c = pal[*v];
    if (!(c >> 24)) throwInvalidPicture();
    return c;
  };
  auto nextRow = [&](int rows) {
    y += rows;
    if (y < h) row = reinterpret_cast<uint32_t*>(image.scanLine(l.fileRow(y)));
  };
  while (y < h) {
    if (end - p < 2) throwInvalidPicture();
    const unsigned count = p[0];
    if (count > 0) {
      // Runs that overshoot the row are clipped; x never passes w.
      if (size_t(end - p) < 1 + pixelBytes) throwInvalidPicture();
      const unsigned n = std::min<unsigned>(count, unsigned(w - x));
      if (four) {
        // Two colours alternate; a colour the clipped run never shows is not looked up.
        const uchar pair[2] = {uchar(p[1] >> 4), uchar(p[1] & 15)};
        for (unsigned i = 0; i < n && i < 2; ++i) row[x + int(i)] = colour(pair + i);
        for (unsigned i = 2; i < n; ++i) row[x + int(i)] = row[x + int(i & 1)];
        x += int(n);
      } else if (n > 0) {
        const uint32_t c = colour(p + 1);
        for (unsigned i = 0; i < n; ++i) row[x++] = c;
      }
      p += 1 + pixelBytes;
      continue;
    }
    const unsigned value = p[1];
    p += 2;
    switch (value) {
      case 0:  // end of line
        x = 0;
        nextRow(1);
        break;
      case 1:  // end of bitmap
        return;
      case 2: {  // delta
        if (end - p < 2) throwInvalidPicture();
        x = std::min(x + p[0], w);
        const int dy = p[1];
        p += 2;
        if (dy) nextRow(dy);
        break;
      }
      default: {  // absolute run, padded to a 16-bit boundary
        const size_t bytes = four ? (value + 1) / 2 : value * pixelBytes;
        if (size_t(end - p) < bytes) throwInvalidPicture();
        const unsigned n = std::min<unsigned>(value, unsigned(w - x));
        for (unsigned i = 0; i < n; ++i) {
          if (four) {
            const uchar index = (i & 1) ? p[i / 2] & 15 : p[i / 2] >> 4;
            row[x++] = colour(&index);
          } else {
            row[x++] = colour(p + i * pixelBytes);
          }
        }
        p += std::min(size_t(end - p), (bytes + 1) & ~size_t(1));
        break;
      }
    }
  }
}

}  // namespace

QImage decodeBmpPixels(const BmpLayout& l, const uchar* data, size_t size, const ReadLimits& limits) {
  if (l.uncompressed()) {
    // Checked before the size limits: a header claiming a huge picture in a
    // small file is a lie, not a memory problem.
    if (!fits(l.pixelOffset, l.pixelBytes, size)) throwInvalidPicture();
    checkPictureSize(l.width, l.height, limits);
    NewPicture target(l.width, l.height);
    QImage& image = target.image;
    const uchar* pixels = data + l.pixelOffset;
    for (int y = 0; y < l.height; ++y) {
      if (!convertBmpRow(l, pixels + uint64_t(l.fileRow(y)) * l.stride, reinterpret_cast<uint32_t*>(image.scanLine(y))))
        throwInvalidPicture();
    }
    if (l.alphaMask) applyBmpAlpha(l, pixels, image);
    return finishPicture(std::move(image));
  }
  if (l.pixelOffset >= size) throwInvalidPicture();
  checkPictureSize(l.width, l.height, limits);
  QImage image = allocatePicture(l.width, l.height);
  image.fill(0xffffffffu);
  decodeRle(l, data + l.pixelOffset, data + size, image);
  return image;
}

}  // namespace codec::detail

namespace codec {

namespace {
QImage readBitmap(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits, detail::BmpKind kind) {
  const detail::BmpLayout layout = detail::parseBmpLayout(data, size, kind);
  QImage image = detail::decodeBmpPixels(layout, data, size, limits);
  if (info) *info = PictureInfo{ImageFormat::Bmp, layout.width, layout.height, layout.bitCount, layout.dpi};
  return image;
}
}  // namespace

QImage readBmp(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  return readBitmap(data, size, info, limits, detail::BmpKind::File);
}

QImage readDib(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  return readBitmap(data, size, info, limits, detail::BmpKind::Dib);
}

}  // namespace codec
