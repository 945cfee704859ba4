// PNG: the program offers no PNG to open, but a PNG under another name must
// still open as what it is. libpng's simplified reader decodes, quietly and
// straight into the picture; the header is read here for size, depth and
// resolution before anything is allocated.

#include "codec/read_util.h"

#include <png.h>

namespace codec {

using namespace detail;

namespace {
struct PngImageGuard {
  png_image* image;
  ~PngImageGuard() { png_image_free(image); }
};
}  // namespace

QImage readPng(const uchar* d, size_t size, PictureInfo* info, const ReadLimits& limits) {
  if (size < 33 || std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0 || be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0)
    throwInvalidPicture();
  const qint64 width = be32(d + 16), height = be32(d + 20);
  const int bitDepth = d[24], colourType = d[25];
  int channels;
  switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: throwInvalidPicture();
  }
  if (width > INT32_MAX || height > INT32_MAX) throwInvalidPicture();
  checkPictureSize(width, height, limits);

  PictureInfo pi{ImageFormat::Png, int(width), int(height), bitDepth * channels, 96};
  // Only these can make a pixel less than opaque.
  bool transparency = colourType == 4 || colourType == 6;
  // Resolution and transparency come before the image data if at all.
  for (uint64_t at = 8; fits(at, 12, size);) {
    const uint64_t length = be32(d + at);
    const uchar* type = d + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (!fits(at + 8, length, size)) break;
    if (std::memcmp(type, "tRNS", 4) == 0) transparency = true;
    if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9) {
      const uint32_t perUnitX = be32(d + at + 8);
      if (d[at + 16] == 1 && perUnitX > 0) pi.dpi = perUnitX * 0.0254;
    }
    at += 12 + length;
  }

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  PngImageGuard guard{&png};
  if (!png_image_begin_read_from_memory(&png, d, size)) throwInvalidPicture();
  if (png.width != uint32_t(width) || png.height != uint32_t(height)) throwInvalidPicture();
  // 16-bit files without gamma are sRGB in practice, as every viewer treats them.
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  png.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words
#else
  png.format = PNG_FORMAT_ARGB;
#endif
  NewPicture target{pi.width, pi.height};
  QImage& image = target.image;
  if (image.bytesPerLine() > INT32_MAX) throwOutOfMemory();
  if (!png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr))
    throwInvalidPicture();
  // Straight alpha, composited onto white.
  for (int y = 0; transparency && y < pi.height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(image.scanLine(y));
    for (int x = 0; x < pi.width; ++x) {
      const uint32_t p = row[x], a = p >> 24;
      if (a == 255) continue;
      auto over = [a](uint32_t c) { return (c * a + 127) / 255 + (255 - a); };
      row[x] = 0xff000000u | over((p >> 16) & 0xff) << 16 | over((p >> 8) & 0xff) << 8 | over(p & 0xff);
    }
  }
  if (info) *info = pi;
  return image;
}

}  // namespace codec
