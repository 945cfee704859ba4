// PNG: the program writes none through this path, but a PNG under another
// name must still open as what it is. Qt decodes; the header is read here
// for size, depth and resolution before anything is allocated.

#include "codec/read_util.h"

#include <QBuffer>
#include <QImageReader>
#include <algorithm>
#include <climits>

namespace codec {

using namespace detail;

namespace detail {
// Qt refuses pictures over 128 MB unless told otherwise. The limit it checks
// counts the decoder's own format, up to 8 bytes a pixel for 16-bit files;
// our own check on the header has already bounded the 4-byte picture.
void allowQtAllocations(const ReadLimits& limits) {
  const qint64 mb = std::min<qint64>(limits.maxPictureBytes / (1 << 20) * 2 + 1, INT_MAX);
  const int current = QImageReader::allocationLimit();
  if (current != 0 && current < mb) QImageReader::setAllocationLimit(int(mb));
}
}  // namespace detail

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
  // Resolution comes before the image data if at all.
  for (uint64_t at = 8; fits(at, 12, size);) {
    const uint64_t length = be32(d + at);
    const uchar* type = d + at + 4;
    if (std::memcmp(type, "IDAT", 4) == 0 || std::memcmp(type, "IEND", 4) == 0) break;
    if (!fits(at + 8, length, size)) break;
    if (std::memcmp(type, "pHYs", 4) == 0 && length >= 9) {
      const uint32_t perUnitX = be32(d + at + 8);
      if (d[at + 16] == 1 && perUnitX > 0) pi.dpi = perUnitX * 0.0254;
    }
    at += 12 + length;
  }

  allowQtAllocations(limits);
  QByteArray bytes = QByteArray::fromRawData(reinterpret_cast<const char*>(d), qsizetype(size));
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::ReadOnly);
  QImageReader reader(&buffer, "png");
  reader.setDecideFormatFromContent(false);
  QImage image;
  if (!reader.read(&image)) throwInvalidPicture();
  if (image.width() != pi.width || image.height() != pi.height) throwInvalidPicture();
  image = flattenOntoWhite(std::move(image));
  if (info) *info = pi;
  return image;
}

}  // namespace codec
