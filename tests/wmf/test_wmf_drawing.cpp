// The metafile player drawing figures and bitmaps, checked by pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>

#include "wmf/WmfTestSupport.h"

using namespace wmftest;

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

