// Transparency through every reader: one small file per way a format stores
// it, and the files that only seem to have some, which must stay opaque.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/readers/Readers.h"

#include <QBuffer>
#include <png.h>

using namespace fixtures;
using codec::ImageFormat;

namespace {

QByteArray qtPng(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

// Opaque red, transparent (its colour green, which must never show), blue at
// half cover: the three pixels every case below stores its own way.
QImage threePixels(QImage::Format format) {
  QImage img(3, 1, format);
  img.setPixel(0, 0, qRgba(255, 0, 0, 255));
  img.setPixel(1, 0, qRgba(0, 255, 0, 0));
  img.setPixel(2, 0, qRgba(0, 0, 255, 128));
  return img;
}

QByteArray greyAlphaPng() {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = 3, image.height = 1, image.format = PNG_FORMAT_GA;
  const uint8_t pixels[] = {200, 255, 50, 0, 100, 128};
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, pixels, 0, nullptr);
  QByteArray out(qsizetype(size), 0);
  png_image_write_to_memory(&image, out.data(), &size, 0, pixels, 0, nullptr);
  return out;
}

QByteArray palettePng() {
  QImage img(3, 1, QImage::Format_Indexed8);
  img.setColorTable({qRgba(255, 0, 0, 255), qRgba(0, 255, 0, 0), qRgba(0, 0, 255, 128)});
  for (int x = 0; x < 3; ++x) img.setPixel(x, 0, uint(x));
  return qtPng(img);
}

// 32-bit icon and cursor entries: bytes B, G, R, A; an AND mask that would
// hide everything, which straight alpha overrides.
QByteArray deepIcon(uint16_t type) {
  return icoFile({iconDib(3, 1, 32, {}, bmpRows({{0, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 128}}), bmpRows({{0xe0}}))},
                 type);
}

Bmp alphaBitmap(uint16_t bits, QByteArray pixels, std::vector<uint32_t> masks) {
  Bmp b;
  b.headerSize = 124, b.width = 3, b.bits = bits, b.compression = 3, b.masks = std::move(masks);
  b.pixels = std::move(pixels);
  return b;
}

}  // namespace

TEST(AlphaIn, EveryReaderKeepsTransparency) {
  const std::vector<Px> three = {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0x0000ff, 128}};
  GifFrame gif;
  gif.width = 3, gif.transparent = 1, gif.indices = {0, 1, 2};
  TiffOptions straight, premultiplied;
  straight.samples = premultiplied.samples = 4;
  straight.unassociatedAlpha = true, premultiplied.associatedAlpha = true;
  TiffOptions deep = straight;
  deep.bitsPerSample = 16;
  const std::vector<uint8_t> rgbaBytes = {255, 0, 0, 255, 0, 255, 0, 0, 0, 0, 255, 128};
  std::vector<uint8_t> deepBytes;  // the same in 16 bits, native order as libtiff takes it
  for (uint8_t v : rgbaBytes) deepBytes.insert(deepBytes.end(), {v, v});

  struct Case {
    const char* name;
    QByteArray bytes;
    ImageFormat format;
    int depth;
    std::vector<Px> expected;
    int tolerance = 0;
  };
  const Case cases[] = {
      {"PNG, RGBA", qtPng(threePixels(QImage::Format_ARGB32)), ImageFormat::Png, 32, three},
      {"PNG, 16-bit RGBA", qtPng(threePixels(QImage::Format_RGBA64)), ImageFormat::Png, 64, three, 1},
      {"PNG, grey and alpha", greyAlphaPng(), ImageFormat::Png, 16,
       {{0, 0, 0xc8c8c8}, {1, 0, 0, 0}, {2, 0, 0x646464, 128}}},
      {"PNG, palette with tRNS", palettePng(), ImageFormat::Png, 8, three},
      {"icon, 32-bit", deepIcon(1), ImageFormat::Ico, 32, three},
      {"cursor, 32-bit", deepIcon(2), ImageFormat::Ico, 32, three},
      {"icon, AND mask", icoFile({iconDib(3, 1, 24, {}, bmpRows({{0, 0, 255, 0, 255, 0, 255, 0, 0}}), bmpRows({{0x40}}))}),
       ImageFormat::Ico, 24, {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0x0000ff}}},
      {"icon, PNG entry", icoFile({qtPng(threePixels(QImage::Format_ARGB32))}), ImageFormat::Ico, 32, three},
      {"GIF, transparent index", encodeGif(3, 1, {0xff0000, 0x00ff00, 0x0000ff, 0}, {gif}), ImageFormat::Gif, 8,
       {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0x0000ff}}},
      {"TIFF, unassociated alpha", encodeTiff(3, 1, straight, rgbaBytes), ImageFormat::Tiff, 32, three},
      {"TIFF, associated alpha", encodeTiff(3, 1, premultiplied, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 128, 128}),
       ImageFormat::Tiff, 32, three},
      {"TIFF, 16-bit unassociated alpha", encodeTiff(3, 1, deep, deepBytes), ImageFormat::Tiff, 64, three},
      {"BMP, 32-bit with alpha mask",
       alphaBitmap(32, bmpRows({{0, 0, 255, 255, 0, 255, 0, 0, 255, 0, 0, 128}}), {0xff0000, 0xff00, 0xff, 0xff000000})
           .bytes(),
       ImageFormat::Bmp, 32, three},
      {"BMP, 16-bit ARGB 4444", alphaBitmap(16, bmpRows({{0x00, 0xff, 0xf0, 0x00, 0x0f, 0x80}}), {0xf00, 0xf0, 0xf, 0xf000})
                                     .bytes(),
       ImageFormat::Bmp, 16, {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0x0000ff, 136}}},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The toolkit's PNGs state its default resolution.
    const double dpi = c.bytes.contains("pHYs") && c.format == ImageFormat::Png ? 96.012 : 96;
    expectPicture(writeFile(dir, QStringLiteral("alpha"), c.bytes), c.format, 3, 1, c.depth, dpi, c.expected,
                  c.tolerance);
  }
}

// Files that carry an alpha channel, or could, with every pixel opaque: the
// picture stays opaque RGB32, as if the channel were not there.
TEST(AlphaIn, OpaqueFilesStayOpaque) {
  QImage opaque = threePixels(QImage::Format_ARGB32);
  opaque.fill(qRgba(10, 20, 30, 255));
  GifFrame unused;
  unused.width = 3, unused.transparent = 3, unused.indices = {0, 1, 2};
  // All alpha zero in a bitmap means its writer did not fill the channel.
  const Bmp zeroAlpha = alphaBitmap(32, bmpRows({{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}}), {0xff0000, 0xff00, 0xff, 0xff000000});
  const QByteArray files[] = {
      qtPng(opaque),
      encodeGif(3, 1, {0xff0000, 0x00ff00, 0x0000ff, 0}, {unused}),
      zeroAlpha.bytes(),
      icoFile({iconDib(3, 1, 32, {}, bmpRows({{1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0}}), bmpRows({{0}}))}),
  };
  for (const QByteArray& file : files) {
    const QImage picture = codec::readPicture(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), nullptr);
    EXPECT_EQ(picture.format(), QImage::Format_RGB32);
  }
  // A picture from elsewhere (the clipboard) is held the same way.
  EXPECT_EQ(codec::finishPicture(opaque).format(), QImage::Format_RGB32);
  const QImage pasted = codec::finishPicture(threePixels(QImage::Format_ARGB32));
  EXPECT_EQ(pasted.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(pasted.constScanLine(0))[2], 0x80000080u);
}
