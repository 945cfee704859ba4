#include "codec/RowSource.h"

#include <cstring>

namespace codec {

ImageRowSource::ImageRowSource(QImage image) : image_(std::move(image)) {
  // Converted once only when the picture is in neither of the two forms.
  if (image_.format() == QImage::Format_RGB32) return;
  if (image_.format() != QImage::Format_ARGB32_Premultiplied)
    image_ = image_.convertToFormat(image_.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                             : QImage::Format_RGB32);
  if (image_.format() != QImage::Format_ARGB32_Premultiplied) return;
  // A picture may be held with an alpha channel and still be opaque (an icon
  // cut from an opaque part of a transparent picture): it is written as opaque.
  for (int y = 0; y < image_.height() && !alpha_; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(image_.constScanLine(y));
    uint32_t all = 0xffffffffu;
    for (int x = 0; x < image_.width(); ++x) all &= row[x];
    alpha_ = (all >> 24) != 0xff;
  }
}

void ImageRowSource::readRows(int y, int count, uint32_t* dst, qsizetype dstStride) {
  const qsizetype rowBytes = qsizetype(image_.width()) * 4;
  for (int i = 0; i < count; ++i)
    std::memcpy(reinterpret_cast<uchar*>(dst) + i * dstStride, image_.constScanLine(y + i), size_t(rowBytes));
}

}  // namespace codec
