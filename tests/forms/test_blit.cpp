#include "forms/Blit.h"
#include "forms/Pixels.h"

#include <gtest/gtest.h>

using namespace forms;

namespace {
constexpr QRgb kOutside = 0xff808080;

QImage numbered(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) img.setPixel(x, y, qRgb(x, y, 7));
  return img;
}

QImage canvas(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(0xff123456);
  return img;
}
}  // namespace

TEST(Blit, OneToOneMirrorsAndHalfTurns) {
  const QImage src = numbered(3, 2);  // rows (a b c), (d e f)
  struct Case {
    int dx, dy, dw, dh;
    int expectX[3][2];  // source x of destination (x, y)... as pairs below
  };
  QImage flipH = canvas(3, 2);
  paintPicture(flipH, src, 3, 0, -3, 2, 0, 0, 3, 2, kOutside);
  QImage turn = canvas(3, 2);
  paintPicture(turn, src, 3, 2, -3, -2, 0, 0, 3, 2, kOutside);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) {
      EXPECT_EQ(flipH.pixel(x, y), src.pixel(2 - x, y)) << x << "," << y;
      EXPECT_EQ(turn.pixel(x, y), src.pixel(2 - x, 1 - y)) << x << "," << y;
    }
  // Wide rows take the vectorised path: check it against the plain mapping.
  const QImage wide = numbered(37, 3);
  QImage wideFlip = canvas(37, 3);
  paintPicture(wideFlip, wide, 37, 0, -37, 3, 0, 0, 37, 3, kOutside);
  for (int x = 0; x < 37; ++x) EXPECT_EQ(wideFlip.pixel(x, 1), wide.pixel(36 - x, 1)) << x;
}

TEST(Blit, SourceBeyondThePictureReadsAsTheFixedColour) {
  const QImage src = numbered(10, 10);
  QImage dst = canvas(6, 6);
  paintPicture(dst, src, 0, 0, 6, 6, 7, -2, 6, 6, kOutside);  // runs past the right and the top
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) {
      const bool inside = 7 + x < 10 && y - 2 >= 0;
      EXPECT_EQ(dst.pixel(x, y), inside ? src.pixel(7 + x, y - 2) : kOutside) << x << "," << y;
    }
  // Mirrored and partly outside.
  QImage m = canvas(4, 1);
  paintPicture(m, numbered(3, 1), 4, 0, -4, 1, -1, 0, 4, 1, kOutside);
  EXPECT_EQ(m.pixel(0, 0), src.pixel(2, 0));
  EXPECT_EQ(m.pixel(2, 0), src.pixel(0, 0));
  EXPECT_EQ(m.pixel(3, 0), kOutside);
}

TEST(Blit, ReductionAveragesTheCoveredArea) {
  // A one-pixel checkerboard reduced must come out flat grey, not aliased.
  QImage board(512, 512, QImage::Format_RGB32);
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x) board.setPixel(x, y, ((x + y) & 1) ? 0xffffffff : 0xff000000);
  QImage dst = canvas(66, 66);
  paintPicture(dst, board, 0, 0, 66, 66, 0, 0, 512, 512, kOutside);
  for (int y = 0; y < 66; ++y)
    for (int x = 0; x < 66; ++x) EXPECT_NEAR(qRed(dst.pixel(x, y)), 128, 4) << x << "," << y;
  // 2:1 averages exact pairs.
  QImage two(4, 1, QImage::Format_RGB32);
  two.setPixel(0, 0, qRgb(10, 0, 0));
  two.setPixel(1, 0, qRgb(20, 0, 0));
  two.setPixel(2, 0, qRgb(100, 0, 0));
  two.setPixel(3, 0, qRgb(200, 0, 0));
  QImage half = canvas(2, 1);
  paintPicture(half, two, 0, 0, 2, 1, 0, 0, 4, 1, kOutside);
  EXPECT_EQ(qRed(half.pixel(0, 0)), 15);
  EXPECT_EQ(qRed(half.pixel(1, 0)), 150);
}

TEST(Blit, EnlargementRepeatsPixelsAndClipsToTheTarget) {
  const QImage src = numbered(2, 2);
  QImage dst = canvas(3, 3);
  paintPicture(dst, src, 0, 0, 4, 4, 0, 0, 2, 2, kOutside);  // 4x4 into a 3x3 target
  EXPECT_EQ(dst.pixel(0, 0), src.pixel(0, 0));
  EXPECT_EQ(dst.pixel(1, 1), src.pixel(0, 0));
  EXPECT_EQ(dst.pixel(2, 2), src.pixel(1, 1));
  EXPECT_EQ(dst.pixel(2, 0), src.pixel(1, 0));
}

TEST(Blit, EmptyOrOffTargetRectanglesTouchNothing) {
  const QImage src = numbered(4, 4);
  for (auto args : {std::array<int, 8>{0, 0, 0, 4, 0, 0, 4, 4}, std::array<int, 8>{0, 0, 4, 4, 0, 0, 0, 4},
                    std::array<int, 8>{10, 10, 4, 4, 0, 0, 4, 4}, std::array<int, 8>{-8, 0, 4, 4, 0, 0, 4, 4}}) {
    QImage dst = canvas(4, 4);
    paintPicture(dst, src, args[0], args[1], args[2], args[3], args[4], args[5], args[6], args[7], kOutside);
    EXPECT_EQ(dst, canvas(4, 4));
  }
}

// Red fading out to the right over rows of one pixel, transparent pixels
// holding a colour (green) that must never show: averaging straight values
// would bleed it into the edge.
QImage fadingRed(int w) {
  QImage img(w, 2, QImage::Format_ARGB32);
  for (int x = 0; x < w; ++x) {
    const int a = 255 - 255 * x / (w - 1);
    for (int y = 0; y < 2; ++y) img.setPixel(x, y, a == 0 ? qRgba(0, 255, 0, 0) : qRgba(255, 0, 0, a));
  }
  return img;
}

TEST(Blit, TransparencyIsScaledOnPremultipliedValues) {
  // Reductions by the general filter and by exact halving, an enlargement, a
  // one-to-one copy and a mirror, each against the premultiplied mean of the
  // source pixels the destination pixel covers.
  struct Case {
    const char* name;
    int srcW, dstW;
    bool mirror;
  };
  for (const Case& c : {Case{"reduction", 9, 4, false}, Case{"halving", 16, 8, false}, Case{"enlargement", 3, 7, false},
                        Case{"copy", 6, 6, false}, Case{"mirror", 6, 6, true}}) {
    SCOPED_TRACE(c.name);
    const QImage src = surfacePicture(fadingRed(c.srcW));
    ASSERT_EQ(src.format(), QImage::Format_ARGB32_Premultiplied);
    QImage dst(c.dstW, 2, QImage::Format_ARGB32_Premultiplied);
    dst.fill(0xff123456);
    paintPicture(dst, src, c.mirror ? c.dstW : 0, 0, c.mirror ? -c.dstW : c.dstW, 2, 0, 0, c.srcW, 2, kOutside);
    for (int x = 0; x < c.dstW; ++x) {
      const int j = c.mirror ? c.dstW - 1 - x : x;
      // Source span of destination pixel j, weighed by coverage.
      const double lo = double(j) * c.srcW / c.dstW, hi = double(j + 1) * c.srcW / c.dstW;
      double r = 0, a = 0;
      if (c.srcW <= c.dstW) {
        const QRgb p = src.pixel(int((lo + hi) / 2), 0);
        r = qRed(p), a = qAlpha(p);
      } else {
        for (int s = int(lo); s < hi; ++s) {
          const double w = (std::min(hi, s + 1.0) - std::max(lo, double(s))) / (hi - lo);
          r += w * qRed(src.pixel(s, 0)), a += w * qAlpha(src.pixel(s, 0));
        }
      }
      const QRgb got = dst.pixel(x, 1);
      EXPECT_NEAR(qAlpha(got), a, 1) << x;
      EXPECT_NEAR(qRed(got), r, 1) << x;
      EXPECT_EQ(qGreen(got), 0) << x;  // no fringe of the hidden colour
      EXPECT_LE(qRed(got), qAlpha(got)) << x;
    }
  }
}

TEST(Blit, TransparentPicturesCopyAlphaOrCompositeOver) {
  QImage src(2, 1, QImage::Format_ARGB32_Premultiplied);
  src.setPixel(0, 0, 0x80800000);  // half-covered red
  src.setPixel(1, 0, 0x00000000);
  // Copy into a premultiplied picture keeps the alpha; beyond the source there is nothing.
  QImage kept(3, 1, QImage::Format_ARGB32_Premultiplied);
  kept.fill(0xff123456);
  paintPicture(kept, src, 0, 0, 3, 1, 0, 0, 3, 1, kOutside);
  const auto* k = reinterpret_cast<const uint32_t*>(kept.constScanLine(0));
  EXPECT_EQ(k[0], 0x80800000u);
  EXPECT_EQ(k[1], 0u);
  EXPECT_EQ(k[2], 0u);
  // Onto an opaque picture, or asked to, the picture is composited.
  for (QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32_Premultiplied}) {
    QImage under(2, 1, format);
    under.fill(0xff0000ff);
    paintPicture(under, src, 0, 0, 2, 1, 0, 0, 2, 1, kOutside, Paint::Over);
    const auto* px = reinterpret_cast<const uint32_t*>(under.constScanLine(0));
    EXPECT_EQ(px[0], 0xff80007fu);
    EXPECT_EQ(px[1], 0xff0000ffu);
  }
  EXPECT_EQ(surfacePicture(src).format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(surfacePicture(QImage(1, 1, QImage::Format_RGB888)).format(), QImage::Format_RGB32);
}

TEST(Pixels, PremultiplyingUndoesUnpremultiplying) {
  for (uint32_t a = 0; a < 256; ++a)
    for (uint32_t c = 0; c <= a; ++c) {
      const uint32_t p = a << 24 | c << 16 | (a - c) << 8 | c / 2;
      ASSERT_EQ(pixels::premultiply(pixels::unpremultiply(p)), a == 0 ? 0u : p) << a << " " << c;
    }
  EXPECT_EQ(pixels::overWhite(0x80800000), 0xffff7f7fu);
  EXPECT_EQ(pixels::over(0x00000000, 0xff123456), 0xff123456u);
}

TEST(Blit, HalvingAveragesEachBlock) {
  // Odd offsets and a width that leaves a tail after the vectorised part.
  QImage src(23, 10, QImage::Format_RGB32);
  uint32_t seed = 7;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 23; ++x) {
      seed = seed * 1664525u + 1013904223u;
      src.setPixel(x, y, 0xff000000u | (seed >> 8));
    }
  QImage halved = canvas(11, 5);
  paintPicture(halved, src, 0, 0, 11, 5, 1, 0, 22, 10, kOutside);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 11; ++x)
      for (int shift : {0, 8, 16}) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += (src.pixel(1 + 2 * x + dx, 2 * y + dy) >> shift) & 0xff;
        EXPECT_NEAR(int((halved.pixel(x, y) >> shift) & 0xff), sum / 4.0, 0.5 + 1e-9) << x << "," << y;
      }
}
