// The metafile player drawing text: fonts, character sets, placement.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <utility>
#include <vector>

#include "codec/metafile/TextDecoder.h"
#include "wmf/WmfTestSupport.h"

using namespace wmftest;

TEST(WmfText, TextOutDrawsDarkGlyphsAtTheReferencePoint) {
  MetafileWriter w;
  w.objects(1).windowExt(200, 60).font(-24, "Arial").select(0).bkMode(1).textColor(kBlack);
  w.record(0x0521, Params().w(4).raw("Hell").w(10).w(20));  // length, text, y, x
  const QImage image = render(w.framed());
  EXPECT_GT(darkPixels(image, QRect(20, 10, 60, 26)), 40);
  EXPECT_EQ(darkPixels(image, QRect(0, 0, 200, 9)), 0);
  EXPECT_EQ(darkPixels(image, QRect(100, 0, 100, 60)), 0);
  EXPECT_EQ(darkPixels(image, QRect(0, 40, 200, 20)), 0);
}

TEST(WmfText, ExtTextOutFillsItsOpaqueRectangleAndClipsToIt) {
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

TEST(WmfText, BytesBecomeTheCharactersOfTheFontsEncoding) {
  using codec::wmf::SymbolFont;
  struct Case {
    const char* name;
    int charset;
    const char* face;
    QByteArray bytes;
    QString text;
    std::vector<int> bytesPerPiece;
  };
  const Case cases[] = {
      {"western", 0, "Arial", "a\x80\xE9", QString::fromUtf8("a€é"), {1, 1, 1}},
      {"default set", 1, "Arial", "\x93x\x94", QString::fromUtf8("“x”"), {1, 1, 1}},
      {"Greek", 161, "Arial", "\xC4\xE1", QString::fromUtf8("Δα"), {1, 1}},
      {"Turkish", 162, "Arial", "\xFD\xDE", QString::fromUtf8("ıŞ"), {1, 1}},
      {"Vietnamese, mark joins its letter", 163, "Arial", "a\xEC" "b", QString::fromUtf8("a\u0301b"), {2, 1}},
      {"Hebrew", 177, "Arial", "\xE0\xE1", QString::fromUtf8("אב"), {1, 1}},
      {"Arabic", 178, "Arial", "\xC7", QString::fromUtf8("ا"), {1}},
      {"Baltic", 186, "Arial", "\xE0", QString::fromUtf8("ą"), {1}},
      {"Cyrillic", 204, "Arial", "\xC4\xE0", QString::fromUtf8("Да"), {1, 1}},
      {"Thai", 222, "Tahoma", "\xA1", QString::fromUtf8("ก"), {1}},
      {"Central European", 238, "Arial", "\x8A\xF8", QString::fromUtf8("Šř"), {1, 1}},
      {"Shift-JIS, two bytes a character", 128, "MS Mincho", "A\x82\xA0" "B", QString::fromUtf8("AあB"), {1, 2, 1}},
      {"GB2312", 134, "SimSun", "\xB7\xA8\xC0\xED", QString::fromUtf8("法理"), {2, 2}},
      {"Big5", 136, "MingLiU", "\xA4\x40", QString::fromUtf8("一"), {2}},
      {"Hangul", 129, "Gulim", "\xB0\xA1", QString::fromUtf8("가"), {2}},
      {"Johab", 130, "Gulim", "\x88\x61", QString::fromUtf8("가"), {2}},
      {"lead byte cut off shows nothing", 134, "SimSun", "x\xB7", QString::fromUtf8("x"), {1, 1}},
      {"Symbol: Greek, signs, brace pieces", 2, "Symbol", "D\xB3\xEC\xED\xEE", QString::fromUtf8("Δ≥⎧⎨⎩"), {1, 1, 1, 1, 1}},
      {"Symbol under the default set", 1, "Symbol", "\xE9\xF9", QString::fromUtf8("⎡⎤"), {1, 1}},
      {"a copy of Symbol's layout", 1, "Euclid Symbol", "\xEF" "a", QString::fromUtf8("⎪α"), {1, 1}},
      {"a Unicode font named Symbol", 0, "Segoe UI Symbol", "D", QStringLiteral("D"), {1}},
      {"a symbol font of unknown layout", 2, "Math Extra", "a\xB3", QString::fromUtf8("α≥"), {1, 1}},
      {"Wingdings: dingbats, beyond the first plane too", 2, "Wingdings", "J\xFC!", QString::fromUtf8("☺✔🖉"), {1, 1, 1}},
      {"a face named for Cyrillic", 0, "Arial Cyr", "\xC4", QString::fromUtf8("Д"), {1}},
      {"a face named for Central Europe", 1, "Times New Roman CE", "\x8A", QString::fromUtf8("Š"), {1}},
      {"the record's own set wins over the name", 161, "Arial Cyr", "\xC4", QString::fromUtf8("Δ"), {1}},
      {"Symbol's empty places", 2, "Symbol", "\x80x", QString::fromUtf8("ξ"), {1, 1}},
      {"Wingdings 2: pens, check boxes, stars", 2, "Wingdings 2", "!T\xAB", QString::fromUtf8("🖊☒🞗"), {1, 1, 1}},
      {"Wingdings 3: arrows in fours, all through 0xEF", 2, "Wingdings 3", "!\x7F\x80\xEF\xF0",
       QString::fromUtf8("⭠🞃⯅🢗"), {1, 1, 1, 1, 1}},
      {"MT Extra: ellipses, script l, accents spacing", 2, "MT Extra", "L\x4Bl\x24\xA1", QString::fromUtf8("⋯…ℓˆℝ"),
       {1, 1, 1, 1, 1}},
      {"MT Extra under the western set", 0, "mt extra", "h", QString::fromUtf8("ℏ"), {1}},
  };
  codec::wmf::TextDecoder decoder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto named = codec::wmf::scriptFace(QString::fromLatin1(c.face), c.charset);
    const auto decoded = decoder.decode(c.bytes, named.charset, codec::wmf::symbolFontOf(named.face, named.charset));
    EXPECT_EQ(decoded.text.toStdU16String(), c.text.toStdU16String());
    std::vector<int> bytes;
    for (const auto& piece : decoded.pieces) bytes.push_back(piece.bytes);
    EXPECT_EQ(bytes, c.bytesPerPiece);
  }
}

TEST(WmfText, SymbolFontShowsGreekNotLatin) {
  // Symbol's "D" must look like the Greek code page's Delta, not like "D".
  auto picture = [](const char* face, int charset, const char* text) {
    MetafileWriter w;
    w.objects(1).windowExt(60, 60).font(-40, face, 0, charset).select(0).bkMode(1).textAlign(24);
    w.textOut(10, 45, text);
    return render(w.framed());
  };
  const QImage symbol = picture("Symbol", 2, "D");
  const QImage greek = picture("Times New Roman", 161, "\xC4");
  const QImage latin = picture("Times New Roman", 0, "D");
  EXPECT_GT(darkPixels(symbol, symbol.rect()), 30);
  EXPECT_EQ(symbol, greek);
  EXPECT_NE(symbol, latin);
}

namespace {

// The box of the dark pixels.
QRect inkBox(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (qGray(image.pixel(x, y)) < 128) box |= QRect(x, y, 1, 1);
  return box;
}

}  // namespace

TEST(WmfText, WidthFieldStretchesOnlyWhenItClearlyAsksTo) {
  // Arial 40 pixels high, whose lowercase letters average 17.7 pixels. A
  // width near that average is the natural face; one near the height was
  // measured against the height, so 34 is that much narrower than the
  // height; far from both, the face is condensed or expanded from the
  // average. Tahoma is shown by a wider stand-in: its own average, 17,
  // is no reason to squeeze the stand-in, but a width far below it is.
  auto inkWidth = [](const char* face, int width) {
    MetafileWriter w;
    w.objects(1).windowExt(1800, 60).font(-40, face, 0, 0, width).select(0).bkMode(1).textAlign(24);
    w.textOut(0, 45, "The quick brown fox");
    return double(inkBox(render(w.framed())).width());
  };
  struct Case {
    const char* face;
    int width;
    double low, high;  // of the natural width
  } const cases[] = {{"Arial", 18, 0.97, 1.03},  {"Arial", 16, 0.97, 1.03}, {"Arial", 34, 0.80, 0.90},
                     {"Arial", 40, 0.97, 1.03},  {"Arial", 9, 0.45, 0.58},  {"Arial", 70, 3.3, 4.3},
                     {"Tahoma", 17, 0.97, 1.03}, {"Tahoma", 40, 0.97, 1.03}, {"Tahoma", 7, 0.25, 0.40}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    SCOPED_TRACE(c.width);
    const double natural = inkWidth(c.face, 0);
    ASSERT_GT(natural, 200);
    const double ratio = inkWidth(c.face, c.width) / natural;
    EXPECT_GE(ratio, c.low);
    EXPECT_LE(ratio, c.high);
  }
}

TEST(WmfText, FacesAreFoundInListsAndUnderTheirMetricTwins) {
  auto picture = [](const char* face) {
    MetafileWriter w;
    w.objects(1).windowExt(200, 40).font(-24, face).select(0).bkMode(1).textAlign(24);
    w.textOut(0, 30, "Wagon");
    return render(w.framed());
  };
  EXPECT_EQ(picture("Segoe UI;Tahoma;Arial Unicode MS"), picture("Tahoma"));
  EXPECT_EQ(picture("No Such Face; Times New Roman"), picture("Times New Roman"));
  EXPECT_EQ(picture("Bitstream Vera Sans"), picture("DejaVu Sans"));
  EXPECT_NE(picture("Bitstream Vera Sans"), picture("Arial"));
}

TEST(WmfText, ExtraCharacterSpacingIsNotDrawn) {
  // Spacing set between characters leaves text as it is, turned or not,
  // and whether its glyphs are turned with it or not.
  for (const auto& [escapement, orientation] : {std::pair{0, 0}, {600, 600}, {600, 1700}}) {
    SCOPED_TRACE(escapement);
    SCOPED_TRACE(orientation);
    auto picture = [&](int extra) {
      MetafileWriter w;
      w.objects(1).windowExt(300, 300).font(20, "Verdana", escapement, 0, 0, orientation).select(0).bkMode(1);
      w.record(0x0108, {extra}).textOut(20, 250, "I am the string");
      return render(w.framed());
    };
    const QImage plain = picture(0);
    EXPECT_GT(darkPixels(plain, plain.rect()), 100);
    EXPECT_EQ(picture(10), plain);
  }
}

TEST(WmfText, DoubleByteCharacterAdvancesByTheSumOfItsBytes) {
  // Two Chinese characters, each with advances 30 and 0 for its two bytes:
  // drawn side by side in 60 pixels. Read as four western characters, the
  // fourth would land beyond.
  MetafileWriter w;
  w.objects(1).windowExt(120, 40).font(-24, "SimSun", 0, 134).select(0).bkMode(1).textAlign(24);
  w.extTextOut(0, 30, "\xB7\xA8\xB7\xA8", {30, 0, 30, 0});
  const QImage image = render(w.framed());
  EXPECT_GT(darkPixels(image, QRect(0, 0, 30, 40)), 20);
  EXPECT_GT(darkPixels(image, QRect(30, 0, 30, 40)), 20);
  EXPECT_EQ(darkPixels(image, QRect(62, 0, 58, 40)), 0);
}

TEST(WmfText, SpacingGivenInPairsAdvancesByItsFirstHalves) {
  // With the pairs option each advance comes with a vertical one: three
  // characters 30 pixels apart, not a third on top of the second.
  MetafileWriter w;
  w.objects(1).windowExt(120, 40).font(-24, "Arial").select(0).bkMode(1).textAlign(24);
  w.record(0x0A32, Params().w(30).w(0).w(3).w(0x2000).raw("HHH").raw(QByteArray(1, 0)).w(30).w(0).w(30).w(0).w(30).w(0));
  const QImage image = render(w.framed());
  for (int x : {0, 30, 60}) EXPECT_GT(darkPixels(image, QRect(x, 0, 30, 40)), 20) << x;
  EXPECT_EQ(darkPixels(image, QRect(92, 0, 28, 40)), 0);
}

TEST(WmfText, RotatedTextAtTheCurrentPositionStaysOnItsBaseline) {
  // Turned a quarter counterclockwise, each character drawn at the current
  // position goes above the one before (about 29 pixels on), in one column
  // left of x = 100.
  MetafileWriter w;
  w.objects(1).windowExt(200, 200).font(-40, "Arial", 900).select(0).bkMode(1).textAlign(0x18 | 0x01);
  w.moveTo(100, 190).textOut(0, 0, "H").textOut(0, 0, "H").textOut(0, 0, "H");
  const QImage image = render(w.framed());
  EXPECT_EQ(darkPixels(image, QRect(102, 0, 98, 200)), 0);
  EXPECT_EQ(darkPixels(image, QRect(0, 0, 55, 200)), 0);
  EXPECT_EQ(darkPixels(image, QRect(0, 0, 200, 90)), 0);
  for (int top : {160, 131, 102}) EXPECT_GT(darkPixels(image, QRect(60, top, 42, 28)), 30) << top;
}

TEST(WmfText, RotatedTextOfAPlainPictureIsInside) {
  // Framed by what it draws, a picture holding only upright-turned text is
  // tall and narrow, and the text fills it.
  MetafileWriter w;
  w.objects(1).windowExt(2000, 2000).font(-400, "Arial", 900).select(0).bkMode(1);
  w.textOut(1000, 1000, "HHHHHH");
  const QImage image = render(w.plain());
  EXPECT_GT(image.height(), 3 * image.width());
  const int half = image.height() / 2;
  EXPECT_GT(darkPixels(image, QRect(0, 0, image.width(), half)), 50);
  EXPECT_GT(darkPixels(image, QRect(0, half, image.width(), half)), 50);
}

TEST(WmfText, VerticalFaceSetsIdeographsUprightInAColumn) {
  // "一" is one horizontal stroke. In the vertical form of a face, turned to
  // run downwards, each stays a horizontal stroke and the next comes below;
  // Latin letters lie on their side as the baseline does.
  auto picture = [](const char* face, int escapement, QPoint at) {
    MetafileWriter w;
    w.objects(1).windowExt(120, 120).font(-32, face, escapement, 128).select(0).bkMode(1).textAlign(24);
    w.textOut(at.x(), at.y(), "\x88\xea\x88\xea");
    return render(w.framed());
  };
  const QRect upright = inkBox(picture("@MS Mincho", 2700, {60, 10}));
  const QRect sideways = inkBox(picture("MS Mincho", 2700, {60, 10}));
  const QRect across = inkBox(picture("MS Mincho", 0, {10, 60}));
  ASSERT_FALSE(upright.isEmpty());
  // Two strokes one below the other: a column much taller than it is wide.
  EXPECT_GT(upright.height(), 2 * upright.width() / 3);
  EXPECT_LT(upright.width(), across.width() / 2 + 8);
  // Each stroke is as wide as it is across, not as thin as on its side.
  EXPECT_GT(upright.width(), 2 * sideways.width());
}
