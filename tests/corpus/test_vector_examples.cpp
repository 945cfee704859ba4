// Drawings written by today's drawing programs (SVG, EMF, and a WMF carrying
// an EMF copy), opened as the program opens them and held to the pictures
// that came with them. The files are real files kept outside the project
// (GLYPHSMITH_EXAMPLES names their folder); without them the tests skip.
//
// The references of the metafiles are their source drawings, which an EMF
// cannot hold exactly (gradients, alpha): each picture is compared with its
// reference as a drawing, both cut to what they draw and brought to one size.

#include "codec/CodecImage.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <cstdlib>
#include <gtest/gtest.h>

namespace {

QString examples() { return QString::fromUtf8(GLYPHSMITH_EXAMPLES); }

QImage onWhite(const QImage& image) {
  QImage out(image.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, image);
  return out;
}

// The box of everything not white.
QRect drawn(const QImage& image) {
  QRect box;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
  return box;
}

// Mean difference per channel, 0 to 255, of the two drawings cut to what
// they draw and scaled to 64 x 64 (or compared as they are, when `whole`).
double difference(QImage a, QImage b, bool whole) {
  a = onWhite(a);
  b = onWhite(b);
  if (!whole) {
    a = a.copy(drawn(a)).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    b = b.copy(drawn(b)).scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  }
  if (a.size() != b.size()) return 255;
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  return sum / (3.0 * a.width() * a.height());
}

}  // namespace

TEST(VectorExamples, EachDrawingAgainstItsReference) {
  if (!QDir(examples()).exists()) GTEST_SKIP() << "no examples at " << examples().toStdString();
  struct Case {
    const char* file;
    const char* reference;
    codec::ImageFormat format;
    QSize size;
    bool whole;       // compared pixel for pixel, not as a drawing
    double mostMean;  // mean difference allowed
  };
  // The exported metafiles differ from their sources by what EMF cannot
  // hold (one writer turns gradients with alpha into flat greys) and by
  // anti-aliasing; the bounds hold what is drawn where, and fail when a
  // class of records is dropped or misplaced. The masked bitmaps of the
  // first writer's server and globe, played bit by bit as they once were,
  // differ by 27.
  const Case cases[] = {
      {"svg_icon.svg", "svg_icon.svg.reference.png", codec::ImageFormat::Svg, {376, 376}, true, 1},
      {"lo__clipart__apacheconf.emf", "clipart__apacheconf.source-svg.png", codec::ImageFormat::Emf, {158, 158}, false, 20},
      {"lo__clipart__apacheconf.wmf", "clipart__apacheconf.source-svg.png", codec::ImageFormat::Wmf, {158, 158}, false, 20},
      {"lo__clipart__a_boy_plays_soccer_01.emf", "clipart__a_boy_plays_soccer_01.source-svg.png",
       codec::ImageFormat::Emf, {717, 1046}, false, 10},
      {"ink__clipart__a_boy_plays_soccer_01.emf", "clipart__a_boy_plays_soccer_01.source-svg.png",
       codec::ImageFormat::Emf, {794, 1122}, false, 10},
      {"ink__clipart__apacheconf.emf", "clipart__apacheconf.source-svg.png", codec::ImageFormat::Emf, {174, 174}, false,
       65},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    codec::CodecImage image;
    ASSERT_NO_THROW(image.LoadFile(examples() + QLatin1Char('/') + QLatin1String(c.file)));
    EXPECT_EQ(image.Format(), c.format);
    EXPECT_EQ(QSize(image.Width(), image.Height()), c.size);
    const QImage reference(examples() + QLatin1Char('/') + QLatin1String(c.reference));
    ASSERT_FALSE(reference.isNull());
    EXPECT_LE(difference(image.Picture(), reference, c.whole), c.mostMean);
  }
}
