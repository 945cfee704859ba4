// PNG, TIFF and metafile content through the loader, from small files made
// in code: size, the file's own depth and resolution, and pixels that show
// orientation and colour handling.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QBuffer>

using namespace fixtures;
using codec::CodecImage;
using codec::ImageFormat;

TEST(ReadPng, PngNamedJpgOpensAsPng) {
  QImage src(3, 2, QImage::Format_ARGB32);
  src.fill(qRgba(0, 0, 0, 0));
  src.setPixel(0, 0, qRgba(255, 0, 0, 255));
  src.setPixel(1, 0, qRgba(0, 0, 0, 128));
  src.setDotsPerMeterX(5906);  // 150 dpi
  src.setDotsPerMeterY(5906);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(src.save(&buffer, "PNG"));
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("photo.jpg"), bytes), ImageFormat::Png, 3, 2, 32, 150.01,
                {{0, 0, 0xff0000}, {1, 0, 0, 128}, {2, 1, 0, 0}}, 1);
}

// A palette PNG gets its transparency from a tRNS chunk, not from its colour
// type: the transparent entry must still come out transparent.
TEST(ReadPng, PaletteTransparencyFromTrns) {
  QImage src(2, 1, QImage::Format_Indexed8);
  src.setColorTable({qRgba(0, 0, 0, 0), qRgba(0, 0, 255, 255)});
  src.setPixel(0, 0, 0);
  src.setPixel(1, 0, 1);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(src.save(&buffer, "PNG"));
  ASSERT_TRUE(bytes.contains("tRNS"));
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("p.png"), bytes), ImageFormat::Png, 2, 1, 8, 96.012,
                {{0, 0, 0, 0}, {1, 0, 0x0000ff}}, 0);
}

// Plain 8-bit RGB rows are widened four bytes at a time, the last pixel of a
// row on its own: every pixel of rows of a few widths must come back.
TEST(ReadPng, RgbRowsExactAtEveryWidth) {
  QTemporaryDir dir;
  for (int w : {1, 2, 5, 33}) {
    SCOPED_TRACE(w);
    QImage src(w, 3, QImage::Format_RGB888);
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) src.setPixel(x, y, qRgb(x * 7 + y, 255 - x * 5, (x * 31 + y * 50) % 256));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(src.save(&buffer, "PNG"));
    ASSERT_EQ(bytes[25], 2);  // colour type RGB
    std::vector<Px> pixels;
    for (int y = 0; y < 3; ++y)
      for (int x = 0; x < w; ++x) pixels.push_back({x, y, src.pixel(x, y) & 0xffffffu});
    expectPicture(writeFile(dir, QStringLiteral("p.png"), bytes), ImageFormat::Png, w, 3, 24, 96.012, pixels, 0);
  }
}

TEST(ReadTiff, CompressionsPhotometricsAndResolution) {
  // 4 x 2: red, green, blue, dark / white, black, brown, near-black.
  const std::vector<uint8_t> rgb = {255, 0, 0, 0, 255, 0, 0, 0, 255, 10, 20, 30,
                                    255, 255, 255, 0, 0, 0, 128, 64, 32, 1, 2, 3};
  const std::vector<Px> rgbPixels = {{0, 0, 0xff0000}, {3, 0, 0x0a141e}, {0, 1, 0xffffff}, {2, 1, 0x804020}};
  struct Case {
    const char* name;
    TiffOptions options;
    std::vector<uint8_t> pixels;
    int depth;
    double dpi;
    std::vector<Px> expected;
  };
  auto rgbWith = [](uint16_t compression, float res, uint16_t unit) {
    TiffOptions o;
    o.compression = compression, o.xResolution = res, o.unit = unit;
    return o;
  };
  TiffOptions grey;
  grey.photometric = PHOTOMETRIC_MINISBLACK, grey.samples = 1;
  TiffOptions rgba;
  rgba.samples = 4, rgba.unassociatedAlpha = true;
  const Case cases[] = {
      {"uncompressed", rgbWith(COMPRESSION_NONE, 0, RESUNIT_INCH), rgb, 24, 96, rgbPixels},
      {"LZW, dpi", rgbWith(COMPRESSION_LZW, 200, RESUNIT_INCH), rgb, 24, 200, rgbPixels},
      {"deflate, dots per cm", rgbWith(COMPRESSION_ADOBE_DEFLATE, 100, RESUNIT_CENTIMETER), rgb, 24, 254, rgbPixels},
      {"PackBits", rgbWith(COMPRESSION_PACKBITS, 0, RESUNIT_INCH), rgb, 24, 96, rgbPixels},
      {"greyscale", grey, {0, 50, 100, 150, 200, 250, 255, 1}, 8, 96, {{1, 0, 0x323232}, {2, 1, 0xffffff}}},
      {"alpha kept", rgba, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128, 9, 9, 9, 255,
                            0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
       32, 96, {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0, 128}, {3, 0, 0x090909}}},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPicture(writeFile(dir, QStringLiteral("p.tif"), encodeTiff(4, 2, c.options, c.pixels)), ImageFormat::Tiff,
                  4, 2, c.depth, c.dpi, c.expected, 1);
  }
}

TEST(ReadWmf, MetafileContentGoesToThePlayer) {
  // Placeable header (1 inch square), metafile header, end-of-file record.
  QByteArray wmf;
  put32(wmf, 0x9AC6CDD7u);
  put16(wmf, 0);
  put16(wmf, 0), put16(wmf, 0), put16(wmf, 1440), put16(wmf, 1440);
  put16(wmf, 1440), put32(wmf, 0);
  uint16_t sum = 0;
  for (int i = 0; i < 20; i += 2) sum ^= uint16_t(uchar(wmf[i]) | uchar(wmf[i + 1]) << 8);
  put16(wmf, sum);
  put16(wmf, 1), put16(wmf, 9), put16(wmf, 0x300), put32(wmf, 9 + 3), put16(wmf, 0), put32(wmf, 3), put16(wmf, 0);
  put32(wmf, 3), put16(wmf, 0);
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("m.wmf"), wmf);
  CodecImage img;
  ASSERT_NO_THROW(img.LoadFile(path));
  EXPECT_EQ(img.Format(), ImageFormat::Wmf);
  EXPECT_EQ(img.PixelDepth(), 32);
  EXPECT_DOUBLE_EQ(img.HorizontalResolution(), 96);
  EXPECT_GT(img.Width(), 0);
}
