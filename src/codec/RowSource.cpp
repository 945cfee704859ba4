#include "codec/RowSource.h"

#include <cstring>

namespace codec {

ImageRowSource::ImageRowSource(QImage image) : image_(std::move(image)) {
  // Writers want opaque 32-bit rows; convert once only when the picture is not.
  if (image_.format() != QImage::Format_RGB32 && image_.format() != QImage::Format_ARGB32_Premultiplied &&
      image_.format() != QImage::Format_ARGB32)
    image_ = image_.convertToFormat(QImage::Format_RGB32);
}

void ImageRowSource::readRows(int y, int count, uint32_t* dst, qsizetype dstStride) {
  const qsizetype rowBytes = qsizetype(image_.width()) * 4;
  const bool opaque = image_.format() == QImage::Format_RGB32;
  for (int i = 0; i < count; ++i) {
    const auto* src = reinterpret_cast<const uint32_t*>(image_.constScanLine(y + i));
    auto* out = reinterpret_cast<uint32_t*>(reinterpret_cast<uchar*>(dst) + i * dstStride);
    if (opaque) {
      std::memcpy(out, src, rowBytes);
    } else {
      // Transparent pixels end up over white, as the picture would be shown.
      const bool premultiplied = image_.format() == QImage::Format_ARGB32_Premultiplied;
      for (int x = 0; x < image_.width(); ++x) {
        const uint32_t p = src[x];
        const uint32_t a = p >> 24;
        uint32_t rgb = 0;
        for (int shift = 0; shift < 24; shift += 8) {
          uint32_t c = (p >> shift) & 0xff;
          if (!premultiplied) c = (c * a + 127) / 255;
          rgb |= (c + (255 - a)) << shift;
        }
        out[x] = 0xff000000u | rgb;
      }
    }
  }
}

}  // namespace codec
