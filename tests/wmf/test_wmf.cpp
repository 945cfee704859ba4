// The metafile player: recognising metafiles, framing the picture, and
// refusing or surviving damaged ones.

#include <gtest/gtest.h>

#include <QImage>
#include <cstdint>
#include <functional>

#include "codec/metafile/Wmf.h"
#include "forms/RuntimeError.h"
#include "wmf/WmfTestSupport.h"

using namespace wmftest;

using codec::wmf::looksLikeWmf;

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

TEST(WmfRender, PlainPictureUnitsAreReadFromWhatItDraws) {
  // A window's units are pixels or twips, whichever the drawing looks like.
  // Small text, thin pens and bitmaps at their own size say pixels, and the
  // window is then the frame: a window of 324 x 252 opens at that size,
  // leaving out what strays past it. Tall text, wide pens and bitmaps
  // stretched twentyfold say twips, and what is drawn is the frame: a box
  // of 300 x 200 units opens at 15 x 10. The window's size tells only when
  // the drawing says nothing.
  const QByteArray pixel = dib(2, 2, 24, {}, QByteArray(16, '\0'));
  struct Case {
    const char* name;
    std::function<void(MetafileWriter&)> build;
    QSize size;
  };
  const Case cases[] = {
      {"a chart: text a dozen units high, one-unit pens",
       [](MetafileWriter& w) {
         w.windowExt(324, 252).font(-13, "Arial").select(2).pen(0, 1, kBlack).select(3);
         w.moveTo(0, 0).lineTo(300, 0).lineTo(300, 200).textOut(10, 10, "100").lineTo(400, 300);
       },
       {324, 252}},
      {"pixels, most of the drawing outside the window",
       [](MetafileWriter& w) { w.windowExt(100, 100).font(-13, "Arial").select(2).rectangle(50, 50, 350, 250); },
       {300, 200}},
      {"a formula: text hundreds of units high",
       [](MetafileWriter& w) {
         w.windowExt(324, 252).font(-300, "Arial").select(2).rectangle(0, 0, 300, 400).textOut(0, 0, "x");
       },
       {15, 20}},
      {"a bitmap at its own size in a wide window",
       [&](MetafileWriter& w) {
         w.windowExt(1600, 1200).rectangle(0, 0, 300, 200);
         stretchDib(w, QRect(0, 0, 2, 2), QRect(0, 0, 2, 2), pixel);
       },
       {1600, 1200}},
      {"a bitmap stretched twentyfold",
       [&](MetafileWriter& w) {
         w.windowExt(324, 252).rectangle(0, 0, 300, 200);
         stretchDib(w, QRect(0, 0, 40, 40), QRect(0, 0, 2, 2), pixel);
       },
       {15, 10}},
      {"pens dozens of units wide",
       [](MetafileWriter& w) {
         w.windowExt(324, 252).rectangle(0, 0, 300, 200).pen(0, 30, kBlack).select(2).moveTo(100, 100).lineTo(200, 100);
       },
       {15, 10}},
      {"only a small window", [](MetafileWriter& w) { w.windowExt(324, 252).rectangle(0, 0, 300, 200); }, {324, 252}},
      {"only a large window", [](MetafileWriter& w) { w.windowExt(4800, 1792).rectangle(0, 0, 300, 200); }, {15, 10}},
  };
  for (const Case& c : cases) {
    MetafileWriter w;
    w.objects(4).nullPen().brush(0, kRed).select(0).select(1);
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
