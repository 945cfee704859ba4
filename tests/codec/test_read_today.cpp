// WebP, AVIF, HEIC and JPEG XL files made at test time by each format's own
// encoder (cwebp, img2webp, avifenc, heif-enc, cjxl) from pictures drawn here,
// and read back: sizes, depths, alpha, orientation, animations, cut files.

#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QBuffer>
#include <QFile>
#include <QPainter>
#include <QProcess>
#include <QTemporaryDir>
#include <QTransform>
#include <gtest/gtest.h>
#include <zlib.h>

namespace {

using codec::ImageFormat;

// Four quadrants, red, green, blue and a fourth that is light grey, or half
// transparent black where the picture has alpha: any turn, mirror or lost
// alpha shows in the mean difference.
QImage quadrants(int w, int h, bool alpha) {
  QImage img(w, h, QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The bottom and right halves start at (w + 1) / 2, so on an odd size the extra column or
      // row goes to the left or top half. For example, w = 17 puts the boundary at x = 9: 9
      // columns of red, 8 of green.
      const bool right = x >= (w + 1) / 2, bottom = y >= (h + 1) / 2;
      QRgb c = !bottom ? (right ? qRgb(0, 200, 0) : qRgb(220, 0, 0)) : (right ? qRgb(200, 200, 200) : qRgb(0, 0, 230));
      if (alpha && bottom && right) c = qRgba(0, 0, 0, 128);
      img.setPixel(x, y, c);
    }
  // The picture is drawn in ARGB32 so the alpha quarter can be set, and an opaque request is
  // converted to RGB32 so the PNG given to the encoder has no alpha channel.
  return alpha ? img : img.convertToFormat(QImage::Format_RGB32);
}

// Decoded and expected pictures are both composited over white, so alpha counts in the colour
// comparison. Half-transparent black becomes a grey of about 127 on each channel.
QImage onWhite(const QImage& img) {
  QImage out(img.size(), QImage::Format_RGB32);
  out.fill(Qt::white);
  QPainter p(&out);
  p.drawImage(0, 0, img);
  return out;
}

// Mean of the absolute channel differences, over all pixels and channels.
double meanDifference(const QImage& a, const QImage& b) {
  // Alpha is not compared and b is indexed by a's size, so callers pass two opaque pictures of
  // equal size; the test asserts the sizes match first.
  double sum = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q));
    }
  // Each pixel adds three channel differences. For example, a 2 x 1 pair that differs by 30 in one
  // red value gives 30 / 6 = 5.
  return sum / (3.0 * a.width() * a.height());
}

// A PNG with an Exif orientation, which cjxl moves into the code stream.
QByteArray withExifOrientation(const QByteArray& png, int orientation) {
  // The block's length is given explicitly because it contains zero bytes, which would otherwise
  // end the literal.
  QByteArray exif("MM\0*\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\0\0\0\0\0\0\0", 26);
  exif[19] = char(orientation);
  QByteArray chunk;
  // Appends most significant byte first, which is how PNG stores chunk lengths and CRCs.
  const auto be32 = [&](uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) chunk.append(char(v >> s));
  };
  be32(uint32_t(exif.size()));
  chunk.append("eXIf");
  chunk.append(exif);
  // A PNG CRC covers the chunk type and data but not the length, so it starts 4 bytes in and spans
  // the data size plus 4.
  be32(uint32_t(crc32(0, reinterpret_cast<const Bytef*>(chunk.constData() + 4), uInt(exif.size() + 4))));
  // 33 is the 8-byte PNG signature plus the IHDR chunk: 4 bytes of length, 4 of type, 13 of data
  // and 4 of CRC.
  return png.left(33) + chunk + png.mid(33);  // right after the header chunk
}

QByteArray pngOf(const QImage& img) {
  QByteArray out;
  QBuffer buffer(&out);
  buffer.open(QIODevice::WriteOnly);
  img.save(&buffer, "PNG");
  return out;
}

// Runs an encoder on the given PNG files and returns what it wrote.
QByteArray encode(const QString& tool, const QStringList& args, const std::vector<QByteArray>& inputs, const QString& out) {
  // The temporary directory and everything in it are removed when this function returns, so the
  // output is read into memory before then.
  QTemporaryDir dir;
  QStringList files;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const QString name = dir.filePath(QStringLiteral("in%1.png").arg(i));
    QFile f(name);
    f.open(QIODevice::WriteOnly);
    f.write(inputs[i]);
    files << name;
  }
  const QString target = dir.filePath(out);
  QStringList command;
  for (const QString& a : args) {
    // IN stands for the first input only, INS for every input in order (in0.png, in1.png, …), and
    // OUT for the output path inside the temporary directory.
    if (a == QLatin1String("IN")) command << files.first();
    else if (a == QLatin1String("INS")) command << files;
    else if (a == QLatin1String("OUT")) command << target;
    else command << a;
  }
  QProcess p;
  // Stderr is merged with stdout so the failure message below shows whatever the tool printed.
  p.setProcessChannelMode(QProcess::MergedChannels);
  p.start(tool, command);
  // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions
  // returning void. After a failure this function still returns what the target holds, possibly
  // nothing, and the caller's ASSERT_FALSE(file.isEmpty()) then stops the test.
  EXPECT_TRUE(p.waitForFinished(60000)) << tool.toStdString();
  EXPECT_EQ(p.exitCode(), 0) << tool.toStdString() << ": " << p.readAll().toStdString();
  QFile f(target);
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// One encoder run together with what its decoded picture must show. The trailing fields have
// defaults, so table rows can stop after tolerance.
struct Case {
  const char* name;
  const char* tool;
  std::vector<const char*> args;  // IN, INS (all inputs), OUT stand for the files
  const char* out;
  int width, height;
  bool alpha;
  ImageFormat format;
  // Compared with info.bitsPerPixel: 24 or 32 for 8-bit samples, 30 for 10-bit RGB, 48 for 12-bit
  // with alpha, 64 for 16-bit with alpha.
  int depth;
  double tolerance;       // mean difference allowed
  int orientation = 1;    // Exif numbering: how the decoded picture is turned from the drawn one
  bool sixteenBits = false;
  bool exif = false;      // the orientation travels in the PNG's Exif
  bool animation = false; // a second, black frame follows
};

// Lets gtest print a failing parameter by its name instead of its bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// Gives the drawn picture as it should appear after decoding. Only Exif orientations 2, 3, 4, 6
// and 8 are handled; any other value returns the picture unchanged. Case 3 is a half turn made
// from both mirrors. Cases 6 and 8 swap the sides, so 24 x 12 becomes 12 x 24.
QImage turned(const QImage& img, int orientation) {
  QTransform t;
  switch (orientation) {
    case 2: return img.mirrored(true, false);
    case 3: return img.mirrored(true, true);
    case 4: return img.mirrored(false, true);
    case 6: t.rotate(90); break;
    case 8: t.rotate(-90); break;
    default: return img;
  }
  return img.transformed(t);
}

// Draws the quadrants, optionally widens them to 16-bit samples, saves a PNG, optionally adds the
// Exif orientation, optionally appends an opaque black second frame, and runs the encoder on the
// result.
QByteArray make(const Case& c) {
  QImage drawn = quadrants(c.width, c.height, c.alpha);
  if (c.sixteenBits) drawn = drawn.convertToFormat(c.alpha ? QImage::Format_RGBA64 : QImage::Format_RGBX64);
  QByteArray png = pngOf(drawn);
  if (c.exif) png = withExifOrientation(png, c.orientation);
  std::vector<QByteArray> inputs{png};
  if (c.animation) {
    QImage black(c.width, c.height, QImage::Format_RGB32);
    black.fill(Qt::black);
    inputs.push_back(pngOf(black));
  }
  QStringList args;
  for (const char* a : c.args) args << QString::fromLatin1(a);
  return encode(QString::fromLatin1(c.tool), args, inputs, QString::fromLatin1(c.out));
}

// Tolerance is 0 for exact lossless cases. Lossless cases with alpha allow 0.5, and lossy or
// subsampled ones a few units.
const Case kCases[] = {
    {"webp lossless", "cwebp", {"-quiet", "-lossless", "IN", "-o", "OUT"}, "a.webp", 17, 9, false, ImageFormat::WebP, 24, 0},
    {"webp lossless 1x1", "cwebp", {"-quiet", "-lossless", "IN", "-o", "OUT"}, "a.webp", 1, 1, false, ImageFormat::WebP, 24, 0},
    {"webp lossless alpha", "cwebp", {"-quiet", "-lossless", "-exact", "IN", "-o", "OUT"}, "a.webp", 20, 14, true, ImageFormat::WebP, 32, 0.5},
    {"webp lossy", "cwebp", {"-quiet", "-q", "90", "IN", "-o", "OUT"}, "a.webp", 64, 48, false, ImageFormat::WebP, 24, 6},
    {"webp lossy alpha", "cwebp", {"-quiet", "-q", "90", "IN", "-o", "OUT"}, "a.webp", 40, 30, true, ImageFormat::WebP, 32, 6},
    {"webp animation", "img2webp", {"-lossless", "INS", "-o", "OUT"}, "a.webp", 24, 16, false, ImageFormat::WebP, 24, 0,
     1, false, false, true},
    {"avif lossless", "avifenc", {"-l", "IN", "OUT"}, "a.avif", 32, 24, false, ImageFormat::Avif, 24, 0.5},
    {"avif odd size, alpha", "avifenc", {"-s", "10", "-y", "444", "IN", "OUT"}, "a.avif", 33, 17, true, ImageFormat::Avif, 32, 6},
    {"avif 10 bits", "avifenc", {"-s", "10", "-d", "10", "IN", "OUT"}, "a.avif", 32, 24, false, ImageFormat::Avif, 30, 6},
    {"avif 12 bits, alpha", "avifenc", {"-s", "10", "-d", "12", "-y", "444", "IN", "OUT"}, "a.avif", 32, 24, true, ImageFormat::Avif, 48, 6},
    {"avif turned a quarter", "avifenc", {"-s", "10", "--irot", "1", "IN", "OUT"}, "a.avif", 40, 24, false, ImageFormat::Avif, 24, 6, 8},
    {"heic", "heif-enc", {"-q", "90", "IN", "-o", "OUT"}, "a.heic", 64, 48, false, ImageFormat::Heif, 24, 6},
    {"heic lossless, odd size", "heif-enc", {"-L", "-p", "chroma=444", "IN", "-o", "OUT"}, "a.heic", 17, 9, false, ImageFormat::Heif, 24, 3},
    {"heic alpha", "heif-enc", {"-q", "90", "IN", "-o", "OUT"}, "a.heic", 48, 32, true, ImageFormat::Heif, 32, 8},
    {"heic 10 bits", "heif-enc", {"-q", "90", "-b", "10", "IN", "-o", "OUT"}, "a.heic", 64, 48, false, ImageFormat::Heif, 30, 6,
     1, true},
    {"jxl lossless", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 17, 9, false, ImageFormat::Jxl, 24, 0},
    {"jxl lossless 1x1", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 1, 1, false, ImageFormat::Jxl, 24, 0},
    {"jxl lossless alpha", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 20, 14, true, ImageFormat::Jxl, 32, 0.5},
    {"jxl lossy", "cjxl", {"-d", "1", "IN", "OUT"}, "a.jxl", 64, 48, false, ImageFormat::Jxl, 24, 6},
    {"jxl 16 bits", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 30, 20, true, ImageFormat::Jxl, 64, 0.5, 1, true},
    {"jxl turned clockwise", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 24, 12, false, ImageFormat::Jxl, 24, 0, 6, false, true},
    {"jxl turned anticlockwise", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 24, 12, true, ImageFormat::Jxl, 32, 0.5, 8, false,
     true},
    {"jxl half turn", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 24, 12, false, ImageFormat::Jxl, 24, 0, 3, false, true},
    {"jxl mirrored", "cjxl", {"-d", "0", "IN", "OUT"}, "a.jxl", 24, 12, false, ImageFormat::Jxl, 24, 0, 2, false, true},
};

class TodaysFormats : public ::testing::TestWithParam<Case> {};

}  // namespace

TEST_P(TodaysFormats, DecodeAsDrawnAndRefuseCutFiles) {
  const Case& c = GetParam();
  const QByteArray file = make(c);
  ASSERT_FALSE(file.isEmpty());
  codec::PictureInfo info;
  QImage picture;
  // A decode failure stops the test here instead of comparing against an empty picture.
  ASSERT_NO_THROW(picture = codec::readPicture(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), &info));
  // The expectation is rebuilt from the drawing alone and turned by the case's orientation. For
  // animations only the first frame is expected; a black frame in its place would far exceed any
  // tolerance.
  const QImage expected = onWhite(turned(quadrants(c.width, c.height, c.alpha), c.orientation));
  ASSERT_EQ(picture.size(), expected.size());
  EXPECT_EQ(info.width, expected.width());
  EXPECT_EQ(info.height, expected.height());
  EXPECT_EQ(info.format, c.format);
  EXPECT_EQ(info.bitsPerPixel, c.depth);
  EXPECT_EQ(info.dpi, 96);
  EXPECT_LE(meanDifference(onWhite(picture), expected), c.tolerance);
  // Transparency is kept, premultiplied; an opaque picture is plain RGB32.
  EXPECT_EQ(picture.format(), c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  // About a quarter of an alpha picture is half transparent, so at least an eighth must fall below
  // alpha 200. For 20 x 14, the quarter is 10 x 7 = 70 pixels against a threshold of 35.
  if (c.alpha) {
    int translucent = 0;
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) translucent += qAlpha(picture.pixel(x, y)) < 200;
    EXPECT_GT(translucent, picture.width() * picture.height() / 8) << "the half-transparent quarter lost its alpha";
  }

  // Cut anywhere, a file is refused as damaged, naming its format.
  for (const qsizetype length : {qsizetype(40), file.size() / 2, file.size() - 1}) {
    // Lengths that are not shorter than the file are skipped, as with a tiny file under 40 bytes.
    // Animations are not checked at one byte short.
    if (length >= file.size() || (c.animation && length == file.size() - 1)) continue;
    try {
      codec::readPicture(reinterpret_cast<const uchar*>(file.constData()), size_t(length), &info);
      ADD_FAILURE() << "a file cut to " << length << " bytes decoded";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), forms::ErrInvalidPicture);
      // The message must be exactly this string, with the reader's name for the format filled in.
      EXPECT_EQ(e.description(), QStringLiteral("Immagine %1 danneggiata").arg(codec::formatName(c.format)))
          << length << " bytes: " << e.description().toStdString();
    }
  }
}

// gtest test names allow only letters, digits and underscores, so "avif odd size, alpha" becomes
// "avif_odd_size__alpha".
INSTANTIATE_TEST_SUITE_P(Encoded, TodaysFormats, ::testing::ValuesIn(kCases), [](const auto& info) {
  std::string name = info.param.name;
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
});

TEST(TodaysFormats, PicturesPastTheCeilingAreRefusedBeforeDecoding) {
  const Case big[] = {
      {"webp", "cwebp", {"-quiet", "-lossless", "IN", "-o", "OUT"}, "a.webp", 300, 200, false, ImageFormat::WebP, 24, 0},
      {"avif", "avifenc", {"-s", "10", "IN", "OUT"}, "a.avif", 300, 200, false, ImageFormat::Avif, 24, 0},
      {"heic", "heif-enc", {"-q", "50", "IN", "-o", "OUT"}, "a.heic", 300, 200, false, ImageFormat::Heif, 24, 0},
      {"jxl", "cjxl", {"-d", "1", "IN", "OUT"}, "a.jxl", 300, 200, false, ImageFormat::Jxl, 24, 0},
  };
  for (const Case& c : big) {
    const QByteArray file = make(c);
    codec::PictureInfo info;
    try {
      // The ceiling is 300 * 200 * 4 - 1 = 239999 bytes, one byte less than the 240000 a 32-bit
      // 300 x 200 picture needs. Each format must therefore be refused with ErrOutOfMemory.
      codec::readPicture(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), &info,
                         codec::ReadLimits{300 * 200 * 4 - 1});
      ADD_FAILURE() << c.name << " decoded past the ceiling";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), forms::ErrOutOfMemory) << c.name;
    }
  }
}

namespace {

// A lossless WebP whose header says it has no alpha still codes a fourth
// channel: here the half-transparent pixels of the picture it was made from.
// The picture is opaque, with the colours as coded, never premultiplied.
TEST(TodaysFormats, LosslessWebpSayingNoAlphaIsOpaqueWithItsColoursAsCoded) {
  QImage drawn(8, 4, QImage::Format_ARGB32);
  // Every pixel has colour (200, 100, 50) at alpha 128. With -exact the colour under the
  // transparency is stored as is.
  drawn.fill(qRgba(200, 100, 50, 128));
  QByteArray file = encode(QStringLiteral("cwebp"), {QStringLiteral("-quiet"), QStringLiteral("-lossless"),
                                                     QStringLiteral("-exact"), QStringLiteral("IN"),
                                                     QStringLiteral("-o"), QStringLiteral("OUT")},
                           {pngOf(drawn)}, QStringLiteral("a.webp"));
  // The plain lossless layout: "RIFF" size "WEBP" "VP8L" size, then the
  // signature byte and 32 bits whose bit 28 says alpha is used.
  ASSERT_GE(file.size(), 25);
  // The chunk tag follows "RIFF" (4 bytes), the RIFF size (4) and "WEBP" (4), so it starts at
  // offset 12.
  ASSERT_EQ(file.mid(12, 4), QByteArray("VP8L"));
  // The chunk tag takes bytes 12 to 15 and the chunk size bytes 16 to 19, so the signature byte
  // sits at offset 20.
  ASSERT_EQ(uchar(file[20]), 0x2f);
  // The 32-bit little-endian header field spans bytes 21 to 24. Bit 28 therefore lands in byte 24
  // as bit 4, mask 0x10.
  ASSERT_TRUE(uchar(file[24]) & 0x10) << "cwebp did not say alpha is used";
  // Clearing the bit leaves the coded fourth channel in place while the header says there is no
  // alpha.
  file[24] = char(uchar(file[24]) & ~0x10);

  codec::PictureInfo info;
  const QImage got = codec::readPicture(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), &info);
  ASSERT_EQ(got.size(), drawn.size());
  EXPECT_FALSE(got.hasAlphaChannel());
  EXPECT_EQ(info.bitsPerPixel, 24);
  // Each pixel must be exactly (200, 100, 50) and opaque. Premultiplying by alpha 128 would have
  // given about (100, 50, 25).
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x) ASSERT_EQ(got.pixel(x, y), qRgb(200, 100, 50)) << x << "," << y;
}

}  // namespace
