// The program's icon is the logo's glyph on its field: drawn by the same
// code, it follows the logo wherever the logo changes.

#include "app/Art.h"

#include <QImage>
#include <gtest/gtest.h>

namespace {

TEST(AppIcon, AtTheLogosOwnScaleItsGlyphIsTheLogosPixelForPixel) {
  const QImage logo = art::logo().convertToFormat(QImage::Format_RGB32);
  const QImage icon = art::appIcon(48).convertToFormat(QImage::Format_RGB32);
  // The glyph sits at (9, 10) in the logo and in the middle, (10, 10), of the icon.
  EXPECT_EQ(icon.copy(10, 10, 28, 28), logo.copy(9, 10, 28, 28));
  // The field around it, inside the rounded corners.
  EXPECT_EQ(icon.copy(4, 4, 4, 40), logo.copy(4, 4, 4, 40));
}

TEST(AppIcon, EverySizeIsSquareWithTransparentCornersAndAnOpaqueMiddle) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const QImage icon = art::appIcon(size);
    ASSERT_EQ(icon.size(), QSize(size, size));
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(icon.pixel(size - 1, size - 1)), 0) << size;
    // The white square in the middle of the glyph.
    EXPECT_EQ(icon.pixel(size / 2, size / 2), qRgb(255, 255, 255)) << size;
  }
}

}  // namespace
