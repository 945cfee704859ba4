// Enhanced metafiles from fixtures written in code, one class of records at a
// time: framing, mapping, figures and paths, pens, clipping, bitmaps,
// gradients, text; and the enhanced copy a Windows metafile may carry.

#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <tuple>

#include "codec/metafile/Emf.h"
#include "forms/RuntimeError.h"
#include "wmf/EmfWriter.h"
#include "wmf/WmfTestSupport.h"

using namespace wmftest;

namespace {

QImage play(const QByteArray& bytes, QSize target = {}) {
  return codec::wmf::renderEmf(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), target);
}

int refusal(const QByteArray& bytes) {
  try {
    play(bytes);
  } catch (const forms::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// A red rectangle, 10 to 30 across and 20 to 40 down, in logical units.
EmfWriter& redBox(EmfWriter& w) { return w.nullPen(1).brush(2, kRed).select(1).select(2).rectangle(10, 20, 30, 40); }

// Where red is drawn, as a box of picture pixels.
QRect redArea(const QImage& image) {
  QRect r;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (px(image, x, y) == kRed) r |= QRect(x, y, 1, 1);
  return r;
}

// Boxes equal to a pixel on each side: rounding of fractional units.
#define EXPECT_BOX(got, want)                                             \
  do {                                                                    \
    const QRect g_ = (got), w_ = (want);                                  \
    EXPECT_NEAR(g_.left(), w_.left(), 1) << "left";                       \
    EXPECT_NEAR(g_.top(), w_.top(), 1) << "top";                          \
    EXPECT_NEAR(g_.right(), w_.right(), 1) << "right";                    \
    EXPECT_NEAR(g_.bottom(), w_.bottom(), 1) << "bottom";                 \
  } while (0)

// A rectangle drawn without a pen leaves out its right and bottom edges and
// one pixel more: (10, 20)-(30, 40) fills 10 to 28 and 20 to 38.
const QRect kRedBoxPixels(QPoint(10, 20), QPoint(28, 38));

// Bottom-up 24-bit rows, each a list of colours, padded.
QByteArray rows24(std::initializer_list<std::vector<QRgb>> rowsTopFirst, int* width = nullptr) {
  std::vector<QByteArray> rows;
  for (const auto& row : rowsTopFirst) {
    QByteArray b;
    for (QRgb c : row) b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    while (b.size() % 4) b.append('\0');
    rows.push_back(b);
    if (width) *width = int(row.size());
  }
  QByteArray out;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += *it;
  return out;
}

}  // namespace

TEST(EmfFrame, PictureIsTheFrameAtNinetySixPixelsAnInch) {
  struct Case {
    const char* name;
    std::function<EmfWriter()> make;
    QSize size;
    QRect red;  // where the red box lands
  };
  const Case cases[] = {
      {"a screen device", [] { EmfWriter w(QSize(60, 50)); return redBox(w); }, {60, 50}, kRedBoxPixels},
      {"a printer of 1200 dots an inch: device units are finer",
       [] {
         EmfWriter w(QSize(60, 50));
         w.device(QSize(10000, 10000), QSize(211667, 211667));
         w.nullPen(1).brush(2, kRed).select(1).select(2).rectangle(125, 250, 375, 500);
         return w;
       },
       {60, 50},
       kRedBoxPixels},
      {"a frame away from the origin shows only itself",
       [] {
         EmfWriter w(QSize(60, 50));
         w.frame(QRect(265, 529, 1588, 1323));  // (10, 20) to (70, 70) on the screen
         return redBox(w);
       },
       {60, 50},
       {QPoint(0, 0), QPoint(18, 18)}},
      {"no frame: the bounds of what was drawn",
       [] {
         EmfWriter w(QSize(40, 45));
         w.frame(QRect(0, 0, 0, 0));
         return redBox(w);
       },
       {40, 45},
       kRedBoxPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QImage image = play(c.make().bytes());
    EXPECT_EQ(image.size(), c.size);
    EXPECT_BOX(redArea(image), c.red);
  }
}

TEST(EmfFrame, PlayedToFillAnotherSize) {
  EmfWriter w(QSize(60, 50));
  redBox(w).pen(3, 0, 0, kBlack).select(3).moveTo(0, 45).lineTo(60, 45);
  const QImage big = play(w.bytes(), QSize(240, 100));
  ASSERT_EQ(big.size(), QSize(240, 100));
  EXPECT_BOX(redArea(big), QRect(QPoint(40, 40), QPoint(118, 78)));
  EXPECT_EQ(darkPixels(big, QRect(150, 0, 1, 100)), 1);  // a cosmetic pen stays one pixel
}

TEST(EmfFrame, MalformedFilesAreRefused) {
  EmfWriter good;
  redBox(good);
  const QByteArray bytes = good.bytes();
  auto patched = [&](int at, uint32_t value) {
    QByteArray b = bytes;
    for (int i = 0; i < 4; ++i) b[at + i] = char(value >> (8 * i));
    return b;
  };
  EmfWriter offsets;
  offsets.stretchDiBits(QRect(0, 0, 10, 10), QRect(0, 0, 1, 1), dib(1, 1, 24, {}, QByteArray(4, '\0')));
  QByteArray pastEnd = offsets.bytes();
  pastEnd[108 + 8 + 16 + 24] = char(0xF0);  // the bitmap header's offset, far outside its record
  struct Case {
    const char* name;
    QByteArray bytes;
  };
  const Case cases[] = {
      {"cut inside the header", bytes.left(60)},
      {"no signature", patched(40, 0x12345678)},
      {"a header longer than the file", patched(4, 100000)},
      {"a record shorter than its own type and size", patched(108 + 4, 4)},
      {"a record running past the end", patched(108 + 4, 4000)},
      {"an offset outside its record", pastEnd},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.bytes), forms::ErrInvalidPicture);
  }
  EXPECT_FALSE(codec::wmf::looksLikeEmf(nullptr, 0));
  EXPECT_TRUE(codec::wmf::looksLikeEmf(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size())));
}

TEST(EmfMapping, MapModesWindowsViewportsAndWorldTransforms) {
  struct Case {
    const char* name;
    std::function<void(EmfWriter&)> setUp;
    QRect red;
  };
  auto box = [](int x0, int y0, int x1, int y1) { return QRect(QPoint(x0, y0), QPoint(x1, y1)); };
  const Case cases[] = {
      {"pixels", [](EmfWriter&) {}, kRedBoxPixels},
      {"anisotropic: the window onto the viewport",
       [](EmfWriter& w) { w.mapMode(8).windowExt(200, 100).viewportExt(100, 100); }, box(5, 20, 13, 38)},
      {"isotropic keeps units square, the smaller scale winning",
       [](EmfWriter& w) { w.mapMode(7).windowExt(200, 100).viewportExt(100, 100); }, box(5, 10, 13, 18)},
      {"origins shift", [](EmfWriter& w) { w.mapMode(8).windowOrg(10, 10).viewportOrg(5, 0); }, box(5, 10, 23, 28)},
      {"extents outside those two modes do nothing",
       [](EmfWriter& w) { w.windowExt(200, 100).viewportExt(100, 100); }, kRedBoxPixels},
      {"tenths of a millimetre, y up", [](EmfWriter& w) { w.mapMode(2).viewportOrg(0, 100); }, box(4, 85, 9, 90)},
      {"a world transform scales and moves",
       [](EmfWriter& w) { w.worldTransform(2, 0, 0, 0.5f, 5, 0); }, box(25, 10, 63, 18)},
      {"one multiplied on the left applies first",
       [](EmfWriter& w) { w.worldTransform(1, 0, 0, 1, 10, 0).modifyWorld(2, 0, 0, 2, 0, 0, 2); },
       box(30, 40, 68, 78)},
      {"and on the right, last",
       [](EmfWriter& w) { w.worldTransform(1, 0, 0, 1, 10, 0).modifyWorld(2, 0, 0, 2, 0, 0, 3); },
       box(40, 40, 78, 78)},
      {"a quarter turn", [](EmfWriter& w) { w.worldTransform(0, 1, -1, 0, 60, 0); }, box(20, 10, 39, 29)},
      {"a transform that flattens everything is refused",
       [](EmfWriter& w) { w.worldTransform(0, 0, 0, 0, 0, 0); }, kRedBoxPixels},
      {"restoring a saved state brings its transform back",
       [](EmfWriter& w) { w.saveDc().worldTransform(2, 0, 0, 2, 0, 0).restoreDc(-1); }, kRedBoxPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter w(QSize(100, 100));
    c.setUp(w);
    EXPECT_BOX(redArea(play(redBox(w).bytes())), c.red);
  }
}

TEST(EmfFigures, PolygonsOfBothSizesAndFillModes) {
  // A square with a square hole drawn as one polygon per ring: alternate
  // leaves the hole, winding fills it when both run the same way.
  for (const int mode : {1, 2}) {
    EmfWriter w;
    w.nullPen(1).brush(2, kBlue).select(1).select(2).polyFill(mode);
    w.polyPolygon({{{10, 10}, {90, 10}, {90, 90}, {10, 90}}, {{30, 30}, {70, 30}, {70, 70}, {30, 70}}});
    w.points(86, {{0, 95}, {10, 95}, {10, 100}, {0, 100}});  // 16-bit
    const QImage image = play(w.bytes());
    SCOPED_TRACE(mode);
    EXPECT_PIXEL(image, 20, 20, kBlue);
    EXPECT_PIXEL(image, 50, 50, mode == 1 ? kWhite : kBlue);
    EXPECT_PIXEL(image, 5, 97, kBlue);
  }
}

TEST(EmfFigures, LinesAndCurvesFromTheCurrentPosition) {
  EmfWriter w;
  w.pen(1, 0, 0, kBlack).select(1);
  w.moveTo(10, 10).points(6, {{90, 10}, {90, 20}});                             // PolylineTo
  w.moveTo(10, 50).points(5, {{30, 30}, {70, 70}, {90, 50}});                    // PolyBezierTo
  w.points(2, {{10, 80}, {30, 95}, {70, 95}, {90, 80}});                         // PolyBezier
  w.lineTo(90, 90);                                                             // from where the curve ended
  const QImage image = play(w.bytes());
  EXPECT_EQ(darkPixels(image, QRect(50, 8, 1, 5)), 1);    // the polyline's first leg
  EXPECT_EQ(darkPixels(image, QRect(88, 12, 5, 1)), 1);   // its second, down at x = 90
  EXPECT_EQ(darkPixels(image, QRect(50, 45, 1, 10)), 1);  // the S curve crosses the middle
  EXPECT_EQ(darkPixels(image, QRect(50, 80, 1, 12)), 1);  // the arch, below its ends
  EXPECT_EQ(darkPixels(image, QRect(88, 84, 5, 1)), 1);   // the line after it
}

TEST(EmfPaths, FiguresGatheredThenFilledStrokedOrClipped) {
  struct Case {
    const char* name;
    std::function<void(EmfWriter&)> end;
    QRgb inside, outline, outside;
  };
  auto figure = [](EmfWriter& w) {
    w.beginPath().moveTo(20, 20).lineTo(80, 20).lineTo(80, 80).lineTo(20, 80).closeFigure().endPath();
  };
  const Case cases[] = {
      {"filled", [](EmfWriter& w) { w.fillPath(); }, kRed, kRed, kWhite},
      {"stroked", [](EmfWriter& w) { w.strokePath(); }, kWhite, kBlack, kWhite},
      {"both", [](EmfWriter& w) { w.strokeAndFillPath(); }, kRed, kBlack, kWhite},
      {"a clip for what follows",
       [](EmfWriter& w) { w.selectClipPath(5).rectangle(0, 0, 100, 100); }, kRed, kRed, kWhite},
      {"aborted: nothing", [](EmfWriter& w) { w.record(68).fillPath(); }, kWhite, kWhite, kWhite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter w;
    w.pen(1, 0, 0, kBlack).brush(2, kRed).select(1).select(2);
    figure(w);
    c.end(w);
    const QImage image = play(w.bytes());
    EXPECT_PIXEL(image, 50, 50, c.inside);
    EXPECT_PIXEL(image, 50, 20, c.outline == kBlack ? kBlack : c.inside);
    EXPECT_PIXEL(image, 10, 10, c.outside);
  }
}

TEST(EmfPens, WidthsDashesAndStockObjects) {
  // A world transform of four: a geometric pen of 2 units is 8 pixels wide,
  // a cosmetic one stays one pixel whatever it says.
  struct Case {
    const char* name;
    std::function<void(EmfWriter&)> pen;
    int thickness;  // across the line
    int along;      // of 60 pixels along it
  };
  const Case cases[] = {
      {"geometric", [](EmfWriter& w) { w.extPen(1, 0x10000 | 0x200, 2, kBlack); }, 8, 60},
      {"cosmetic", [](EmfWriter& w) { w.extPen(1, 0, 5, kBlack); }, 1, 60},
      {"an old pen scales its width", [](EmfWriter& w) { w.pen(1, 0, 2, kBlack); }, 8, 60},
      {"user dashes of 5 units on, 5 off",
       [](EmfWriter& w) { w.extPen(1, 0x10000 | 0x200 | 7, 1, kBlack, {5, 5}); }, 4, 40},
      {"the null stock pen", [](EmfWriter& w) { w.extPen(1, 0, 1, kBlack).select(0x80000008); }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter w;
    w.worldTransform(4, 0, 0, 4, 0, 0);
    c.pen(w);
    if (std::string(c.name) != "the null stock pen") w.select(1);
    w.moveTo(5, 12).lineTo(20, 12);
    const QImage image = play(w.bytes());
    EXPECT_EQ(darkPixels(image, QRect(30, 30, 1, 40)), c.thickness);
    EXPECT_NEAR(darkPixels(image, QRect(20, 48, 60, 1)), c.along, 4);
  }
}

TEST(EmfClip, RectanglesRegionsAndTheMetaRegion) {
  struct Case {
    const char* name;
    std::function<void(EmfWriter&)> clip;
    std::vector<std::pair<QPoint, QRgb>> expect;
  };
  const Case cases[] = {
      {"intersect", [](EmfWriter& w) { w.intersectClip(0, 0, 50, 100); }, {{{25, 50}, kRed}, {{75, 50}, kWhite}}},
      {"exclude", [](EmfWriter& w) { w.excludeClip(0, 0, 50, 100); }, {{{25, 50}, kWhite}, {{75, 50}, kRed}}},
      {"a region copied",
       [](EmfWriter& w) { w.selectClipRegion({QRect(0, 0, 20, 20), QRect(80, 80, 20, 20)}, 5); },
       {{{10, 10}, kRed}, {{90, 90}, kRed}, {{50, 50}, kWhite}}},
      {"a region taken away", [](EmfWriter& w) { w.selectClipRegion({QRect(0, 0, 50, 100)}, 4); },
       {{{25, 50}, kWhite}, {{75, 50}, kRed}}},
      {"a copy of no region clips nothing",
       [](EmfWriter& w) { w.intersectClip(0, 0, 10, 10).selectClipRegion({}, 5); }, {{{50, 50}, kRed}}},
      {"the meta region limits every clip after it",
       [](EmfWriter& w) { w.intersectClip(0, 0, 50, 100).record(28).selectClipRegion({QRect(0, 0, 100, 50)}, 5); },
       {{{25, 25}, kRed}, {{75, 25}, kWhite}, {{25, 75}, kWhite}}},
      {"restoring brings the clip back",
       [](EmfWriter& w) { w.saveDc().intersectClip(0, 0, 10, 10).restoreDc(-1); }, {{{50, 50}, kRed}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EmfWriter w;
    c.clip(w);
    w.nullPen(1).brush(2, kRed).select(1).select(2).rectangle(0, 0, 101, 101);
    const QImage image = play(w.bytes());
    for (const auto& [at, colour] : c.expect) EXPECT_PIXEL(image, at.x(), at.y(), colour);
  }
}

TEST(EmfBitmaps, StretchDiBitsAlphaBlendAndTransparentBlt) {
  int width = 0;
  // Two rows, top row red then green, bottom row blue then white.
  const QByteArray bits = rows24({{kRed, kGreen}, {kBlue, kWhite}}, &width);
  const QByteArray packed = dib(width, 2, 24, {}, bits);
  {
    EmfWriter w;
    w.stretchDiBits(QRect(0, 0, 40, 40), QRect(0, 0, 2, 2), packed);
    // The source counted from the bitmap's bottom row: its bottom-left pixel.
    w.stretchDiBits(QRect(50, 0, 40, 40), QRect(0, 0, 1, 1), packed);
    const QImage image = play(w.bytes());
    EXPECT_PIXEL(image, 10, 10, kRed);
    EXPECT_PIXEL(image, 30, 10, kGreen);
    EXPECT_PIXEL(image, 10, 30, kBlue);
    EXPECT_PIXEL(image, 70, 20, kBlue);
  }
  {
    // Half the whole source's opacity over black.
    EmfWriter w;
    w.brush(1, kBlack).select(1).rectangle(0, 0, 101, 101);
    w.blend(114, QRect(0, 0, 40, 40), QRect(0, 0, 2, 2), packed, 0x00800000);
    // Per-pixel alpha, premultiplied: opaque red, a quarter-opaque white, nothing.
    QByteArray argb;
    for (uint32_t p : {0x00000000u, 0x40404040u, 0xFFFF0000u, 0x00000000u}) put32(argb, p);
    w.blend(114, QRect(50, 0, 40, 40), QRect(0, 0, 2, 2), dib(2, 2, 32, {}, argb), 0x01FF0000);
    const QImage image = play(w.bytes());
    EXPECT_NEAR(qRed(image.pixel(10, 10)), 128, 2);
    EXPECT_NEAR(qGreen(image.pixel(10, 10)), 0, 2);
    EXPECT_PIXEL(image, 60, 10, kRed);
    EXPECT_NEAR(qGreen(image.pixel(80, 30)), 64, 2);
    EXPECT_PIXEL(image, 60, 30, kBlack);
  }
  {
    // The key colour (white) leaves the picture as it was.
    EmfWriter w;
    w.brush(1, kGreen).select(1).rectangle(0, 0, 101, 101);
    w.blend(116, QRect(0, 0, 40, 40), QRect(0, 0, 2, 2), packed, colorRef(kWhite));
    const QImage image = play(w.bytes());
    EXPECT_PIXEL(image, 10, 10, kRed);
    EXPECT_PIXEL(image, 30, 30, kGreen);
  }
}

// A bitmap or'ed and then and'ed over the same place paints it through a
// mask: white in the first bitmap shows the second, black keeps the picture,
// and grey mixes the two by its level instead of mixing their bits.
TEST(EmfBitmaps, MaskPairsPaintThroughTheMask) {
  int width = 0;
  const QByteArray mask = dib(3, 1, 24, {}, rows24({{kWhite, kBlack, qRgb(128, 128, 128)}}, &width));
  const QByteArray image = dib(3, 1, 24, {}, rows24({{kRed, kWhite, kRed}}));
  auto check = [](const QImage& picture, int x0) {
    EXPECT_PIXEL(picture, x0 + 5, 5, kRed);
    EXPECT_PIXEL(picture, x0 + 15, 5, kBlue);
    const QRgb mixed = picture.pixel(x0 + 25, 5);
    EXPECT_NEAR(qRed(mixed), 128, 3);
    EXPECT_NEAR(qBlue(mixed), 127, 3);
    EXPECT_NEAR(qGreen(mixed), 0, 3);
  };
  EmfWriter w;
  w.nullPen(1).brush(2, kBlue).select(1).select(2).rectangle(0, 0, 101, 101);
  w.stretchDiBits(QRect(0, 0, 30, 10), QRect(0, 0, 3, 1), mask, 0x00EE0086);
  w.stretchDiBits(QRect(0, 0, 30, 10), QRect(0, 0, 3, 1), image, 0x008800C6);
  check(play(w.bytes()), 0);

  // The same pair in a Windows metafile.
  MetafileWriter m;
  m.objects(2).nullPen().brush(0, kBlue).select(0).select(1).rectangle(0, 0, 101, 101);
  stretchDib(m, QRect(0, 0, 30, 10), QRect(0, 0, 3, 1), mask, 0x00EE0086);
  stretchDib(m, QRect(0, 0, 30, 10), QRect(0, 0, 3, 1), image, 0x008800C6);
  check(render(m.placeable(QRect(0, 0, 100, 100), 96)), 0);
}

TEST(EmfGradients, RectanglesAcrossAndDownAndTriangles) {
  auto vertex = [](Fields& f, int x, int y, QRgb c) {
    QByteArray b;
    put16(b, qRed(c) << 8);
    put16(b, qGreen(c) << 8);
    put16(b, qBlue(c) << 8);
    put16(b, 0);
    f.d(x).d(y).raw(b);
  };
  EmfWriter w;
  Fields across;
  across.bounds().d(2).d(1).d(0);
  vertex(across, 0, 0, kBlack);
  vertex(across, 100, 20, kWhite);
  across.d(0).d(1);
  w.record(118, across);
  Fields down;
  down.bounds().d(2).d(1).d(1);
  vertex(down, 0, 30, kRed);
  vertex(down, 100, 60, kBlue);
  down.d(0).d(1);
  w.record(118, down);
  Fields triangle;
  triangle.bounds().d(3).d(1).d(2);
  vertex(triangle, 0, 70, kRed);
  vertex(triangle, 100, 70, kGreen);
  vertex(triangle, 0, 100, kBlue);
  triangle.d(0).d(1).d(2);
  w.record(118, triangle);
  const QImage image = play(w.bytes());
  EXPECT_LT(qRed(image.pixel(5, 10)), 20);
  EXPECT_NEAR(qRed(image.pixel(50, 10)), 128, 4);
  EXPECT_GT(qRed(image.pixel(95, 10)), 235);
  EXPECT_GT(qRed(image.pixel(50, 31)), 220);
  EXPECT_GT(qBlue(image.pixel(50, 58)), 220);
  EXPECT_NEAR(qRed(image.pixel(50, 45)), 128, 6);
  EXPECT_GT(qRed(image.pixel(2, 71)), 220);
  EXPECT_GT(qGreen(image.pixel(95, 71)), 200);
  EXPECT_GT(qBlue(image.pixel(2, 97)), 200);
  EXPECT_PIXEL(image, 90, 95, kWhite);  // outside the triangle
}

// A triangle taller than the rows shaded at once: no row is left out or
// shaded twice where one band meets the next.
TEST(EmfGradients, TallTriangleShadedEvenlyDownItsLength) {
  Fields triangle;
  triangle.bounds().d(3).d(1).d(2);
  for (auto [x, y, c] : {std::tuple{0, 0, kRed}, std::tuple{0, 600, kBlue}, std::tuple{40, 600, kBlue}}) {
    QByteArray b;
    put16(b, qRed(c) << 8);
    put16(b, qGreen(c) << 8);
    put16(b, qBlue(c) << 8);
    put16(b, 0);
    triangle.d(x).d(y).raw(b);
  }
  triangle.d(0).d(1).d(2);
  EmfWriter w(QSize(40, 600));
  w.record(118, triangle);
  const QImage image = play(w.bytes());
  ASSERT_EQ(image.size(), QSize(40, 600));
  for (int y = 20; y < 600; ++y) {
    const double down = (y + 0.5) / 600;
    ASSERT_NEAR(qBlue(image.pixel(0, y)), 255 * down, 3) << "row " << y;
    ASSERT_NEAR(qRed(image.pixel(0, y)), 255 * (1 - down), 3) << "row " << y;
  }
  EXPECT_PIXEL(image, 39, 300, kWhite);  // right of the slanted side
}

TEST(EmfText, CharactersAtTheirAdvancesWithTheirBox) {
  auto inkColumns = [](const QImage& image, QRect area) {
    std::vector<int> columns;
    for (int x = area.left(); x <= area.right(); ++x)
      if (darkPixels(image, QRect(x, area.top(), 1, area.height())) > 0) columns.push_back(x);
    return columns;
  };
  {
    // Two letters 60 pixels apart by their advances: a gap between them.
    EmfWriter w(QSize(120, 40));
    w.font(1, -20, QStringLiteral("Arial")).select(1).bkMode(1).textAlign(24);
    w.textOut(5, 30, QStringLiteral("II"), {60, 10});
    const QImage image = play(w.bytes());
    const auto ink = inkColumns(image, QRect(0, 0, 120, 40));
    ASSERT_FALSE(ink.empty());
    EXPECT_LT(ink.front(), 15);
    EXPECT_GT(ink.back(), 62);
    EXPECT_TRUE(inkColumns(image, QRect(20, 0, 40, 40)).empty());
  }
  {
    // An opaque box in the background colour behind text of nothing.
    EmfWriter w(QSize(60, 40));
    w.bkColor(kBlue).textOut(0, 0, QString(), {}, 0x0002, QRect(10, 10, 20, 20));
    const QImage image = play(w.bytes());
    EXPECT_PIXEL(image, 15, 15, kBlue);
    EXPECT_PIXEL(image, 35, 15, kWhite);
  }
  {
    // "ffi" shaped into one glyph: its advance on the first letter, nothing
    // on the others; drawn together, not piled up at the end.
    EmfWriter w(QSize(200, 60));
    w.font(1, -40, QStringLiteral("DejaVu Sans")).select(1).bkMode(1).textAlign(24);
    w.textOut(5, 45, QStringLiteral("ffix"), {60, 0, 0, 30});
    const QImage image = play(w.bytes());
    EXPECT_GT(inkColumns(image, QRect(30, 0, 25, 60)).size(), 3u);
    EXPECT_GT(inkColumns(image, QRect(65, 0, 20, 60)).size(), 3u);
  }
}

TEST(EmfRecords, CommentsAndUnknownRecordsAreSkipped) {
  EmfWriter w;
  // An extended-format comment that would fill everything, then its plain twin.
  QByteArray plus("EMF+");
  put16(plus, 0x400A);  // fill rectangles
  put16(plus, 0);
  put32(plus, 28);
  put32(plus, 16);
  put32(plus, 0xFF000000);
  put32(plus, 1);
  put32(plus, 0);
  w.comment(plus).record(0x7777, Fields().d(1).d(2)).record(98, Fields().d(1));
  const QImage image = play(redBox(w).bytes());
  EXPECT_BOX(redArea(image), kRedBoxPixels);
  EXPECT_PIXEL(image, 50, 50, kWhite);
}

// A Windows metafile carrying an enhanced copy in numbered comment pieces
// plays the copy when all of it is there, and its own records otherwise.
TEST(EmbeddedEmf, PlayedWhenWholeElseTheRecords) {
  EmfWriter copy(QSize(100, 100));
  copy.nullPen(1).brush(2, kBlue).select(1).select(2).rectangle(0, 0, 101, 101);
  const QByteArray emf = copy.bytes();
  auto piece = [](const QByteArray& from, int count, int at, int length, int total, int remaining) {
    QByteArray c("WMFC");
    put32(c, 1);
    put32(c, 0x10000);
    put16(c, 0);
    put32(c, 0);
    put32(c, uint32_t(count));
    put32(c, uint32_t(length));
    put32(c, uint32_t(remaining));
    put32(c, uint32_t(total));
    return c + from.mid(at, length);
  };
  auto escape = [](MetafileWriter& w, const QByteArray& comment) {
    w.record(0x0626, Params().w(0x000F).w(int(comment.size())).raw(comment));
  };
  struct Case {
    const char* name;
    std::function<void(MetafileWriter&)> pieces;
    QRgb shown;
  };
  const int half = int(emf.size()) / 2, total = int(emf.size());
  const Case cases[] = {
      {"whole, in two pieces",
       [&](MetafileWriter& w) {
         escape(w, piece(emf, 2, 0, half, total, total - half));
         escape(w, piece(emf, 2, half, total - half, total, 0));
       },
       kBlue},
      {"a piece missing", [&](MetafileWriter& w) { escape(w, piece(emf, 2, 0, half, total, total - half)); }, kRed},
      {"pieces that disagree on the whole",
       [&](MetafileWriter& w) {
         escape(w, piece(emf, 2, 0, half, total, total - half));
         escape(w, piece(emf, 2, half, total - half, total + 4, 4));
       },
       kRed},
      {"whole but not playable",
       [&](MetafileWriter& w) {
         QByteArray broken = emf;
         broken[108 + 4] = 2;  // the first record's size
         escape(w, piece(broken, 1, 0, total, total, 0));
       },
       kRed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MetafileWriter w;
    w.objects(2);
    c.pieces(w);
    w.nullPen().brush(0, kRed).select(0).select(1).rectangle(0, 0, 101, 101);
    const QImage image = render(w.placeable(QRect(0, 0, 100, 100), 96));
    EXPECT_EQ(image.size(), QSize(100, 100));
    EXPECT_PIXEL(image, 50, 50, c.shown);
  }
}
