// The metafile player drawing text: fonts, character sets, placement.

#include <gtest/gtest.h>

#include <QImage>

#include "wmf/WmfTestSupport.h"

using namespace wmftest;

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

