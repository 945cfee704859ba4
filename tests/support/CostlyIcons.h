#pragma once
// Icons whose directories once made the reader do the same work thousands of
// times over. Made here for the tests, which hold what they open to and the
// memory they take, and for bench/bench_bombs, which holds their time.

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <cstdint>

namespace costly {

inline void put16(QByteArray& b, uint32_t v) {
  b.append(char(v & 0xff));
  b.append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// An icon directory of 65535 entries, all naming the same 16-bit 1 x 1
// image (white). Choosing among them once cost a 16-bit colour table per
// entry, nearly a minute for this 1 MB file.
inline QByteArray iconOfManyEntries() {
  constexpr uint32_t kEntries = 65535;
  QByteArray image;
  put32(image, 40), put32(image, 1), put32(image, 2), put16(image, 1), put16(image, 16);
  for (int i = 0; i < 6; ++i) put32(image, 0);
  put32(image, 0x7fff), put32(image, 0);  // one white pixel, then its mask row
  QByteArray file;
  put16(file, 0), put16(file, 1), put16(file, kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) {
    put32(file, 0x00000101), put16(file, 1), put16(file, 16);
    put32(file, uint32_t(image.size())), put32(file, 6 + 16 * kEntries);
  }
  return file + image;
}

// An 8 x 8 red PNG whose image data fails its checksum.
inline QByteArray pngWithBrokenChecksum() {
  QImage src(8, 8, QImage::Format_ARGB32);
  src.fill(qRgb(255, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  src.save(&buffer, "PNG");
  const int idat = int(png.indexOf("IDAT"));
  const uint32_t length = uint32_t(uchar(png[idat - 4])) << 24 | uint32_t(uchar(png[idat - 3])) << 16 |
                          uint32_t(uchar(png[idat - 2])) << 8 | uchar(png[idat - 1]);
  png[idat + 4 + int(length)] = char(png[idat + 4 + int(length)] ^ 0x55);
  return png;
}

// A 2 x 2 green icon image: 8-bit with a one-colour palette, and its mask.
inline QByteArray greenIconImage() {
  QByteArray b;
  put32(b, 40), put32(b, 2), put32(b, 4), put16(b, 1), put16(b, 8);  // height doubled for the mask
  put32(b, 0), put32(b, 2 * 4 + 2 * 4), put32(b, 0), put32(b, 0), put32(b, 1), put32(b, 0);
  put32(b, 0x0000ff00);                        // the palette, blue green red
  b.append(QByteArray(2 * 4 + 2 * 4, '\0'));  // two rows of colour 0, two mask rows
  return b;
}

// `entries` directory entries all naming one broken PNG, then one naming the
// green image: the broken one is worth one try, not thousands.
inline QByteArray iconOfOneBrokenImageListedMany(uint32_t entries) {
  const QByteArray broken = pngWithBrokenChecksum(), green = greenIconImage();
  const uint32_t first = 6 + 16 * (entries + 1);
  QByteArray file;
  put16(file, 0), put16(file, 1), put16(file, entries + 1);
  auto entry = [&](const QByteArray& image, uint32_t offset) {
    put32(file, 0), put16(file, 1), put16(file, 0), put32(file, uint32_t(image.size())), put32(file, offset);
  };
  for (uint32_t i = 0; i < entries; ++i) entry(broken, first);
  entry(green, first + uint32_t(broken.size()));
  return file + broken + green;
}

}  // namespace costly
