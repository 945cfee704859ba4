// The metafile player, fed small metafiles built in code and checked by pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <functional>
#include <string>

#include "codec/wmf/Wmf.h"
#include "forms/RuntimeError.h"
#include "wmf/MetafileWriter.h"

using codec::wmf::looksLikeWmf;
using codec::wmf::renderWmf;
using wmftest::dib;
using wmftest::MetafileWriter;
using wmftest::Params;

namespace {

const QRgb kWhite = qRgb(255, 255, 255);
const QRgb kBlack = qRgb(0, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);
const QRgb kGreen = qRgb(0, 255, 0);
const QRgb kBlue = qRgb(0, 0, 255);

QImage render(const QByteArray& bytes) {
  return renderWmf(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
}

QRgb px(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

std::string hex(QRgb c) { return QString::number(c & 0xFFFFFF, 16).rightJustified(6, '0').toStdString(); }

#define EXPECT_PIXEL(image, x, y, color) \
  EXPECT_EQ(hex(px(image, x, y)), hex(color)) << "at (" << (x) << ", " << (y) << ")"

int darkPixels(const QImage& image, QRect area) {
  int count = 0;
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++count;
  return count;
}

// A SRCCOPY StretchDIBits of `packedDib` onto the logical rectangle.
MetafileWriter& stretchDib(MetafileWriter& w, QRect dest, QRect src, const QByteArray& packedDib,
                           uint32_t rop = 0x00CC0020) {
  return w.record(0x0F43, Params()
                              .d(rop)
                              .w(0)
                              .w(src.height())
                              .w(src.width())
                              .w(src.y())
                              .w(src.x())
                              .w(dest.height())
                              .w(dest.width())
                              .w(dest.y())
                              .w(dest.x())
                              .raw(packedDib));
}

}  // namespace

TEST(WmfRecognition, PlaceableKeyOrPlainHeader) {
  const QByteArray plain = MetafileWriter().plain();
  const QByteArray placeable = MetafileWriter().placeable(QRect(0, 0, 10, 10), 96);
  QByteArray version2 = plain;
  version2[4] = 0x00;
  version2[5] = 0x02;  // version 0x0200 does not exist
  QByteArray bmp = plain;
  bmp[0] = 'B';
  bmp[1] = 'M';

  auto looks = [](const QByteArray& b, qsizetype n) {
    return looksLikeWmf(reinterpret_cast<const uchar*>(b.constData()), size_t(n));
  };
  EXPECT_TRUE(looks(plain, plain.size()));
  EXPECT_TRUE(looks(placeable, placeable.size()));
  EXPECT_TRUE(looks(placeable, 4));  // the key alone is enough to claim it
  EXPECT_FALSE(looks(plain, 17));    // too short for a header
  EXPECT_FALSE(looks(version2, version2.size()));
  EXPECT_FALSE(looks(bmp, bmp.size()));
  EXPECT_FALSE(looksLikeWmf(nullptr, 0));
}

TEST(WmfRender, RectangleCoversItsBoxLessTheRightAndBottomEdges) {
  MetafileWriter w;
  w.objects(2).windowExt(40, 30).pen(0, 1, kRed).brush(0, kBlue).select(0).select(1).rectangle(5, 5, 25, 20);
  const QImage image = render(w.framed());
  ASSERT_EQ(image.size(), QSize(40, 30));
  EXPECT_EQ(image.format(), QImage::Format_RGB32);
  EXPECT_PIXEL(image, 5, 5, kRed);    // outline, top-left corner
  EXPECT_PIXEL(image, 24, 12, kRed);  // the right edge is one pixel inside right
  EXPECT_PIXEL(image, 12, 19, kRed);
  EXPECT_PIXEL(image, 25, 12, kWhite);
  EXPECT_PIXEL(image, 12, 20, kWhite);
  EXPECT_PIXEL(image, 15, 12, kBlue);  // filled inside
  EXPECT_PIXEL(image, 2, 2, kWhite);
}

TEST(WmfRender, EllipseIsFilled) {
  MetafileWriter w;
  w.objects(2).windowExt(40, 40).nullPen().brush(0, kGreen).select(0).select(1).ellipse(0, 0, 40, 40);
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 20, 20, kGreen);
  EXPECT_PIXEL(image, 5, 20, kGreen);
  EXPECT_PIXEL(image, 1, 1, kWhite);  // outside the curve
  EXPECT_PIXEL(image, 38, 38, kWhite);
}

TEST(WmfRender, PolygonFillFollowsPolyFillMode) {
  // A pentagram: its centre is inside under winding and a hole under alternate.
  struct Case {
    int mode;
    QRgb centre;
  };
  for (const Case c : {Case{1, kWhite}, Case{2, kRed}}) {
    MetafileWriter w;
    w.objects(2).windowExt(100, 100).nullPen().brush(0, kRed).select(0).select(1).polyFill(c.mode);
    w.polygon({{50, 0}, {79, 90}, {2, 35}, {98, 35}, {21, 90}});
    const QImage image = render(w.framed());
    SCOPED_TRACE(c.mode);
    EXPECT_PIXEL(image, 50, 50, c.centre);
    EXPECT_PIXEL(image, 50, 15, kRed);  // a point of the star
    EXPECT_PIXEL(image, 90, 80, kWhite);
  }
}

TEST(WmfRender, LineToReadsYBeforeX) {
  MetafileWriter w;
  w.windowExt(20, 20).moveTo(2, 5).lineTo(17, 5);
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 2, 5, kBlack);
  EXPECT_PIXEL(image, 10, 5, kBlack);
  EXPECT_PIXEL(image, 5, 10, kWhite);  // where a swapped x and y would draw
  EXPECT_PIXEL(image, 17, 5, kWhite);  // the end point itself is left out
}

TEST(WmfRender, ObjectSlotsAreReusedLowestFirstAndPalettesTakeOne) {
  // Slots: 0 pen, 1 palette, 2 red, 3 blue, 4 black. Freeing 2 then 4 and
  // creating green and white must put green in 2, the lowest free slot.
  MetafileWriter w;
  w.objects(5).windowExt(40, 10).nullPen().select(0);
  w.palette(4).brush(0, kRed).brush(0, kBlue).brush(0, kBlack);
  w.deleteObject(2).deleteObject(4);
  w.brush(0, kGreen).brush(0, kWhite);
  w.select(2).rectangle(0, 0, 11, 11);
  w.select(3).rectangle(10, 0, 21, 11);
  w.select(4).rectangle(20, 0, 31, 11);
  w.record(0x0234, {1});  // selecting the palette changes no brush
  w.rectangle(30, 0, 41, 11);
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 5, 5, kGreen);
  EXPECT_PIXEL(image, 15, 5, kBlue);
  EXPECT_PIXEL(image, 25, 5, kWhite);
  EXPECT_PIXEL(image, 35, 5, kWhite);
}

TEST(WmfRender, RestoreDcGoesBackRelativeOrAbsolute) {
  struct Case {
    int which;
    QRgb expected;
  };
  // Level 1 holds red, level 2 blue; green is current when restoring.
  for (const Case c : {Case{-1, kBlue}, Case{-2, kRed}, Case{1, kRed}, Case{2, kBlue}, Case{-3, kGreen},
                       Case{0, kGreen}, Case{3, kGreen}}) {
    MetafileWriter w;
    w.objects(4).windowExt(10, 10).nullPen().brush(0, kRed).brush(0, kBlue).brush(0, kGreen).select(0);
    w.select(1).saveDc().select(2).saveDc().select(3).restoreDc(c.which).rectangle(0, 0, 10, 10);
    SCOPED_TRACE(c.which);
    EXPECT_PIXEL(render(w.framed()), 4, 4, c.expected);
  }
}

TEST(WmfRender, RestoreDcDropsClipAndWindowSetSinceSave) {
  MetafileWriter w;
  w.objects(2).windowExt(40, 40).nullPen().brush(0, kRed).select(0).select(1);
  w.saveDc().intersectClip(0, 0, 10, 10).windowExt(400, 400).restoreDc(-1);
  w.rectangle(0, 0, 40, 40);
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 30, 30, kRed);
}

TEST(WmfRender, ClipRectanglesIntersectAndExclude) {
  MetafileWriter w;
  w.objects(2).windowExt(40, 40).nullPen().brush(0, kRed).select(0).select(1);
  w.intersectClip(0, 0, 30, 30).excludeClip(10, 10, 20, 20).rectangle(0, 0, 40, 40);
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 5, 5, kRed);
  EXPECT_PIXEL(image, 15, 15, kWhite);  // excluded
  EXPECT_PIXEL(image, 35, 35, kWhite);  // outside the intersection
}

TEST(WmfRender, StretchDibPlacesBitmapRowsRightSideUp) {
  // Picture (top row first): blue, white / red, green.
  const QList<QRgb> none;
  const QByteArray bottomUp = QByteArray::fromHex("0000ff00ff000000" "ff0000ffffff0000");
  const QByteArray topDown = QByteArray::fromHex("ff0000ffffff0000" "0000ff00ff000000");
  // The same picture in 8 and 1 bits a pixel (palette) and 32 bits a pixel.
  const QList<QRgb> four = {kBlue, kWhite, kRed, kGreen};
  const QByteArray indexed = QByteArray::fromHex("02030000" "00010000");
  const QByteArray wide = QByteArray::fromHex("0000ff0000ff0000" "ff000000ffffff00");
  struct Case {
    const char* name;
    QByteArray packed;
  };
  const Case cases[] = {
      {"24-bit bottom-up", dib(2, 2, 24, none, bottomUp)},
      {"24-bit top-down", dib(2, -2, 24, none, topDown)},
      {"8-bit", dib(2, 2, 8, four, indexed)},
      {"4-bit", dib(2, 2, 4, four, QByteArray::fromHex("23000000" "01000000"))},
      {"32-bit", dib(2, 2, 32, none, wide)},
      {"8-bit run-length", dib(2, 2, 8, four, QByteArray::fromHex("01020103" "0000" "01000101" "0001"), 1)},
      {"4-bit run-length", dib(2, 2, 4, four, QByteArray::fromHex("0223" "0000" "0201" "0001"), 2)},
      {"16-bit 5-5-5", dib(2, 2, 16, none, QByteArray::fromHex("007ce003" "1f00ff7f"))},
      // Masks for red, green and blue first, then pixels stored R, G, B, X.
      {"32-bit bit fields", dib(2, 2, 32, none, QByteArray::fromHex("ff00000000ff00000000ff00" "ff00000000ff0000" "0000ff00ffffff00"), 3)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w;
    w.windowExt(40, 40);
    stretchDib(w, QRect(10, 10, 20, 20), QRect(0, 0, 2, 2), c.packed);
    const QImage image = render(w.framed());
    EXPECT_PIXEL(image, 14, 14, kBlue);
    EXPECT_PIXEL(image, 25, 14, kWhite);
    EXPECT_PIXEL(image, 14, 25, kRed);
    EXPECT_PIXEL(image, 25, 25, kGreen);
    EXPECT_PIXEL(image, 5, 5, kWhite);  // outside the destination
    EXPECT_PIXEL(image, 35, 35, kWhite);
  }
}

TEST(WmfRender, StretchDibSourceRectangleCountsFromTheBitmapOrigin) {
  // Bottom-up bitmaps have their origin at the lower left, top-down ones at
  // the upper left. Picture (top row first): blue, white / red, green.
  const QByteArray bottomUp = dib(2, 2, 24, {}, QByteArray::fromHex("0000ff00ff000000" "ff0000ffffff0000"));
  const QByteArray topDown = dib(2, -2, 24, {}, QByteArray::fromHex("ff0000ffffff0000" "0000ff00ff000000"));
  struct Case {
    const char* name;
    const QByteArray& packed;
    QPoint source;
    QRgb expected;
  };
  for (const Case& c : {Case{"bottom-up (0, 0)", bottomUp, {0, 0}, kRed}, Case{"bottom-up (1, 1)", bottomUp, {1, 1}, kWhite},
                        Case{"top-down (0, 0)", topDown, {0, 0}, kBlue}, Case{"top-down (1, 1)", topDown, {1, 1}, kGreen}}) {
    MetafileWriter w;
    w.windowExt(10, 10);
    stretchDib(w, QRect(0, 0, 10, 10), QRect(c.source, QSize(1, 1)), c.packed);
    SCOPED_TRACE(c.name);
    EXPECT_PIXEL(render(w.framed()), 5, 5, c.expected);
  }
}

TEST(WmfRender, MonochromeDibUsesItsColourTable) {
  MetafileWriter w;
  w.windowExt(8, 1);
  stretchDib(w, QRect(0, 0, 8, 1), QRect(0, 0, 8, 1), dib(8, 1, 1, {kRed, kBlue}, QByteArray::fromHex("a5000000")));
  const QImage image = render(w.framed());
  const QRgb expected[8] = {kBlue, kRed, kBlue, kRed, kRed, kBlue, kRed, kBlue};
  for (int x = 0; x < 8; ++x) EXPECT_PIXEL(image, x, 0, expected[x]);
}

TEST(WmfRender, DibBitBltWithoutBitmapCopiesWithinThePicture) {
  MetafileWriter w;
  w.objects(2).windowExt(40, 40).nullPen().brush(0, kRed).select(0).select(1).rectangle(0, 0, 11, 11);
  // SRCCOPY, source (0, 0), reserved, 10 x 10 to (20, 20).
  w.record(0x0940, Params().d(0x00CC0020).w(0).w(0).w(0).w(10).w(10).w(20).w(20));
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 25, 25, kRed);
  EXPECT_PIXEL(image, 31, 31, kWhite);
}

TEST(WmfRender, RasterOperationsCombineWithThePicture) {
  struct Case {
    int rop2;
    QRgb brush;
    QRgb expected;
  };
  // Drawn over a white picture.
  for (const Case c : {Case{13, kRed, kRed}, Case{7, kWhite, kBlack}, Case{6, kRed, kBlack},
                       Case{11, kRed, kWhite}, Case{9, kRed, kRed}, Case{15, kRed, kWhite},
                       Case{1, kRed, kBlack}, Case{4, kRed, qRgb(0, 255, 255)}}) {
    MetafileWriter w;
    w.objects(2).windowExt(10, 10).nullPen().brush(0, c.brush).select(0).select(1).rop2(c.rop2);
    w.rectangle(0, 0, 10, 10);
    const QImage image = render(w.framed());
    SCOPED_TRACE(c.rop2);
    EXPECT_PIXEL(image, 4, 4, c.expected);
    EXPECT_EQ(qAlpha(image.pixel(4, 4)), 255);  // opaque whatever the operation did
  }
}

TEST(WmfRender, PatBltOperations) {
  struct Case {
    uint32_t rop;
    QRgb expected;
  };
  for (const Case c : {Case{0x00F00021, kBlue}, Case{0x00000042, kBlack}, Case{0x00550009, kBlack},
                       Case{0x005A0049, qRgb(255, 255, 0)}, Case{0x00AA0029, kWhite}}) {
    MetafileWriter w;
    w.objects(1).windowExt(10, 10).brush(0, kBlue).select(0);
    w.record(0x061D, Params().d(c.rop).w(10).w(10).w(0).w(0));
    SCOPED_TRACE(c.rop);
    EXPECT_PIXEL(render(w.framed()), 5, 5, c.expected);
  }
}

TEST(WmfRender, HatchedBrushShowsHatchAndOpaqueBackground) {
  const QRgb yellow = qRgb(255, 255, 0);
  MetafileWriter w;
  w.objects(2).windowExt(32, 32).nullPen().brush(2, kBlue, 4).select(0).select(1);
  w.bkMode(2).bkColor(yellow).rectangle(0, 0, 33, 33);
  const QImage image = render(w.framed());
  int blue = 0, background = 0, other = 0;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x) {
      const QRgb c = px(image, x, y);
      c == kBlue ? ++blue : c == yellow ? ++background : ++other;
    }
  EXPECT_GT(blue, 32);
  EXPECT_GT(background, 32 * 16);
  EXPECT_EQ(other, 0);
}

TEST(WmfRender, PieRunsCounterclockwiseFromStartToEnd) {
  MetafileWriter w;
  w.objects(2).windowExt(40, 40).nullPen().brush(0, kRed).select(0).select(1);
  // From the radial through the right edge to the one through the top: the
  // upper right quarter.
  w.record(0x081A, {0, 20, 20, 40, 40, 40, 0, 0});
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 28, 12, kRed);
  EXPECT_PIXEL(image, 12, 12, kWhite);
  EXPECT_PIXEL(image, 28, 28, kWhite);
  EXPECT_PIXEL(image, 12, 28, kWhite);
}

TEST(WmfRender, TextOutDrawsDarkGlyphsAtTheReferencePoint) {
  MetafileWriter w;
  w.objects(1).windowExt(200, 60).font(-24, "Arial").select(0).bkMode(1).textColor(kBlack);
  w.record(0x0521, Params().w(4).raw("Hell").w(10).w(20));  // length, text, y, x
  const QImage image = render(w.framed());
  EXPECT_GT(darkPixels(image, QRect(20, 10, 60, 26)), 40);
  EXPECT_EQ(darkPixels(image, QRect(0, 0, 200, 9)), 0);
  EXPECT_EQ(darkPixels(image, QRect(100, 0, 100, 60)), 0);
  EXPECT_EQ(darkPixels(image, QRect(0, 40, 200, 20)), 0);
}

TEST(WmfRender, ExtTextOutFillsItsOpaqueRectangleAndClipsToIt) {
  const QRgb yellow = qRgb(255, 255, 0);
  MetafileWriter w;
  w.objects(1).windowExt(200, 60).font(-40, "Times New Roman").select(0).bkMode(1).bkColor(yellow);
  // At (10, 10), 3 characters, opaque and clipped to (0, 0)-(40, 30), with
  // a spacing array.
  w.record(0x0A32, Params().w(10).w(10).w(3).w(0x0006).w(0).w(0).w(40).w(30).raw("WWW").raw(QByteArray(1, 0))
                       .w(30).w(30).w(30));
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 1, 1, yellow);
  EXPECT_PIXEL(image, 39, 29, yellow);
  EXPECT_PIXEL(image, 40, 29, kWhite);
  EXPECT_GT(darkPixels(image, QRect(10, 10, 30, 20)), 20);
  EXPECT_EQ(darkPixels(image, QRect(40, 0, 160, 60)), 0);  // clipped away
}

TEST(WmfRender, WindowOriginAndExtentMapOntoThePicture) {
  struct Case {
    const char* name;
    QPoint org, ext;
  };
  // 1440 units an inch, a 1440 x 720 box: 96 x 48 pixels. The window shows
  // (100, 100)-(300, 200), the second time with y pointing up.
  for (const Case c : {Case{"y down", {100, 100}, {200, 100}}, Case{"y up", {100, 200}, {200, -100}}}) {
    MetafileWriter w;
    w.objects(2).windowOrg(c.org.x(), c.org.y()).windowExt(c.ext.x(), c.ext.y());
    w.nullPen().brush(0, kRed).select(0).select(1);
    w.rectangle(100, c.ext.y() > 0 ? 100 : 200, 200, 150);
    const QImage image = render(w.placeable(QRect(0, 0, 1440, 720), 1440));
    SCOPED_TRACE(c.name);
    ASSERT_EQ(image.size(), QSize(96, 48));
    EXPECT_PIXEL(image, 2, 2, kRed);
    EXPECT_PIXEL(image, 46, 22, kRed);
    EXPECT_PIXEL(image, 50, 10, kWhite);
    EXPECT_PIXEL(image, 10, 26, kWhite);
  }
}

TEST(WmfRender, PlaceableWithoutWindowShowsItsBoundingBox) {
  MetafileWriter w;
  w.objects(2).nullPen().brush(0, kBlue).select(0).select(1).rectangle(-500, -500, 0, 0);
  const QImage image = render(w.placeable(QRect(-1000, -1000, 2000, 1000), 1000));
  ASSERT_EQ(image.size(), QSize(192, 96));
  // The box's top-left corner is the picture's: the rectangle lands at
  // (48, 48)-(96, 96).
  EXPECT_PIXEL(image, 70, 70, kBlue);
  EXPECT_PIXEL(image, 100, 70, kWhite);
  EXPECT_PIXEL(image, 30, 30, kWhite);
}

TEST(WmfRender, PlainPictureIsSizedByWhatItDraws) {
  // Without a placeable header the picture is the box of what is drawn.
  // Units of a window are shown twenty to a pixel; without a window they
  // are pixels, or physical units in the metric and English map modes.
  struct Case {
    const char* name;
    std::function<void(MetafileWriter&)> build;
    QSize size;
  };
  const Case cases[] = {
      {"window units", [](MetafileWriter& w) { w.windowExt(4800, 1792).rectangle(100, 200, 2100, 1200); }, {100, 50}},
      {"window with y up", [](MetafileWriter& w) { w.windowExt(2000, -2000).rectangle(0, 0, 400, -200); }, {20, 10}},
      {"zero extent is ignored", [](MetafileWriter& w) { w.windowExt(0, 50).windowExt(2000, 2000).rectangle(0, 0, 400, 200); }, {20, 10}},
      {"a later window scales against the first",
       [](MetafileWriter& w) { w.windowExt(2000, 2000).windowExt(1000, 1000).rectangle(0, 0, 400, 200); }, {40, 20}},
      {"no window: pixels",
       [](MetafileWriter& w) { w.rectangle(50, 60, 70, 90).pen(0, 0, kBlack).select(2).moveTo(55, 65).lineTo(58, 95); },
       {20, 36}},
      {"tenths of a millimetre", [](MetafileWriter& w) { w.record(0x0103, {2}).rectangle(0, 0, 254, -127); }, {96, 48}},
      {"window but nothing drawn", [](MetafileWriter& w) { w.windowExt(4800, 1792); }, {1, 1}},
      {"nothing drawn", [](MetafileWriter&) {}, {1, 1}},
  };
  for (const Case& c : cases) {
    MetafileWriter w;
    w.objects(3).nullPen().brush(0, kRed).select(0).select(1);
    c.build(w);
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(w.plain()).size(), c.size);
  }
}

TEST(WmfRender, PlainPictureTextIsMeasuredByItsAdvances) {
  // Two characters advanced 1000 units each from x = 58, in a window of
  // 4800 x 1792: the picture is as wide as the advances (2000 units, 100
  // pixels) and as tall as one line of the font (about 21 pixels).
  MetafileWriter w;
  w.objects(1).windowExt(4800, 1792).font(-384, "Times New Roman").select(0).textAlign(24).bkMode(1);
  w.record(0x0A32, Params().w(416).w(58).w(2).w(0).raw("ab").w(1000).w(1000));
  const QImage image = render(w.plain());
  EXPECT_NEAR(image.width(), 100, 1);
  EXPECT_GE(image.height(), 19);
  EXPECT_LE(image.height(), 23);
  EXPECT_GT(darkPixels(image, image.rect()), 20);
}

TEST(WmfRender, HugeFramesAreScaledDownToFit) {
  // A window or box in fine units opens smaller, in proportion, with its
  // drawing scaled along: a rectangle over the right half stays there. The
  // plain picture's second window makes a unit 800 pixels wide.
  MetafileWriter plain;
  plain.objects(3).windowExt(32000, 16000).windowExt(2, 1).nullPen().brush(0, kBlue).brush(0, kRed).select(0);
  plain.select(1).rectangle(0, 0, 40, 20).select(2).rectangle(20, 0, 40, 20);
  MetafileWriter placeable;
  placeable.objects(2).nullPen().brush(0, kRed).select(0).select(1).rectangle(16000, 0, 32000, 32000);
  const QRgb left[] = {kBlue, kWhite};
  int i = 0;
  for (const QImage& image : {render(plain.plain()), render(placeable.placeable(QRect(0, 0, 32000, 32000), 1))}) {
    SCOPED_TRACE(i);
    ASSERT_FALSE(image.isNull());
    EXPECT_LE(image.width(), 16384);
    EXPECT_LE(int64_t(image.width()) * image.height(), int64_t(1) << 25);
    EXPECT_GT(image.width(), 1000);
    EXPECT_PIXEL(image, image.width() / 4, image.height() / 2, left[i++]);
    EXPECT_PIXEL(image, image.width() * 3 / 4, image.height() / 2, kRed);
  }
  const QImage image = render(plain.plain());
  EXPECT_NEAR(image.width(), 2 * image.height(), 2);
}

TEST(WmfRender, DrawnBoundsPictureStartsAtWhatIsDrawn) {
  MetafileWriter w;
  w.objects(2).nullPen().brush(0, kRed).select(0).select(1).rectangle(100, 100, 110, 110).rectangle(120, 100, 130, 110);
  const QImage image = render(w.plain());
  ASSERT_EQ(image.size(), QSize(30, 10));
  EXPECT_PIXEL(image, 0, 0, kRed);
  EXPECT_PIXEL(image, 15, 4, kWhite);
  EXPECT_PIXEL(image, 28, 8, kRed);
}

TEST(WmfRender, ToleratedOddities) {
  // Missing end record, unknown records, and a header with no records at all.
  MetafileWriter w;
  w.objects(2).windowExt(10, 10).record(0x0999, {1, 2, 3}).nullPen().brush(0, kRed).select(0).select(1);
  w.rectangle(0, 0, 10, 10).noEof();
  EXPECT_PIXEL(render(w.framed()), 5, 5, kRed);
  EXPECT_EQ(render(MetafileWriter().plain()).size(), QSize(1, 1));
}

TEST(WmfRender, FigureTooCostlyToPaintIsLeftOutAndTheRestPlays) {
  // Thousands of edges crossing every row: scan converting this polygon
  // would take minutes.
  MetafileWriter w;
  w.objects(3).windowExt(1000, 1000).nullPen().brush(0, kRed).brush(0, kBlue).select(0).select(1);
  Params zigzag;
  zigzag.w(16000);
  for (int i = 0; i < 16000; ++i) zigzag.w(i % 1000).w(i & 1 ? 999 : 0);
  w.record(0x0324, zigzag);
  w.select(2).rectangle(0, 0, 11, 11);
  const QImage image = render(w.framed());
  EXPECT_PIXEL(image, 5, 5, kBlue);
  EXPECT_PIXEL(image, 500, 500, kWhite);
}

TEST(WmfRender, MalformedPicturesAreRefused) {
  auto withRecords = [](std::function<void(MetafileWriter&)> build) {
    MetafileWriter w;
    w.windowExt(10, 10);
    build(w);
    return w.plain();
  };
  const QByteArray good = withRecords([](MetafileWriter& w) { w.rectangle(0, 0, 5, 5); });
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"empty file", QByteArray()},
      {"header cut short", good.left(10)},
      {"record cut short", good.left(good.size() - 8)},
      {"record size 0", withRecords([](MetafileWriter& w) { w.rawBytes(QByteArray::fromHex("000000001b04")); })},
      {"record size 2", withRecords([](MetafileWriter& w) { w.rawBytes(QByteArray::fromHex("020000001b04")); })},
      {"record size beyond the end", withRecords([](MetafileWriter& w) { w.rawBytes(QByteArray::fromHex("e80300001b0400000000")); })},
      {"trailing half record", withRecords([](MetafileWriter& w) { w.noEof().rawBytes(QByteArray::fromHex("0300")); })},
      {"arguments missing", withRecords([](MetafileWriter& w) { w.record(0x041B, {1, 2}); })},
      {"point count beyond record", withRecords([](MetafileWriter& w) { w.record(0x0324, {100, 0, 0, 5, 5}); })},
      {"poly-polygon counts beyond record",
       withRecords([](MetafileWriter& w) { w.record(0x0538, {2, 3, 60000, 0, 0, 5, 5, 0, 5}); })},
      {"text longer than record", withRecords([](MetafileWriter& w) { w.record(0x0521, {50, 0x4141, 0, 0}); })},
      {"DIB header size 0", withRecords([](MetafileWriter& w) {
         QByteArray d = dib(2, 2, 24, {}, QByteArray(16, '\0'));
         d[0] = d[1] = d[2] = d[3] = 0;
         stretchDib(w, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2), d);
       })},
      {"DIB header size absurd", withRecords([](MetafileWriter& w) {
         stretchDib(w, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2), dib(2, 2, 24, {}, QByteArray(16, '\0'), 0, 0x7FFFFFFF));
       })},
      {"DIB bits shorter than its size", withRecords([](MetafileWriter& w) {
         stretchDib(w, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2), dib(2, 2, 24, {}, QByteArray(10, '\0')));
       })},
      {"DIB absurd size", withRecords([](MetafileWriter& w) {
         stretchDib(w, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2), dib(100000, 100000, 1, {}, QByteArray(16, '\0')));
       })},
      {"DIB palette beyond record", withRecords([](MetafileWriter& w) {
         QByteArray d = dib(2, 2, 8, {kRed}, QByteArray(8, '\0'));
         d[32] = char(0xFF);  // colours used: 255
         stretchDib(w, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2), d);
       })},
      {"DIB bit count 7", withRecords([](MetafileWriter& w) {
         stretchDib(w, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2), dib(2, 2, 7, {}, QByteArray(16, '\0')));
       })},
      {"select beyond the table", withRecords([](MetafileWriter& w) { w.objects(1).brush(0, kRed).select(1); })},
      {"delete beyond the table", withRecords([](MetafileWriter& w) { w.objects(3).deleteObject(40000); })},
      {"placeable with zero units an inch", MetafileWriter().placeable(QRect(0, 0, 100, 100), 0)},
      {"huge drawn bounds", MetafileWriter().rectangle(-32000, -32000, 32000, 32000).plain()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      render(c.bytes);
      ADD_FAILURE() << "no error";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), forms::ErrInvalidPicture);
    }
  }
}

TEST(WmfRender, DamagedBytesNeverCrash) {
  // A picture using most record kinds, damaged a few bytes at a time with a
  // fixed sequence: each variant must render or be refused, nothing else.
  MetafileWriter w;
  w.objects(6).windowOrg(0, 0).windowExt(64, 64).pen(0, 2, kRed).brush(2, kBlue, 3).font(-12, "Arial").palette(2);
  w.select(0).select(1).select(2).rectangle(1, 1, 30, 30).ellipse(5, 5, 60, 40).polygon({{0, 0}, {60, 10}, {20, 50}});
  w.saveDc().intersectClip(0, 0, 40, 40).moveTo(0, 0).lineTo(63, 63).restoreDc(-1);
  w.record(0x0521, Params().w(2).raw("Hi").w(20).w(5));
  w.record(0x081A, {0, 20, 20, 40, 40, 40, 0, 0});
  stretchDib(w, QRect(30, 30, 20, 20), QRect(0, 0, 2, 2), dib(2, 2, 8, {kRed, kGreen}, QByteArray::fromHex("0001000001000000")));
  w.deleteObject(1).brush(0, kGreen).select(1).rectangle(40, 40, 60, 60);
  const QByteArray original = w.plain();

  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  int rendered = 0, refused = 0;
  for (int i = 0; i < 1500; ++i) {
    QByteArray bytes = original;
    const int changes = 1 + int(next() % 4);
    for (int k = 0; k < changes; ++k) bytes[qsizetype(next() % uint32_t(bytes.size()))] = char(next() & 0xFF);
    if (next() % 8 == 0) bytes.truncate(qsizetype(next() % uint32_t(bytes.size())));
    try {
      const QImage image = render(bytes);
      EXPECT_EQ(image.format(), QImage::Format_RGB32);
      ++rendered;
    } catch (const forms::RuntimeError& e) {
      EXPECT_TRUE(e.number() == forms::ErrInvalidPicture || e.number() == forms::ErrOutOfMemory);
      ++refused;
    }
  }
  EXPECT_GT(rendered, 0);
  EXPECT_GT(refused, 0);
}
