// SVG and SVGZ from documents written in the tests: the size a document asks
// for, compression, what is never fetched, bad input, and the drawing kept to
// be rendered again at another size.

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QBuffer>
#include <QTemporaryDir>
#include <zlib.h>

using namespace fixtures;
using codec::CodecImage;
using codec::ImageFormat;

namespace {

QByteArray gzip(const QByteArray& text) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 9, Z_DEFAULT_STRATEGY);
  QByteArray out(int(deflateBound(&z, uLong(text.size()))), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.constData()));
  z.avail_in = uInt(text.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = uInt(out.size());
  deflate(&z, Z_FINISH);
  out.resize(int(z.total_out));
  deflateEnd(&z);
  return out;
}

QByteArray svg(const char* attributes, const char* body = "") {
  return QByteArray("<?xml version=\"1.0\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" "
                    "xmlns:xlink=\"http://www.w3.org/1999/xlink\" ") +
         attributes + ">" + body + "</svg>";
}

QImage read(const QByteArray& bytes, codec::PictureInfo* info = nullptr,
            codec::ReadLimits limits = codec::defaultReadLimits()) {
  codec::PictureInfo local;
  return codec::readPicture(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()),
                            info ? info : &local, limits);
}

int refusal(const QByteArray& bytes, codec::ReadLimits limits = codec::defaultReadLimits()) {
  try {
    read(bytes, nullptr, limits);
  } catch (const forms::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

QByteArray pngOf(QRgb colour) {
  QImage image(8, 8, QImage::Format_RGB32);
  image.fill(colour);
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return bytes;
}

}  // namespace

TEST(ReadSvg, SizeFromWidthAndHeightElseTheViewBoxElseWhatIsDrawn) {
  struct Case {
    const char* attributes;
    const char* body;
    QSize size;
  };
  const Case cases[] = {
      {"width=\"40\" height=\"30\"", "", {40, 30}},
      {"width=\"30pt\" height=\"15pt\"", "", {40, 20}},         // 96 pixels an inch
      {"width=\"1in\" height=\"2.54cm\"", "", {96, 96}},
      {"width=\"10.2\" height=\"7.9\"", "", {11, 8}},           // a part pixel still shows
      {"viewBox=\"0 0 64 32\"", "", {64, 32}},
      {"width=\"100%\" height=\"100%\" viewBox=\"5 5 20 10\"", "", {20, 10}},
      {"width=\"80\" viewBox=\"0 0 20 10\"", "", {80, 40}},     // one side given: the box's proportions
      {"height=\"5mm\" viewBox=\"0 0 20 10\"", "", {38, 19}},
      {"", "<rect x=\"2\" y=\"3\" width=\"20\" height=\"9\"/>", {22, 12}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    codec::PictureInfo info;
    const QImage image = read(svg(c.attributes, c.body), &info);
    EXPECT_EQ(image.size(), c.size);
    EXPECT_EQ(info.format, ImageFormat::Svg);
    EXPECT_EQ(QSize(info.width, info.height), c.size);
    EXPECT_EQ(info.bitsPerPixel, 32);
    EXPECT_EQ(info.dpi, 96);
  }
}

// The same document as text and compressed, whatever the name; a BOM, a
// document type and comments before the root, and a prefixed root.
TEST(ReadSvg, PlainOrCompressedUnderAnyName) {
  const QByteArray doc = svg("width=\"20\" height=\"10\"", "<rect width=\"10\" height=\"10\" fill=\"#0000ff\"/>");
  QByteArray prolog = doc;
  prolog.replace("<svg", "<!-- made by hand --><!DOCTYPE svg [ <!ENTITY x \"y\"> ]>\n<svg");
  prolog.prepend("\xEF\xBB\xBF");
  QByteArray prefixed = doc;
  prefixed.replace("<svg xmlns=", "<s:svg xmlns:s=\"http://www.w3.org/2000/svg\" xmlns=").replace("</svg>", "</s:svg>");
  QTemporaryDir dir;
  for (const auto& [name, bytes] : {std::pair{"a.svg", doc}, {"b.svgz", gzip(doc)}, {"c.jpg", gzip(doc)},
                                    {"d.svg", prolog}, {"e.svg", prefixed}}) {
    SCOPED_TRACE(name);
    expectPicture(writeFile(dir, QString::fromLatin1(name), bytes), ImageFormat::Svg, 20, 10, 32, 96,
                  {{2, 2, 0x0000ff}, {9, 9, 0x0000ff}, {15, 5, 0, 0}});
  }
}

// Alpha is kept: a half transparent black is premultiplied black at half
// alpha, and what is not drawn is clear.
TEST(ReadSvg, TransparencyAndText) {
  const QImage image = read(svg("width=\"60\" height=\"20\"",
                                "<rect width=\"10\" height=\"10\" fill=\"#000\" fill-opacity=\"0.5\"/>"
                                "<text x=\"12\" y=\"16\" font-family=\"sans-serif\" font-size=\"16\">Hg</text>"));
  EXPECT_EQ(image.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_NEAR(qAlpha(image.pixel(5, 5)), 128, 2);
  EXPECT_EQ(qRed(image.pixel(5, 5)), 0);
  EXPECT_EQ(qAlpha(image.pixel(5, 15)), 0);
  // The text is drawn in an installed face: there is ink where the letters are.
  int ink = 0;
  for (int y = 0; y < 20; ++y)
    for (int x = 12; x < 60; ++x) ink += qGray(image.pixel(x, y)) < 128 && qAlpha(image.pixel(x, y)) > 128;
  EXPECT_GT(ink, 20);
}

// Only what the file holds is drawn: a picture named by a file address, by a
// path beside the document, or by a web address stays out, while one
// carried in a data: address is drawn.
TEST(ReadSvg, NeverFetchesWhatLiesOutsideTheFile) {
  QTemporaryDir dir;
  const QString png = writeFile(dir, QStringLiteral("red.png"), pngOf(qRgb(255, 0, 0)));
  const QByteArray inlined = "data:image/png;base64," + pngOf(qRgb(0, 255, 0)).toBase64();
  const QByteArray body = "<image x=\"0\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"file://" +
                          png.toUtf8() +
                          "\"/>"
                          "<image x=\"8\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"red.png\"/>"
                          "<image x=\"16\" y=\"0\" width=\"8\" height=\"8\" href=\"http://127.0.0.1:9/red.png\"/>"
                          "<image x=\"24\" y=\"0\" width=\"8\" height=\"8\" xlink:href=\"" +
                          inlined + "\"/>";
  const QString file = writeFile(dir, QStringLiteral("links.svg"), svg("width=\"32\" height=\"8\"", body.constData()));
  expectPicture(file, ImageFormat::Svg, 32, 8, 32, 96,
                {{4, 4, 0, 0}, {12, 4, 0, 0}, {20, 4, 0, 0}, {28, 4, 0x00ff00}});
}

TEST(ReadSvg, BadDocumentsAreRefused) {
  codec::ReadLimits small{1 << 20};
  struct Case {
    const char* name;
    QByteArray bytes;
    codec::ReadLimits limits;
    int error;
  };
  const QByteArray plain = svg("width=\"10\" height=\"10\"");
  QByteArray bomb(8 << 20, ' ');  // inflates past what a picture may take
  bomb.prepend(plain);
  const Case cases[] = {
      {"not closed", "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"><rect",
       codec::defaultReadLimits(), forms::ErrInvalidPicture},
      {"no size at all", svg(""), codec::defaultReadLimits(), forms::ErrInvalidPicture},
      {"zero width", svg("width=\"0\" height=\"10\""), codec::defaultReadLimits(), forms::ErrInvalidPicture},
      {"negative box", svg("viewBox=\"0 0 -5 10\""), codec::defaultReadLimits(), forms::ErrInvalidPicture},
      {"huge", svg("width=\"100000\" height=\"100000\""), codec::defaultReadLimits(), forms::ErrOutOfMemory},
      {"cut short", gzip(plain).left(20), codec::defaultReadLimits(), forms::ErrInvalidPicture},
      {"inflates too far", gzip(bomb), small, forms::ErrOutOfMemory},
      {"html", "<!DOCTYPE html><html><svg width=\"10\" height=\"10\"/></html>", codec::defaultReadLimits(),
       forms::ErrInvalidPicture},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(refusal(c.bytes, c.limits), c.error);
  }
}

// A drawing is kept with its picture and renders anew at any size: an edge
// half way through a pixel at the drawing's size falls on a pixel boundary
// at ten times that size, which scaling the pixels could not give.
TEST(ReadSvg, DrawingRendersAgainAtAnotherSize) {
  QTemporaryDir dir;
  const QString file = writeFile(
      dir, QStringLiteral("edge.svg"),
      svg("width=\"10\" height=\"4\"", "<rect x=\"0\" y=\"0\" width=\"2.5\" height=\"4\" fill=\"#000\"/>"));
  CodecImage image;
  image.LoadFile(file);
  EXPECT_NEAR(qAlpha(image.Picture().pixel(2, 1)), 128, 2);
  const auto drawing = image.KeptDrawing();
  ASSERT_NE(drawing, nullptr);
  EXPECT_EQ(drawing->naturalSize(), QSize(10, 4));
  const QImage big = drawing->render(QSize(100, 40));
  ASSERT_EQ(big.size(), QSize(100, 40));
  EXPECT_EQ(big.pixel(24, 20), qRgb(0, 0, 0));
  EXPECT_EQ(big.pixel(25, 20), qRgba(0, 0, 0, 0));
  // Stretched out of proportion as asked, and refused past the memory ceiling.
  EXPECT_EQ(drawing->render(QSize(20, 40)).pixel(4, 39), qRgb(0, 0, 0));
  EXPECT_THROW(drawing->render(QSize(1 << 20, 1 << 20)), forms::RuntimeError);
}
