/*
 * Checks PictureSurface through its public calls: how a border shrinks the drawing area and
 * AutoSize follows a picture, how a scratch image made by setOuterSize and PaintPicture starts
 * fresh at each sizing and keeps or drops alpha, how drawn lines stay in a layer above the picture
 * until Cls, and how transparent pixels show a checkerboard or the back colour. Each test builds
 * its own surface, so no state carries from one test to the next.
 */
#include "forms/PictureSurface.h"

#include <gtest/gtest.h>

using namespace forms;

TEST(PictureSurface, FrameAutoSizeAndDrawingArea) {
  PictureSurface s;
  s.setBorderStyle(1);
  s.setOuterSize(66, 66);
  // With border style 1 the outer 66 loses 2 pixels to the frame, leaving 64 to draw in.
  EXPECT_EQ(s.ScaleWidth(), 64);
  QImage pic(10, 7, QImage::Format_RGB32);
  pic.fill(Qt::red);
  s.setAutoSize(true);
  s.setPicture(pic);
  // AutoSize fits the 10-pixel picture plus the same 2 pixels of frame: 10 + 2 = 12.
  EXPECT_EQ(s.width(), 12);
  EXPECT_EQ(s.ScaleHeight(), 7);
}

TEST(PictureSurface, ScratchImageStartsAtTheBackColourAfterEverySizing) {
  PictureSurface scratch;
  scratch.setBackColor(QColor(0x80, 0x80, 0x80));
  scratch.setBorderStyle(1);
  QImage red(8, 8, QImage::Format_RGB32);
  red.fill(Qt::red);
  scratch.setOuterSize(10, 10);
  scratch.PaintPicture(red, 0, 0, 8, 8, 0, 0, 8, 8);
  QImage first = scratch.Image();
  // (7, 7) is the last pixel of the 8 x 8 copy, drawn at its full red.
  EXPECT_EQ(first.pixel(7, 7), 0xffff0000);
  // A second drawing of the same size paints only a corner: nothing of the
  // first one may show through, even when its buffer is reused.
  first = QImage();
  scratch.setOuterSize(10, 10);
  scratch.PaintPicture(red, 0, 0, 2, 2, 0, 0, 2, 2);
  const QImage second = scratch.Image();
  EXPECT_EQ(second.pixel(1, 1), 0xffff0000);
  // (5, 5) lies outside the 2 x 2 corner and must be the grey back colour set above, not the red
  // of the first drawing.
  EXPECT_EQ(second.pixel(5, 5), 0xff808080);
}

TEST(PictureSurface, HandedOutImagesAreNeverDrawnOver) {
  PictureSurface scratch;
  scratch.setOuterSize(4, 4);
  QImage blue(4, 4, QImage::Format_RGB32);
  blue.fill(Qt::blue);
  QImage green(4, 4, QImage::Format_RGB32);
  green.fill(Qt::green);
  scratch.PaintPicture(blue, 0, 0, 4, 4, 0, 0, 4, 4);
  // The caller's copy must stay blue once the surface is resized and painted green.
  const QImage kept = scratch.Image();
  scratch.setOuterSize(4, 4);
  scratch.PaintPicture(green, 0, 0, 4, 4, 0, 0, 4, 4);
  EXPECT_EQ(kept.pixel(0, 0), 0xff0000ff);
  EXPECT_EQ(scratch.Image().pixel(0, 0), 0xff00ff00);
}

TEST(PictureSurface, DrawingLayerNeverReachesThePicture) {
  PictureSurface s;
  QImage pic(20, 20, QImage::Format_RGB32);
  pic.fill(Qt::white);
  s.setAutoSize(true);
  s.setPicture(pic);
  // The test expects this mode to invert what lies under the line, and the trailing true to draw
  // an outline from (2, 2) to (12, 12), not a filled box.
  s.setDrawMode(6);
  s.Line(2, 2, 12, 12, qRgb(0, 0, 0), true);
  s.setDrawMode(13);
  s.Line(0, 15, 19, 15, qRgb(255, 0, 0));
  // The picture itself stays white: lines live only in the drawing layer.
  EXPECT_EQ(s.Picture().pixel(2, 2), 0xffffffff);
  const QImage shown = s.Image();
  EXPECT_EQ(shown.pixel(2, 2), 0xff000000);   // inverted white
  EXPECT_EQ(shown.pixel(7, 7), 0xffffffff);   // inside the outline
  EXPECT_EQ(shown.pixel(5, 15), 0xffff0000);  // copy pen
  s.Cls();
  // Cls drops every drawn primitive, so the shown image falls back to the bare picture.
  EXPECT_TRUE(s.primitives().empty());
  EXPECT_EQ(s.Image().pixel(2, 2), 0xffffffff);
}

namespace {
// Opaque red, transparent, red at half cover, premultiplied; a row of 20 so
// that the checkerboard's second square shows.
QImage fadingPicture() {
  QImage pic(20, 1, QImage::Format_ARGB32_Premultiplied);
  // Every pixel starts fully transparent.
  pic.fill(0u);
  pic.setPixel(0, 0, 0xffff0000);
  // The half-cover pixel is stored as a raw word through the scan line.
  reinterpret_cast<uint32_t*>(pic.scanLine(0))[2] = 0x80800000u;
  return pic;
}
}  // namespace

TEST(PictureSurface, TransparencyShowsTheCheckerboardOrTheBackColour) {
  for (bool checker : {true, false}) {
    SCOPED_TRACE(checker);
    PictureSurface s;
    s.setBackColor(Qt::white);
    s.setCheckerboard(checker);
    s.setAutoSize(true);
    s.setPicture(fadingPicture());
    EXPECT_EQ(s.Picture().format(), QImage::Format_ARGB32_Premultiplied);
    // Converting to RGB32 drops alpha, so each check compares opaque colours as seen on screen.
    const QImage shown = s.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown.pixel(0, 0), 0xffff0000);
    EXPECT_EQ(shown.pixel(1, 0), 0xffffffff);  // the first square is white
    // Without the checkerboard every transparent pixel shows the white back colour.
    EXPECT_EQ(shown.pixel(9, 0), checker ? 0xffccccccu : 0xffffffffu);
    // Half-cover red over white: red 128 + 127 = 255, green 0 + 255 × (1 − 128/255) ≈ 127.
    EXPECT_NEAR(qRed(shown.pixel(2, 0)), 255, 1);
    EXPECT_NEAR(qGreen(shown.pixel(2, 0)), 127, 1);
  }
}

TEST(PictureSurface, ScratchKeepsTheAlphaOfWhatItIsMadeFrom) {
  PictureSurface scratch;
  scratch.setBackColor(QColor(0x80, 0x80, 0x80));
  scratch.setBorderStyle(1);
  // Made from a transparent picture, reaching past its edge: nothing there either.
  scratch.setOuterSize(24, 4);
  // The copy is 22 wide, 2 pixels past the 20-pixel picture.
  scratch.PaintPicture(fadingPicture(), 0, 0, 22, 1, 0, 0, 22, 1);
  const QImage made = scratch.Image();
  ASSERT_EQ(made.format(), QImage::Format_ARGB32_Premultiplied);
  const auto* row = reinterpret_cast<const uint32_t*>(made.constScanLine(0));
  EXPECT_EQ(row[0], 0xffff0000u);
  EXPECT_EQ(row[2], 0x80800000u);
  // Past the picture's edge, and on row 1 where nothing was painted, the scratch holds transparent
  // zero, not the grey back colour.
  EXPECT_EQ(row[21], 0u);
  EXPECT_EQ(reinterpret_cast<const uint32_t*>(made.constScanLine(1))[0], 0u);
  // Painted onto an opaque drawing, it is composited and the drawing stays opaque.
  QImage white(22, 1, QImage::Format_RGB32);
  white.fill(Qt::white);
  scratch.setOuterSize(24, 4);
  scratch.PaintPicture(white, 0, 0, 22, 1, 0, 0, 22, 1);
  scratch.PaintPicture(fadingPicture(), 0, 0, 20, 1, 0, 0, 20, 1);
  const QImage sheet = scratch.Image();
  // Once its first layer is opaque, the result has no alpha channel.
  EXPECT_EQ(sheet.format(), QImage::Format_RGB32);
  EXPECT_EQ(sheet.pixel(1, 0), 0xffffffff);
  // The same half-cover red composited on white gives full red and 127 in green and blue.
  EXPECT_EQ(sheet.pixel(2, 0), 0xffff7f7f);
  // Row 1 lies outside the one-row white strip and keeps the back colour.
  EXPECT_EQ(sheet.pixel(1, 1), 0xff808080);
}
