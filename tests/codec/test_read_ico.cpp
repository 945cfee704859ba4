// Icons with DIB and PNG entries, made in code.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"
#include "support/CostlyIcons.h"

#include <QBuffer>

using namespace fixtures;
using codec::ImageFormat;

TEST(ReadIco, LargestDeepestEntryWithAndMask) {
  const QByteArray small32 = iconDib(2, 2, 32, {}, QByteArray(16, char(0x40)), bmpRows({{0}, {0}}));
  const QByteArray big4 = iconDib(4, 4, 4, greys16(), bmpRows({{0x11, 0x11}, {0x11, 0x11}, {0x11, 0x11}, {0x11, 0x11}}),
                                  bmpRows({{0}, {0}, {0}, {0}}));
  // 4 x 4, 24-bit: the chosen one. Its top row (stored last) is white, red,
  // black, red; the mask covers the two left pixels of that row, which are
  // transparent whatever their colour (a white one would invert the screen).
  QByteArray colour;
  for (int y = 0; y < 3; ++y) colour += bmpRows({std::vector<uint8_t>(12, 0x20)});
  colour += bmpRows({{255, 255, 255, 0, 0, 255, 0, 0, 0, 0, 0, 255}});
  const QByteArray big24 = iconDib(4, 4, 24, {}, colour, bmpRows({{0}, {0}, {0}, {0xc0}}));
  QTemporaryDir dir;
  expectPicture(writeFile(dir, QStringLiteral("i.ico"), icoFile({small32, big4, big24})), ImageFormat::Ico, 4, 4, 24, 96,
                {{0, 0, 0, 0}, {1, 0, 0, 0}, {2, 0, 0x000000}, {3, 0, 0xff0000}, {0, 3, 0x202020}});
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
                {{0, 0, 0, 0}, {1, 0, 0x0000ff}});

  // Straight alpha wins over a mask that would hide everything.
  const QByteArray alpha = iconDib(2, 1, 32, {}, bmpRows({{0, 0, 255, 0, 0, 0, 255, 255}}), bmpRows({{0xc0}}));
  expectPicture(writeFile(dir, QStringLiteral("a.ico"), icoFile({alpha})), ImageFormat::Ico, 2, 1, 32, 96,
                {{0, 0, 0, 0}, {1, 0, 0xff0000}});
}

namespace {

QByteArray pngBytes(int w, int h, QRgb fill) {
  QImage src(w, h, QImage::Format_ARGB32);
  src.fill(fill);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  src.save(&buffer, "PNG");
  return png;
}

// The same PNG with its image data's checksum broken.
QByteArray withBadIdatChecksum(QByteArray png) {
  const int idat = png.indexOf("IDAT");
  const uint32_t length = uint32_t(uchar(png[idat - 4])) << 24 | uint32_t(uchar(png[idat - 3])) << 16 |
                          uint32_t(uchar(png[idat - 2])) << 8 | uchar(png[idat - 1]);
  png[idat + 4 + int(length)] = char(png[idat + 4 + int(length)] ^ 0x55);
  return png;
}

}  // namespace

TEST(ReadIco, CursorsAndEntriesThatCannotBeDecoded) {
  const QByteArray green2 = iconDib(2, 2, 8, {0x00ff00}, bmpRows({{0, 0}, {0, 0}}), bmpRows({{0}, {0}}));
  // 3 x 3, blue over a black bottom row (stored first).
  const std::vector<uint8_t> blueRow = {255, 0, 0, 255, 0, 0, 255, 0, 0};
  const QByteArray blue3 = iconDib(3, 3, 24, {}, bmpRows({std::vector<uint8_t>(9, 0), blueRow, blueRow}),
                                   bmpRows({{0}, {0}, {0}}));
  // 4 x 4 with a one-colour palette and an index past it.
  const QByteArray badIndex = iconDib(4, 4, 8, {0xff0000},
                                      bmpRows({{0, 0, 0, 5}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}),
                                      bmpRows({{0}, {0}, {0}, {0}}));
  const QByteArray badPng = withBadIdatChecksum(pngBytes(8, 8, qRgb(255, 0, 0)));
  struct Case {
    const char* name;
    QByteArray file;
    int w, h, depth;
    std::vector<Px> pixels;
  };
  const Case cases[] = {
      {"cursor", icoFile({green2, blue3}, 2), 3, 3, 24, {{0, 0, 0x0000ff}, {2, 2, 0x000000}}},
      {"PNG entry with a broken checksum gives way", icoFile({green2, badPng}), 2, 2, 8, {{1, 1, 0x00ff00}}},
      {"DIB entry with an index past its palette gives way", icoFile({badIndex, green2}), 2, 2, 8, {{0, 0, 0x00ff00}}},
      {"two broken entries before the one shown", icoFile({badPng, green2, badIndex}), 2, 2, 8, {{0, 0, 0x00ff00}}},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPicture(writeFile(dir, QStringLiteral("c.cur"), c.file), ImageFormat::Ico, c.w, c.h, c.depth, 96, c.pixels);
  }

  // Thousands of entries pointing at one broken image give way to the one
  // after them (what they cost is held in bench/bench_bombs).
  expectPicture(writeFile(dir, QStringLiteral("s.ico"), costly::iconOfOneBrokenImageListedMany(3000)),
                ImageFormat::Ico, 2, 2, 8, 96, {{0, 0, 0x00ff00}, {1, 1, 0x00ff00}});

  // Nothing decodable at all is still a refusal.
  codec::CodecImage img;
  try {
    img.LoadFile(writeFile(dir, QStringLiteral("b.ico"), icoFile({badPng, badIndex})));
    ADD_FAILURE() << "loaded without error";
  } catch (const forms::RuntimeError& e) {
    EXPECT_EQ(e.number(), forms::ErrInvalidPicture);
  }
  EXPECT_TRUE(img.IsEmpty());
}

// Writers get the directory's length of an image wrong, shorter than its
// bitmap or past the end of the file; the bitmap's own header is trusted
// where the file holds what it describes.
TEST(ReadIco, EntryLengthFromTheBitmapsOwnHeader) {
  // 1 x 4, one bit: black and white rows from the top (stored bottom first).
  const QByteArray stripes =
      iconDib(1, 4, 1, {0x000000, 0xffffff}, bmpRows({{0x80}, {0x00}, {0x80}, {0x00}}), bmpRows({{0}, {0}, {0}, {0}}));
  auto withListedLength = [&](uint32_t length, qsizetype cut = 0) {
    QByteArray file = icoFile({stripes}, 2);
    file[14] = char(length), file[15] = char(length >> 8), file[16] = char(length >> 16), file[17] = char(length >> 24);
    file.chop(cut);
    return file;
  };
  const std::vector<Px> shown = {{0, 0, 0x000000}, {0, 1, 0xffffff}, {0, 2, 0x000000}, {0, 3, 0xffffff}};
  QTemporaryDir dir;
  for (uint32_t length : {8u, 40u, 1000u}) {
    SCOPED_TRACE(length);
    expectPicture(writeFile(dir, QStringLiteral("l.cur"), withListedLength(length)), ImageFormat::Ico, 1, 4, 1, 96,
                  shown);
  }
  // A bitmap the file does not hold is still refused.
  codec::CodecImage img;
  EXPECT_THROW(img.LoadFile(writeFile(dir, QStringLiteral("t.cur"), withListedLength(8, 20))), forms::RuntimeError);
}
