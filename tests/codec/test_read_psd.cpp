// PSD and PSB composites written byte by byte in every layout the reader
// takes, one written by ImageMagick, and the files it refuses.

#include "PsdFiles.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using fixtures::encodePsd;
using fixtures::PsdLayout;

namespace {

// Gives each channel a repeatable sample from its position, so the encoder and the expectation
// agree without a stored table. One-bit samples alternate with the parity of x + y + ch, 16-bit
// ones are spread over the full range by the factor 263, and 8-bit ones keep the low byte. For
// example, ch 0 at (1, 0) in 8 bits is 53 + 7 = 60.
uint32_t sampleOf(int ch, int x, int y, int depth) {
  const uint32_t v = uint32_t(x * 53 + y * 91 + ch * 67 + (x ^ y) * 7);
  if (depth == 1) return (x + y + ch) & 1;
  return depth == 16 ? (v * 263) & 0xffff : v & 0xff;
}

// Rounds a 16-bit sample to the nearest 8-bit value and passes 8-bit samples through: 65535 gives
// 255, 32768 gives 128.
uint32_t eight(uint32_t v, int depth) { return depth == 16 ? (v * 255 + 32767) / 65535 : v; }

// What the composite shows over white, worked out plainly from the samples.
QRgb expectedOnWhite(const PsdLayout& s, int x, int y) {
  // Reads a channel's sample at the layout's depth, already brought down to 8 bits.
  auto at = [&](int ch) { return eight(sampleOf(ch, x, y, s.depth), s.depth); };
  uint32_t r, g, b;
  switch (s.mode) {
    // Bitmap mode reads the one-bit sample whatever the depth: a set bit is black.
    case 0: r = g = b = sampleOf(0, x, y, 1) ? 0 : 255; break;
    case 2: {
      // The index is mapped through the palette this check expects the encoder to write, for
      // example index 10 gives 30, 80, 130.
      const uint32_t i = at(0);
      r = (i * 3) & 0xff, g = (i * 4 + 40) & 0xff, b = (i * 5 + 80) & 0xff;
      break;
    }
    case 3: r = at(0), g = at(1), b = at(2); break;
    // Each of the first three samples is scaled by the fourth with rounding, for example 200 with
    // 128 gives (25600 + 127) / 255 = 100.
    case 4:
      r = (at(0) * at(3) + 127) / 255, g = (at(1) * at(3) + 127) / 255, b = (at(2) * at(3) + 127) / 255;
      break;
    // Grey and duotone, and any other mode, show their first channel as grey.
    default: r = g = b = at(0);
  }
  if (s.alpha) {
    // Stored matted with white; over white that is what shows, never lighter than the white let through.
    const uint32_t white = 255 - at(fixtures::psdColours(s.mode));
    r = std::max(r, white), g = std::max(g, white), b = std::max(b, white);
  }
  return qRgb(int(r), int(g), int(b));
}

// Flattens a picture onto opaque white so that premultiplied pictures can be compared pixel by
// pixel with expectedOnWhite.
QImage onWhite(const QImage& img) {
  QImage out(img.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, img);
  return out;
}

// The reader fills info and throws forms::RuntimeError when it refuses the bytes.
QImage read(const QByteArray& file, codec::PictureInfo* info) {
  return codec::readPicture(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), info);
}

// Returns the error number and text, or "decoded" when nothing was thrown, so a file that loads
// fails the comparison with a readable message.
QString refusal(const QByteArray& file) {
  codec::PictureInfo info;
  try {
    read(file, &info);
  } catch (const forms::RuntimeError& e) {
    return QString::number(e.number()) + QStringLiteral(" - ") + e.description();
  }
  return QStringLiteral("decoded");
}

}  // namespace

// The expected depth is the stored channels times the sample depth, for example RGB with alpha at
// 16 bits is 4 x 16 = 64 and CMYK with alpha at 16 bits is 80.
TEST(ReadPsd, EveryLayoutShowsItsComposite) {
  struct Case {
    const char* name;
    PsdLayout s;
    int depth;
  } cases[] = {
      {"rgb raw", {3, 8, 7, 5}, 24},
      {"rgb rle", {3, 8, 300, 4, 0, true}, 24},
      {"rgb 16 rle", {3, 16, 9, 6, 0, true}, 48},
      {"rgb alpha", {3, 8, 6, 5, 0, false, false, true}, 32},
      {"rgb alpha 16 rle", {3, 16, 6, 5, 0, true, false, true}, 64},
      {"rgb, extra channel not alpha", {3, 8, 6, 5, 5}, 24},
      {"psb rle", {3, 8, 140, 3, 0, true, true}, 24},
      {"psb alpha raw", {3, 8, 5, 4, 0, false, true, true}, 32},
      {"grey", {1, 8, 4, 9}, 8},
      {"grey 16", {1, 16, 4, 9, 0, true}, 16},
      {"grey alpha", {1, 8, 4, 9, 0, true, false, true}, 16},
      {"duotone", {8, 8, 5, 5}, 8},
      {"indexed", {2, 8, 16, 16, 0, true}, 8},
      {"cmyk", {4, 8, 8, 3}, 32},
      {"cmyk 16 rle alpha", {4, 16, 8, 3, 0, true, false, true}, 80},
      {"bitmap", {0, 1, 13, 3}, 1},
      {"bitmap rle", {0, 1, 21, 2, 0, true}, 1},
      {"1 x 1", {3, 8, 1, 1, 0, true}, 24},
  };
  for (const Case& c : cases) {
    const QByteArray file = encodePsd(c.s, [&](int ch, int x, int y) { return sampleOf(ch, x, y, c.s.depth); });
    codec::PictureInfo info;
    QImage picture;
    ASSERT_NO_THROW(picture = read(file, &info)) << c.name;
    ASSERT_EQ(picture.size(), QSize(c.s.width, c.s.height)) << c.name;
    EXPECT_EQ(info.format, codec::ImageFormat::Psd) << c.name;
    EXPECT_EQ(info.bitsPerPixel, c.depth) << c.name;
    EXPECT_EQ(picture.format(), c.s.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32) << c.name;
    const QImage shown = onWhite(picture);
    // Every wrong pixel is counted, but only the first three of each case are reported.
    int wrong = 0;
    for (int y = 0; y < c.s.height; ++y)
      for (int x = 0; x < c.s.width; ++x)
        if (shown.pixel(x, y) != expectedOnWhite(c.s, x, y) && wrong++ < 3)
          ADD_FAILURE() << c.name << " at " << x << "," << y << ": " << std::hex << shown.pixel(x, y) << " not "
                        << expectedOnWhite(c.s, x, y);
  }
}

TEST(ReadPsd, ResolutionFromItsResourceAndNoneWhenAbsentOrNonsense) {
  // The resolution is 16.16 fixed point: 300 << 16 reads as 300 and 0x480000 as 72, while 1 and 0
  // fall back to 96.
  for (const auto& [fixed, dpi] : {std::pair{uint32_t(300) << 16, 300.0}, {uint32_t(0x480000), 72.0}, {1u, 96.0}, {0u, 96.0}}) {
    PsdLayout s;
    s.dpiFixed = fixed;
    codec::PictureInfo info;
    read(encodePsd(s, [](int, int, int) { return 9u; }), &info);
    EXPECT_EQ(info.dpi, dpi) << fixed;
  }
}

TEST(ReadPsd, RefusalsSayWhy) {
  const auto file = [](PsdLayout s) { return encodePsd(s, [&](int ch, int x, int y) { return sampleOf(ch, x, y, s.depth); }); };
  PsdLayout rle;
  rle.rle = true;
  rle.width = 40;
  const QByteArray good = file(rle);
  // Every refusal here uses the number 481, so the text alone tells the causes apart.
  const QString damaged = QStringLiteral("481 - Immagine PSD danneggiata");
  struct Case {
    const char* name;
    QByteArray bytes;
    QString message;
  } cases[] = {
      {"lab", file({9, 8}), QStringLiteral("481 - Formato non supportato: PSD in Lab")},
      {"32 bits", file({3, 32}), QStringLiteral("481 - Formato non supportato: PSD a 32 bit")},
      {"psb multichannel", file({7, 8, 5, 3, 0, false, true}), QStringLiteral("481 - Formato non supportato: PSB multicanale")},
      {"zip", file({3, 8, 5, 3, 0, false, false, false, true, true, 3}),
       QStringLiteral("481 - Formato non supportato: PSD con immagine composita compressa ZIP")},
      {"layers only", file({3, 8, 5, 3, 0, false, false, false, false}),
       QStringLiteral("481 - Immagine PSD senza immagine composita: il file contiene solo i livelli")},
      {"no composite after the layers", file({3, 8, 5, 3, 0, false, false, false, true, false}),
       QStringLiteral("481 - Immagine PSD senza immagine composita: il file contiene solo i livelli")},
      {"cut in the rows", good.left(good.size() - 5), damaged},
      {"cut in the header", good.left(20), damaged},
      {"bitmap of 8 bits", file({0, 8}), damaged},
      {"too few channels", file({3, 8, 5, 3, 2}), damaged},
      {"unknown compression", file({3, 8, 5, 3, 0, false, false, false, true, true, 7}), damaged},
  };
  for (const Case& c : cases) EXPECT_EQ(refusal(c.bytes), c.message) << c.name;

  // A run-length row that claims one byte more, or less, than it holds.
  PsdLayout prefix = rle;
  prefix.composite = false;
  // The same layout without a composite ends where the composite starts; two more bytes skip its
  // compression field, so the index lands on the first row's byte count. Changing that count's
  // second byte by one breaks the agreement between the count and the row's data.
  const int counts = int(file(prefix).size()) + 2;
  for (const int delta : {-1, 1}) {
    QByteArray bad = good;
    bad[counts + 1] = char(uchar(bad[counts + 1]) + delta);
    EXPECT_EQ(refusal(bad), damaged) << delta;
  }
}

// Needs ImageMagick's convert on the path and waits up to a minute for it; the PSD it writes must
// match the drawn picture exactly once it is shown over white.
TEST(ReadPsd, AFileWrittenByImageMagick) {
  QImage drawn(37, 23, QImage::Format_RGB32);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) drawn.setPixel(x, y, qRgb(x * 6, y * 11, (x ^ y) * 8));
  QTemporaryDir dir;
  ASSERT_TRUE(drawn.save(dir.filePath(QStringLiteral("in.png"))));
  QProcess convert;
  convert.start(QStringLiteral("convert"), {dir.filePath(QStringLiteral("in.png")), dir.filePath(QStringLiteral("out.psd"))});
  ASSERT_TRUE(convert.waitForFinished(60000) && convert.exitCode() == 0);
  QFile f(dir.filePath(QStringLiteral("out.psd")));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  codec::PictureInfo info;
  const QImage picture = read(f.readAll(), &info);
  EXPECT_EQ(onWhite(picture), drawn);
}
