// Each format and depth the reader takes, from small files made in code:
// size, the file's own depth and resolution, and pixels that show orientation
// and colour handling.

#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/read_picture.h"
#include "forms/RuntimeError.h"

#include <QBuffer>
#include <QImageWriter>
#include <cstdlib>

using namespace fixtures;
using codec::CodecImage;
using codec::ImageFormat;

namespace {

struct Px {
  int x, y;
  uint32_t rgb;
};

// Loads through the file path the program uses, then checks everything the
// image object reports. `tolerance` allows for lossy formats.
void expectPicture(const QString& path, ImageFormat format, int w, int h, int depth, double dpi,
                   const std::vector<Px>& pixels, int tolerance = 0) {
  CodecImage img;
  ASSERT_NO_THROW(img.LoadFile(path)) << path.toStdString();
  EXPECT_EQ(img.Format(), format);
  EXPECT_EQ(img.Width(), w);
  EXPECT_EQ(img.Height(), h);
  EXPECT_EQ(img.PixelDepth(), depth);
  EXPECT_NEAR(img.HorizontalResolution(), dpi, 0.01);
  const QImage pic = img.Picture();
  ASSERT_EQ(pic.size(), QSize(w, h));
  EXPECT_TRUE(pic.format() == QImage::Format_RGB32 || pic.format() == QImage::Format_ARGB32_Premultiplied);
  for (const Px& p : pixels) {
    const QRgb got = pic.pixel(p.x, p.y);
    EXPECT_EQ(qAlpha(got), 255);
    const int dr = std::abs(qRed(got) - int(p.rgb >> 16 & 0xff));
    const int dg = std::abs(qGreen(got) - int(p.rgb >> 8 & 0xff));
    const int db = std::abs(qBlue(got) - int(p.rgb & 0xff));
    EXPECT_LE(std::max({dr, dg, db}), tolerance)
        << "pixel " << p.x << "," << p.y << " is " << std::hex << (got & 0xffffff) << ", expected " << p.rgb;
  }
}

struct BmpCase {
  const char* name;
  Bmp bmp;
  int depth;
  double dpi;
  std::vector<Px> pixels;
};

std::vector<uint32_t> greys16() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 16; ++i) p.push_back(i * 0x111111u);
  return p;
}

std::vector<BmpCase> bmpCases() {
  std::vector<BmpCase> cases;
  {
    Bmp b;
    b.width = 3, b.height = 2, b.bits = 1, b.palette = {0x112233, 0xaabbcc};
    b.pixels = bmpRows({{0xa0}, {0x60}});  // stored bottom row first
    cases.push_back({"1-bit bottom-up", b, 1, 96,
                     {{0, 0, 0x112233}, {1, 0, 0xaabbcc}, {2, 0, 0xaabbcc}, {0, 1, 0xaabbcc}, {1, 1, 0x112233}}});
  }
  {
    Bmp b;
    b.width = 3, b.height = -2, b.bits = 4, b.palette = greys16();
    b.pixels = bmpRows({{0x12, 0x30}, {0xf0, 0x40}});  // top row first
    cases.push_back({"4-bit top-down", b, 4, 96, {{0, 0, 0x111111}, {2, 0, 0x333333}, {0, 1, 0xffffff}, {2, 1, 0x444444}}});
  }
  {
    Bmp b;
    b.width = 2, b.height = 1, b.bits = 8, b.colorsUsed = 3, b.pelsPerMeter = 3780;
    b.palette = {0xff0000, 0x00ff00, 0x0000ff};
    b.pixels = bmpRows({{2, 1}});
    cases.push_back({"8-bit short palette", b, 8, 96.012, {{0, 0, 0x0000ff}, {1, 0, 0x00ff00}}});
  }
  {
    Bmp b;
    b.width = 2, b.height = 1, b.bits = 16;
    b.pixels = bmpRows({{0x00, 0x7c, 0x10, 0x42}});  // 555: red, then 16/31 of each
    cases.push_back({"16-bit 555", b, 16, 96, {{0, 0, 0xff0000}, {1, 0, 0x848484}}});
  }
  {
    Bmp b;
    b.width = 3, b.height = 1, b.bits = 16, b.compression = 3, b.masks = {0xf800, 0x07e0, 0x001f};
    b.pixels = bmpRows({{0x00, 0xf8, 0xe0, 0x07, 0x10, 0x00}});
    cases.push_back({"16-bit bitfields 565", b, 16, 96, {{0, 0, 0xff0000}, {1, 0, 0x00ff00}, {2, 0, 0x000084}}});
  }
  {
    Bmp b;
    b.width = 2, b.height = 2, b.bits = 24, b.pelsPerMeter = 11811;
    b.pixels = bmpRows({{0x01, 0x02, 0x03, 0x04, 0x05, 0x06}, {0x10, 0x20, 0x30, 0x40, 0x50, 0x60}});
    cases.push_back({"24-bit bottom-up", b, 24, 299.9994,
                     {{0, 0, 0x302010}, {1, 0, 0x605040}, {0, 1, 0x030201}, {1, 1, 0x060504}}});
    b.height = -2;
    cases.push_back({"24-bit top-down", b, 24, 299.9994, {{0, 0, 0x030201}, {1, 1, 0x605040}}});
  }
  {
    Bmp b;
    b.bits = 32;
    b.pixels = bmpRows({{0x33, 0x22, 0x11, 0x00}});  // the fourth byte is not alpha
    cases.push_back({"32-bit", b, 32, 96, {{0, 0, 0x112233}}});
    b.compression = 3, b.masks = {0x000000ff, 0x0000ff00, 0x00ff0000};
    cases.push_back({"32-bit bitfields", b, 32, 96, {{0, 0, 0x332211}}});
  }
  {
    Bmp b;
    b.headerSize = 12, b.width = 2, b.bits = 8, b.palette = {0x123456, 0x654321};
    b.pixels = bmpRows({{1, 0}});
    cases.push_back({"core header", b, 8, 96, {{0, 0, 0x654321}, {1, 0, 0x123456}}});
  }
  {
    Bmp b;
    b.headerSize = 108, b.bits = 16, b.compression = 3, b.masks = {0xf800, 0x07e0, 0x001f, 0};
    b.pixels = bmpRows({{0xe0, 0x07}});
    cases.push_back({"V4 header", b, 16, 96, {{0, 0, 0x00ff00}}});
    b.headerSize = 124, b.bits = 32, b.compression = 0, b.masks = {};
    b.pixels = bmpRows({{0x01, 0x02, 0x03, 0xff}});
    cases.push_back({"V5 header", b, 32, 96, {{0, 0, 0x030201}}});
    b.width = 3, b.compression = 3, b.masks = {0xff0000, 0xff00, 0xff, 0xff000000};
    b.pixels = bmpRows({{0, 0, 255, 255, 0, 0, 0, 0, 0, 0, 0, 128}});
    cases.push_back({"V5 alpha onto white", b, 32, 96, {{0, 0, 0xff0000}, {1, 0, 0xffffff}, {2, 0, 0x7f7f7f}}});
    b.pixels = bmpRows({{0, 0, 255, 0, 9, 9, 9, 0, 0, 0, 0, 0}});
    cases.push_back({"V5 alpha mask, all alpha zero", b, 32, 96, {{0, 0, 0xff0000}, {1, 0, 0x090909}, {2, 0, 0}}});
  }
  {
    // Stored row 0 (bottom): a run of two; row 1: an absolute run of three;
    // row 2 (top): a delta over two pixels, then one. Skipped pixels are white.
    Bmp b;
    b.width = 4, b.height = 3, b.bits = 8, b.compression = 1, b.palette = {0xff0000, 0x00ff00, 0x0000ff};
    const uint8_t rle[] = {2, 1, 0, 0, 0, 3, 2, 0, 2, 0, 0, 0, 0, 2, 2, 0, 1, 0, 0, 1};
    b.pixels = QByteArray(reinterpret_cast<const char*>(rle), sizeof rle);
    cases.push_back({"RLE8 escapes", b, 8, 96,
                     {{0, 2, 0x00ff00}, {1, 2, 0x00ff00}, {2, 2, 0xffffff}, {0, 1, 0x0000ff}, {1, 1, 0xff0000},
                      {2, 1, 0x0000ff}, {3, 1, 0xffffff}, {0, 0, 0xffffff}, {1, 0, 0xffffff}, {2, 0, 0xff0000},
                      {3, 0, 0xffffff}}});
  }
  {
    // An odd absolute run (padded to a word), then a run alternating two colours.
    Bmp b;
    b.width = 8, b.height = 1, b.bits = 4, b.compression = 2, b.palette = greys16();
    const uint8_t rle[] = {0, 5, 0x12, 0x34, 0x50, 0, 3, 0xab, 0, 1};
    b.pixels = QByteArray(reinterpret_cast<const char*>(rle), sizeof rle);
    cases.push_back({"RLE4 absolute and run", b, 4, 96,
                     {{0, 0, 0x111111}, {4, 0, 0x555555}, {5, 0, 0xaaaaaa}, {6, 0, 0xbbbbbb}, {7, 0, 0xaaaaaa}}});
  }
  return cases;
}

}  // namespace

TEST(ReadBmp, DepthsCompressionsAndOrientation) {
  QTemporaryDir dir;
  for (const BmpCase& c : bmpCases()) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = c.bmp.bytes();
    const int h = std::abs(c.bmp.height);
    expectPicture(writeFile(dir, QStringLiteral("p.bmp"), bytes), ImageFormat::Bmp, c.bmp.width, h, c.depth, c.dpi,
                  c.pixels);
    // Deep bitmaps stream from their file at load; the in-memory decoder must agree.
    CodecImage fromFile;
    fromFile.LoadFile(dir.filePath(QStringLiteral("p.bmp")));
    codec::PictureInfo info;
    const QImage inMemory = codec::readPicture(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), &info);
    EXPECT_EQ(inMemory, fromFile.Picture());
    EXPECT_EQ(info.bitsPerPixel, c.depth);
  }
}

TEST(ReadBmp, ContentDecidesNotTheName) {
  // A bitmap file named .dib, and a DIB without file header under any name.
  QTemporaryDir dir;
  Bmp b;
  b.width = 2, b.height = 2, b.bits = 24;
  b.pixels = bmpRows({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
  expectPicture(writeFile(dir, QStringLiteral("a.dib"), b.bytes()), ImageFormat::Bmp, 2, 2, 24, 96,
                {{0, 0, 0x090807}, {1, 1, 0x060504}});
  b.fileHeader = false;
  expectPicture(writeFile(dir, QStringLiteral("b.dib"), b.bytes()), ImageFormat::Bmp, 2, 2, 24, 96,
                {{0, 0, 0x090807}, {1, 1, 0x060504}});
  Bmp p;  // header-less with a palette: pixels follow it directly
  p.fileHeader = false, p.width = 2, p.bits = 8, p.colorsUsed = 2, p.palette = {0x010203, 0x040506};
  p.pixels = bmpRows({{1, 0}});
  expectPicture(writeFile(dir, QStringLiteral("c.bmp"), p.bytes()), ImageFormat::Bmp, 2, 1, 8, 96,
                {{0, 0, 0x040506}, {1, 0, 0x010203}});
}

TEST(ReadBmp, TallerThanAScreenCoordinateStillDecodes) {
  QTemporaryDir dir;
  Bmp b;
  b.width = 1, b.height = 40000, b.bits = 24;
  b.pixels = QByteArray(40000 * 4, '\0');
  b.pixels[0] = char(0xff);  // bottom row blue
  expectPicture(writeFile(dir, QStringLiteral("tall.bmp"), b.bytes()), ImageFormat::Bmp, 1, 40000, 24, 96,
                {{0, 39999, 0x0000ff}, {0, 0, 0x000000}});
}

namespace {

// Quadrants red, green / blue, white, so that orientation shows.
void quadrants(int x, int y, uint8_t* px) {
  const bool right = x >= 8, bottom = y >= 8;
  const uint32_t c = bottom ? (right ? 0xffffff : 0x0000ff) : (right ? 0x00ff00 : 0xff0000);
  px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c);
}

const std::vector<Px> kQuadrants = {{3, 3, 0xff0000}, {12, 3, 0x00ff00}, {3, 12, 0x0000ff}, {12, 12, 0xffffff}};

QByteArray exifWithResolution(uint32_t numerator, uint16_t unit) {
  QByteArray e("Exif\0\0", 6);
  e.append("II");
  put16(e, 42);
  put32(e, 8);
  put16(e, 2);  // entries
  put16(e, 0x011A), put16(e, 5), put32(e, 1), put32(e, 38);
  put16(e, 0x0128), put16(e, 3), put32(e, 1), put32(e, unit);
  put32(e, 0);  // no next directory
  put32(e, numerator), put32(e, 1);
  return e;
}

}  // namespace

TEST(ReadJpeg, ColourGreyCmykAndResolution) {
  struct Case {
    const char* name;
    JpegOptions options;
    std::function<void(int, int, uint8_t*)> pixel;
    int depth;
    double dpi;
    std::vector<Px> pixels;
  };
  JpegOptions progressive;
  progressive.progressive = true, progressive.densityUnit = 2, progressive.density = 100;
  JpegOptions dpi300;
  dpi300.densityUnit = 1, dpi300.density = 300;
  JpegOptions grey;
  grey.space = JCS_GRAYSCALE, grey.components = 1;
  JpegOptions cmyk;
  cmyk.space = JCS_CMYK, cmyk.components = 4;
  JpegOptions plainCmyk = cmyk;
  plainCmyk.adobeMarker = false;
  JpegOptions exif;
  exif.app1 = exifWithResolution(72, 2);
  const Case cases[] = {
      {"baseline, JFIF dpi", dpi300, quadrants, 24, 300, kQuadrants},
      {"progressive, dots per cm", progressive, quadrants, 24, 254, kQuadrants},
      {"greyscale", grey, [](int, int y, uint8_t* p) { p[0] = y < 8 ? 0x80 : 0x20; }, 8, 96,
       {{3, 3, 0x808080}, {3, 12, 0x202020}}},
      // Adobe stores inverted inks: 255, 0, 0, 255 is no cyan, full magenta and yellow, no black.
      {"CMYK, Adobe inverted", cmyk, [](int, int, uint8_t* p) { p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255; }, 32, 96,
       {{3, 3, 0xff0000}}},
      {"CMYK, plain inks", plainCmyk, [](int, int, uint8_t* p) { p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 0; }, 32, 96,
       {{3, 3, 0xffff00}}},
      {"Exif resolution without JFIF density", exif, quadrants, 24, 72, kQuadrants},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = encodeJpeg(16, 16, c.options, c.pixel);
    expectPicture(writeFile(dir, QStringLiteral("p.jpg"), bytes), ImageFormat::Jpeg, 16, 16, c.depth, c.dpi, c.pixels,
                  6);
  }
}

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
                {{0, 0, 0xff0000}, {1, 0, 0x7f7f7f}, {2, 1, 0xffffff}}, 1);
}

// A palette PNG gets its transparency from a tRNS chunk, not from its colour
// type: the transparent entry must still land on white.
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
                {{0, 0, 0xffffff}, {1, 0, 0x0000ff}}, 0);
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
      {"alpha onto white", rgba, {255, 0, 0, 255, 0, 0, 0, 0, 0, 0, 0, 128, 9, 9, 9, 255,
                                  0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0, 255},
       32, 96, {{0, 0, 0xff0000}, {1, 0, 0xffffff}, {2, 0, 0x7f7f7f}, {3, 0, 0x090909}}},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPicture(writeFile(dir, QStringLiteral("p.tif"), encodeTiff(4, 2, c.options, c.pixels)), ImageFormat::Tiff,
                  4, 2, c.depth, c.dpi, c.expected, 1);
  }
}

TEST(ReadGif, FirstFrameOnlyTransparencyOntoWhite) {
  GifFrame first;
  first.left = 1, first.top = 1, first.width = 2, first.height = 2, first.transparent = 3;
  first.indices = {0, 3, 1, 2};
  GifFrame second;  // would paint everything red
  second.width = 4, second.height = 3, second.indices.assign(12, 0);
  const QByteArray bytes = encodeGif(4, 3, {0xff0000, 0x00ff00, 0x0000ff, 0x000000}, {first, second});
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("a.gif"), bytes), ImageFormat::Gif, 4, 3, 8, 96,
                {{1, 1, 0xff0000}, {2, 1, 0xffffff}, {1, 2, 0x00ff00}, {2, 2, 0x0000ff}, {0, 0, 0xffffff},
                 {3, 2, 0xffffff}});
}

TEST(ReadGif, InterlacedRowsWithLocalColourMap) {
  GifFrame f;
  f.width = 1, f.height = 10, f.interlace = true, f.colours = greys16();
  for (uint8_t y = 0; y < 10; ++y) f.indices.push_back(y);
  QTemporaryDir dir;
  std::vector<Px> expected;
  for (int y = 0; y < 10; ++y) expected.push_back({0, y, uint32_t(y) * 0x111111u});
  expectPicture(writeFile(dir, QStringLiteral("i.gif"), encodeGif(1, 10, {}, {f})), ImageFormat::Gif, 1, 10, 8, 96,
                expected);
}

namespace {

// An icon image: DIB header with doubled height, colour rows, then mask rows.
QByteArray iconDib(int w, int h, uint16_t bits, const std::vector<uint32_t>& palette, const QByteArray& colourRows,
                   const QByteArray& maskRows) {
  Bmp b;
  b.fileHeader = false, b.width = w, b.height = 2 * h, b.bits = bits, b.palette = palette;
  b.pixels = colourRows + maskRows;
  return b.bytes();
}

QByteArray icoFile(const std::vector<QByteArray>& images) {
  QByteArray out;
  put16(out, 0), put16(out, 1), put16(out, uint32_t(images.size()));
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (const QByteArray& img : images) {
    // Directory sizes and depths left at zero, as some writers do.
    put32(out, 0), put16(out, 1), put16(out, 0), put32(out, uint32_t(img.size())), put32(out, offset);
    offset += uint32_t(img.size());
  }
  for (const QByteArray& img : images) out += img;
  return out;
}

}  // namespace

TEST(ReadIco, LargestDeepestEntryWithAndMaskOntoWhite) {
  const QByteArray small32 = iconDib(2, 2, 32, {}, QByteArray(16, char(0x40)), bmpRows({{0}, {0}}));
  const QByteArray big4 = iconDib(4, 4, 4, greys16(), bmpRows({{0x11, 0x11}, {0x11, 0x11}, {0x11, 0x11}, {0x11, 0x11}}),
                                  bmpRows({{0}, {0}, {0}, {0}}));
  // 4 x 4, 24-bit: the chosen one. Its top row (stored last) is
  // black, red, black, red; the mask covers the two left pixels of that row.
  QByteArray colour;
  for (int y = 0; y < 3; ++y) colour += bmpRows({std::vector<uint8_t>(12, 0x20)});
  colour += bmpRows({{0, 0, 0, 0, 0, 255, 0, 0, 0, 0, 0, 255}});
  const QByteArray big24 = iconDib(4, 4, 24, {}, colour, bmpRows({{0}, {0}, {0}, {0xc0}}));
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("i.ico"), icoFile({small32, big4, big24})), ImageFormat::Ico, 4, 4, 24, 96,
                {{0, 0, 0xffffff}, {1, 0, 0x00ffff}, {2, 0, 0x000000}, {3, 0, 0xff0000}, {0, 3, 0x202020}});
}

TEST(ReadIco, PngEntryAndAlphaEntry) {
  QImage src(8, 8, QImage::Format_ARGB32);
  src.fill(qRgba(0, 0, 255, 255));
  src.setPixel(0, 0, qRgba(0, 0, 0, 0));
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  ASSERT_TRUE(src.save(&buffer, "PNG"));
  const QByteArray small8 = iconDib(2, 2, 8, {0x00ff00}, bmpRows({{0, 0}, {0, 0}}), bmpRows({{0}, {0}}));
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("p.ico"), icoFile({small8, png})), ImageFormat::Ico, 8, 8, 32, 96,
                {{0, 0, 0xffffff}, {1, 0, 0x0000ff}});

  // Straight alpha wins over a mask that would hide everything.
  const QByteArray alpha = iconDib(2, 1, 32, {}, bmpRows({{0, 0, 255, 0, 0, 0, 255, 255}}), bmpRows({{0xc0}}));
  expectPicture(writeFile(dir, QStringLiteral("a.ico"), icoFile({alpha})), ImageFormat::Ico, 2, 1, 32, 96,
                {{0, 0, 0xffffff}, {1, 0, 0xff0000}});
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
  if (!codec::wmfSupported()) {
    try {
      img.LoadFile(path);
      FAIL() << "metafile accepted without a player";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), forms::ErrInvalidPicture);
    }
    return;
  }
  ASSERT_NO_THROW(img.LoadFile(path));
  EXPECT_EQ(img.Format(), ImageFormat::Wmf);
  EXPECT_EQ(img.PixelDepth(), 32);
  EXPECT_DOUBLE_EQ(img.HorizontalResolution(), 96);
  EXPECT_GT(img.Width(), 0);
}
