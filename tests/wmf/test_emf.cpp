// Enhanced metafiles from fixtures written in code, one class of records at a
// time: framing, mapping, figures and paths, pens and clipping.

#include <functional>

#include "wmf/EmfTestSupport.h"

using namespace wmftest;

// Each case builds its own writer, plays it, and checks both the picture's size and where the red
// box falls in it.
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
         // The printer case draws its own box in device units finer than the screen's, and must
         // still land on the same pixels as the screen case.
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
         // Only the frame's area is shown, and its corner becomes the picture's origin, so the box
         // moves up and to the left.
         w.frame(QRect(265, 529, 1588, 1323));  // (10, 20) to (70, 70) on the screen
         return redBox(w);
       },
       {60, 50},
       {QPoint(0, 0), QPoint(18, 18)}},
      {"no frame: the bounds of what was drawn",
       [] {
         EmfWriter w(QSize(40, 45));
         // With an empty frame, the 40 by 45 size passed to the writer is what the picture must
         // come out as.
         w.frame(QRect(0, 0, 0, 0));
         return redBox(w);
       },
       {40, 45},
       kRedBoxPixels},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // SCOPED_TRACE above makes every failure name its case.
    const QImage image = play(c.make().bytes());
    EXPECT_EQ(image.size(), c.size);
    EXPECT_BOX(redArea(image), c.red);
  }
}

// The 60 by 50 picture is played into 240 by 100: four times across and twice down.
TEST(EmfFrame, PlayedToFillAnotherSize) {
  EmfWriter w(QSize(60, 50));
  redBox(w).pen(3, 0, 0, kBlack).select(3).moveTo(0, 45).lineTo(60, 45);
  const QImage big = play(w.bytes(), QSize(240, 100));
  ASSERT_EQ(big.size(), QSize(240, 100));
  EXPECT_BOX(redArea(big), QRect(QPoint(40, 40), QPoint(118, 78)));
  // The black line at y 45 lands near y 90. The one-pixel column at x 150 must cross exactly one
  // dark pixel, even though y is doubled.
  EXPECT_EQ(darkPixels(big, QRect(150, 0, 1, 100)), 1);  // a cosmetic pen stays one pixel
}

TEST(EmfFrame, MalformedFilesAreRefused) {
  EmfWriter good;
  redBox(good);
  const QByteArray bytes = good.bytes();
  // Writes a little-endian 32-bit value into a copy of the good file at a byte offset. The first
  // record starts at byte 108, and its size field at 108 + 4.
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
    // Every malformed case must end in the same error, not a crash or a partial picture.
    EXPECT_EQ(refusal(c.bytes), forms::ErrInvalidPicture);
  }
  // A null pointer with size zero is not taken for an enhanced metafile.
  EXPECT_FALSE(codec::wmf::looksLikeEmf(nullptr, 0));
  EXPECT_TRUE(codec::wmf::looksLikeEmf(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size())));
}

// Each case sets up mapping on a 100 by 100 picture before the red box is drawn, so the box's
// pixels show the mapping in force.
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
    // The outer ring and the hole are wound the same way. The even-odd rule leaves (50, 50) white,
    // and the nonzero rule fills it.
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
  // Each thin strip crosses one stroke, and exactly one dark pixel there shows the stroke both
  // drawn and one pixel thick.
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
  // The square runs from 20 to 80, so (50, 50) is inside, (50, 20) on its top edge, and (10, 10)
  // outside.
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
    // A case with no black outline expects its edge pixel to match the inside.
    EXPECT_PIXEL(image, 50, 20, c.outline == kBlack ? kBlack : c.inside);
    EXPECT_PIXEL(image, 10, 10, c.outside);
  }
}

// Scaled by four, the line from (5, 12) to (20, 12) runs from (20, 48) to (80, 48). The column at
// x 30 measures its thickness, and the row at y 48 counts its dark pixels, give or take four.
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
    // The null stock pen case has already selected its pen, so object 1 must not replace it.
    if (std::string(c.name) != "the null stock pen") w.select(1);
    w.moveTo(5, 12).lineTo(20, 12);
    const QImage image = play(w.bytes());
    EXPECT_EQ(darkPixels(image, QRect(30, 30, 1, 40)), c.thickness);
    EXPECT_NEAR(darkPixels(image, QRect(20, 48, 60, 1)), c.along, 4);
  }
}

// Each clip is set before a red rectangle covering the whole picture, so white points show what
// the clip kept out.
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
    // Each expected point is checked on its own, so one failure still reports the others.
    for (const auto& [at, colour] : c.expect) EXPECT_PIXEL(image, at.x(), at.y(), colour);
  }
}
