// Enhanced metafiles from fixtures written in code: what they paint besides
// figures (bitmaps, gradients, text), the records they skip, and the enhanced
// copy a Windows metafile may carry.

#include <functional>
#include <tuple>

#include "wmf/EmfTestSupport.h"

using namespace wmftest;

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
