// Bitmaps of every depth, compression and header the reader takes, from
// small files made in code.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/readers/Readers.h"

#include <cstdlib>

using namespace fixtures;
using codec::CodecImage;
using codec::ImageFormat;

namespace {

struct BmpCase {
  const char* name;
  Bmp bmp;
  int depth;
  double dpi;
  std::vector<Px> pixels;
};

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
    cases.push_back({"V5 alpha kept", b, 32, 96, {{0, 0, 0xff0000}, {1, 0, 0, 0}, {2, 0, 0, 128}}});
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
  {
    // Four pixels a byte, the first in the top bits.
    Bmp b;
    b.width = 5, b.bits = 2, b.palette = {0x000000, 0xff0000, 0x00ff00, 0x0000ff};
    b.pixels = bmpRows({{0x1b, 0x80}});
    cases.push_back({"2-bit", b, 2, 96,
                     {{0, 0, 0x000000}, {1, 0, 0xff0000}, {2, 0, 0x00ff00}, {3, 0, 0x0000ff}, {4, 0, 0x00ff00}}});
  }
  {
    // Deep bitmaps may carry a colour table for displays with few colours;
    // its count can be anything, up to the 2^24 colours a 24-bit picture has.
    Bmp b;
    b.width = 2, b.bits = 24, b.colorsUsed = 3, b.palette = {0x010101, 0x020202, 0x030303};
    b.pixels = bmpRows({{0x10, 0x20, 0x30, 0x40, 0x50, 0x60}});
    cases.push_back({"24-bit with a colour table", b, 24, 96, {{0, 0, 0x302010}, {1, 0, 0x605040}}});
    b.fileHeader = false;  // no pixel offset: the count says where the pixels start
    cases.push_back({"24-bit DIB with a colour table", b, 24, 96, {{0, 0, 0x302010}, {1, 0, 0x605040}}});
    b.fileHeader = true, b.colorsUsed = 1u << 24, b.palette = {};
    cases.push_back({"24-bit counting 2^24 colours, no table", b, 24, 96, {{0, 0, 0x302010}, {1, 0, 0x605040}}});
    b.bits = 32, b.pixels = bmpRows({{0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0}});
    cases.push_back({"32-bit counting 2^24 colours, no table", b, 32, 96, {{0, 0, 0x302010}, {1, 0, 0x605040}}});
  }
  {
    // A table longer than the depth can index: a 1-bit picture with four entries.
    Bmp b;
    b.width = 2, b.bits = 1, b.colorsUsed = 4, b.palette = {0x111111, 0x222222, 0x333333, 0x444444};
    b.pixels = bmpRows({{0x40}});
    cases.push_back({"1-bit, four palette entries", b, 1, 96, {{0, 0, 0x111111}, {1, 0, 0x222222}}});
    b.fileHeader = false;
    cases.push_back({"1-bit DIB, four palette entries", b, 1, 96, {{0, 0, 0x111111}, {1, 0, 0x222222}}});
    b.bits = 8, b.colorsUsed = 300, b.palette.resize(300, 0x555555), b.pixels = bmpRows({{3, 1}});
    cases.push_back({"8-bit DIB, 300 palette entries", b, 8, 96, {{0, 0, 0x444444}, {1, 0, 0x222222}}});
  }
  {
    // OS/2's 24-bit runs: a count and one blue-green-red triple; absolute
    // runs of triples padded to a 16-bit boundary. Stored row 0 (bottom): a
    // run of two, an absolute run of three (nine bytes, one pad), end of
    // line; row 1: a delta over three pixels, one pixel, end of bitmap.
    Bmp b;
    b.headerSize = 64, b.width = 5, b.height = 2, b.bits = 24, b.compression = 4;
    const uint8_t rle[] = {2, 0x00, 0x00, 0xff, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0,
                           0, 0, 0, 2, 3, 0, 1, 0xff, 0x00, 0x00, 0, 1};
    b.pixels = QByteArray(reinterpret_cast<const char*>(rle), sizeof rle);
    const std::vector<Px> pixels = {{0, 1, 0xff0000}, {1, 1, 0xff0000}, {2, 1, 0x030201}, {3, 1, 0x060504},
                                    {4, 1, 0x090807}, {0, 0, 0xffffff}, {2, 0, 0xffffff}, {3, 0, 0x0000ff},
                                    {4, 0, 0xffffff}};
    cases.push_back({"OS/2 RLE24", b, 24, 96, pixels});
    b.headerSize = 20;  // stops after the compression
    cases.push_back({"OS/2 RLE24, 20-byte header", b, 24, 96, pixels});
  }
  {
    Bmp b;  // an OS/2 header stopping after the resolution: no colour count, so a full palette
    b.headerSize = 32, b.width = 2, b.bits = 1, b.pelsPerMeter = 3780, b.palette = {0x0000ff, 0xffff00};
    b.pixels = bmpRows({{0x40}});
    cases.push_back({"OS/2 32-byte header", b, 1, 96.012, {{0, 0, 0x0000ff}, {1, 0, 0xffff00}}});
    b.fileHeader = false, b.headerSize = 40, b.bits = 2, b.colorsUsed = 2;
    b.pixels = bmpRows({{0x10}});
    cases.push_back({"2-bit DIB", b, 2, 96.012, {{0, 0, 0x0000ff}, {1, 0, 0xffff00}}});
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
  // Header-less too: every header the bitmap reader takes, at every depth.
  Bmp core;  // 2-bit with the 12-byte header
  core.fileHeader = false, core.headerSize = 12, core.width = 3, core.bits = 2;
  core.palette = {0x000000, 0x111111, 0x222222, 0x333333}, core.pixels = bmpRows({{0x6c}});
  expectPicture(writeFile(dir, QStringLiteral("d.dib"), core.bytes()), ImageFormat::Bmp, 3, 1, 2, 96,
                {{0, 0, 0x111111}, {1, 0, 0x222222}, {2, 0, 0x333333}});
  Bmp os2;  // an OS/2 header stopping after the compression
  os2.fileHeader = false, os2.headerSize = 20, os2.width = 2, os2.bits = 24;
  os2.pixels = bmpRows({{1, 2, 3, 4, 5, 6}});
  expectPicture(writeFile(dir, QStringLiteral("e.dib"), os2.bytes()), ImageFormat::Bmp, 2, 1, 24, 96,
                {{0, 0, 0x030201}, {1, 0, 0x060504}});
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
