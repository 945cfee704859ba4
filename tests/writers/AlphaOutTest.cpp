// Transparency out: every writer given a picture that has some, read back by
// the program's own reader and by two independent ones (Pillow and
// ImageMagick, from Debian), and the entries of the icon file.

#include "codec/CodecImage.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "forms/Pixels.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

using codec::ImageFormat;
using forms::pixels::overWhite;
using forms::pixels::premultiply;
using forms::pixels::unpremultiply;

uint32_t raw(const QImage& img, int x, int y) { return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x]; }

// Premultiplied, as the program holds pictures: six colours at the alpha
// levels that matter (none, under and over half, full), a fully transparent
// column whose hidden colour must not come back, and few enough colours for
// a GIF to keep every one.
QImage fading(int w, int h) {
  static const uint32_t colours[] = {0xff0000, 0x00ff00, 0x0000ff, 0xffffff, 0x000000, 0x8040c0};
  static const uint32_t alphas[] = {0, 1, 64, 127, 128, 200, 254, 255};
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t a = alphas[size_t(x) % 8], c = colours[size_t(y) % 6];
      reinterpret_cast<uint32_t*>(img.scanLine(y))[x] = premultiply(a << 24 | c);
    }
  return img;
}

// Straight 0xAARRGGBB pixels as an independent reader gives them.
struct Straight {
  int width = 0, height = 0;
  std::vector<uint32_t> pixels;
  uint32_t at(int x, int y) const { return pixels[size_t(y) * size_t(width) + size_t(x)]; }
};

QByteArray run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << program.toStdString() << " failed: " << p.readAllStandardError().toStdString()
                  << " (run make deps)";
    return {};
  }
  return p.readAllStandardOutput();
}

Straight fromRgba(int w, int h, const QByteArray& bytes) {
  Straight s;
  if (w <= 0 || h <= 0 || bytes.size() < qsizetype(w) * h * 4) {
    ADD_FAILURE() << "short read: " << w << "x" << h << ", " << bytes.size() << " bytes";
    return s;
  }
  s.width = w, s.height = h;
  const auto* p = reinterpret_cast<const uchar*>(bytes.constData());
  for (qsizetype i = 0; i < qsizetype(w) * h; ++i, p += 4)
    s.pixels.push_back(uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]);
  return s;
}

// Pillow, Debian's own (not whatever python3 comes first on the path); for an
// icon, the entry of the given size.
Straight pillow(const QString& path, int iconSize = 0) {
  const QString script = QStringLiteral(
      "import sys\n"
      "from PIL import Image\n"
      "im = Image.open(sys.argv[1])\n"
      "if int(sys.argv[2]): im.size = (int(sys.argv[2]), int(sys.argv[2]))\n"
      "im = im.convert('RGBA')\n"
      "sys.stdout.buffer.write(b'%d %d\\n' % im.size + im.tobytes())\n");
  const QByteArray out = run(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, path, QString::number(iconSize)});
  const qsizetype line = out.indexOf('\n');
  if (line < 0) return {};
  const QList<QByteArray> size = out.left(line).split(' ');
  return fromRgba(size.value(0).toInt(), size.value(1).toInt(), out.mid(line + 1));
}

// ImageMagick, Debian's own; `frame` picks an icon's entry in the file's order.
Straight magick(const QString& path, int frame = 0) {
  const QString entry = QStringLiteral("%1[%2]").arg(path).arg(frame);
  const QList<QByteArray> size =
      run(QStringLiteral("/usr/bin/identify"), {QStringLiteral("-format"), QStringLiteral("%w %h"), entry}).split(' ');
  const QByteArray bytes = run(QStringLiteral("/usr/bin/convert"), {entry, QStringLiteral("-depth"), QStringLiteral("8"), QStringLiteral("rgba:-")});
  return fromRgba(size.value(0).toInt(), size.value(1).toInt(), bytes);
}

QImage ours(const QString& path) {
  codec::CodecImage img;
  img.LoadFile(path);
  return img.Picture();
}

// What a format makes of a premultiplied pixel, straight: its own colour and
// alpha where it keeps them; over white where it has no transparency; for
// GIF, nothing under half cover and the colour opaque above.
uint32_t keptBy(ImageFormat format, uint32_t p) {
  switch (format) {
    case ImageFormat::Bmp:
    case ImageFormat::Jpeg: return overWhite(p);
    case ImageFormat::Gif: return (p >> 24) < 128 ? 0u : 0xff000000u | unpremultiply(p);
    default: return unpremultiply(p);
  }
}

// Straight pixels compared as premultiplied: colour counts by its cover, so
// that a level of difference in a nearly transparent pixel, which straight
// values blow up, counts as the level it is.
int difference(uint32_t got, uint32_t want) {
  const uint32_t a = premultiply(got), b = premultiply(want);
  int worst = 0;
  for (int k = 0; k < 32; k += 8) worst = std::max(worst, std::abs(int((a >> k) & 0xff) - int((b >> k) & 0xff)));
  return worst;
}

}  // namespace

TEST(AlphaOut, EveryWriterAsEveryReaderSeesIt) {
  const QImage picture = fading(24, 12);
  struct Case {
    const char* name;
    ImageFormat format;
    int tolerance;  // JPEG is lossy
  } cases[] = {{"png", ImageFormat::Png, 0}, {"tif", ImageFormat::Tiff, 0}, {"gif", ImageFormat::Gif, 0},
               {"bmp", ImageFormat::Bmp, 0}, {"jpg", ImageFormat::Jpeg, 24}};
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString file = dir.filePath(QStringLiteral("a.") + QLatin1String(c.name));
    codec::ImageRowSource rows(picture);
    ASSERT_NO_THROW(codec::writeImageFile(rows, c.format, file));
    const QImage back = ours(file);
    ASSERT_EQ(back.size(), picture.size());
    const bool keeps = c.format != ImageFormat::Bmp && c.format != ImageFormat::Jpeg;
    EXPECT_EQ(back.format(), keeps ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const Straight others[] = {pillow(file), magick(file)};
    for (int y = 0; y < picture.height(); ++y)
      for (int x = 0; x < picture.width(); ++x) {
        const uint32_t want = keptBy(c.format, raw(picture, x, y));
        ASSERT_LE(difference(unpremultiply(raw(back, x, y)), want), c.tolerance) << "ours " << x << "," << y;
        for (const Straight& s : others) {
          ASSERT_EQ(s.width, picture.width());
          ASSERT_LE(difference(s.at(x, y), want), c.tolerance) << (&s == others ? "pillow " : "magick ") << x << "," << y;
        }
      }
  }
}

// The intermediate bitmap of the save road holds the alpha, exactly as the
// program's reader takes it back; an opaque picture is the 24-bit bitmap it
// always was, whatever form it is held in.
TEST(AlphaOut, IntermediateBitmapCarriesTheAlpha) {
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("tmp.bmp"));
  const QImage picture = fading(37, 9);
  codec::ImageRowSource rows(picture);
  codec::writeIntermediateBitmap(rows, file);
  EXPECT_EQ(ours(file), picture);
  const Straight pil = pillow(file);
  ASSERT_EQ(pil.width, 37);
  for (int x = 0; x < 37; ++x) EXPECT_EQ(difference(pil.at(x, 4), unpremultiply(raw(picture, x, 4))), 0) << x;

  QImage opaque = picture;
  opaque.fill(0xff336699u);
  codec::ImageRowSource opaqueRows(opaque), plainRows(opaque.convertToFormat(QImage::Format_RGB32));
  codec::writeIntermediateBitmap(opaqueRows, file);
  QFile f(file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray held = f.readAll();
  f.close();
  codec::writeIntermediateBitmap(plainRows, file);
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  EXPECT_EQ(held, f.readAll());
  EXPECT_EQ(held.at(28), 24);  // bits a pixel
}

// PNG and TIFF carry alpha only when some pixel needs it.
TEST(AlphaOut, OpaquePicturesAreWrittenAsBefore) {
  QTemporaryDir dir;
  QImage held = fading(16, 16);
  held.fill(0xff804020u);
  const QImage plain = held.convertToFormat(QImage::Format_RGB32);
  for (ImageFormat format : {ImageFormat::Png, ImageFormat::Tiff, ImageFormat::Gif}) {
    codec::ImageRowSource a(held), b(plain);
    codec::writeImageFile(a, format, dir.filePath(QStringLiteral("a")));
    codec::writeImageFile(b, format, dir.filePath(QStringLiteral("b")));
    QFile fa(dir.filePath(QStringLiteral("a"))), fb(dir.filePath(QStringLiteral("b")));
    ASSERT_TRUE(fa.open(QIODevice::ReadOnly) && fb.open(QIODevice::ReadOnly));
    const QByteArray bytes = fa.readAll();
    EXPECT_EQ(bytes, fb.readAll());
    if (format == ImageFormat::Png) EXPECT_EQ(bytes.at(25), 2);  // colour type RGB
  }
}

namespace {

struct Entry {
  int side = 0, depth = 0;
  bool png = false;
  QByteArray bytes;
};

uint32_t le(const QByteArray& b, qsizetype at, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = v << 8 | uchar(b.at(at + i));
  return v;
}

std::vector<Entry> entriesOf(const QByteArray& file) {
  std::vector<Entry> out;
  EXPECT_EQ(le(file, 0, 2), 0u);
  EXPECT_EQ(le(file, 2, 2), 1u);
  for (uint32_t i = 0; i < le(file, 4, 2); ++i) {
    const qsizetype d = 6 + 16 * qsizetype(i);
    Entry e;
    e.side = uchar(file.at(d)) == 0 ? 256 : uchar(file.at(d));
    EXPECT_EQ(uchar(file.at(d + 1)), uchar(file.at(d)));
    EXPECT_EQ(le(file, d + 4, 2), 1u);  // planes
    e.depth = int(le(file, d + 6, 2));
    e.bytes = file.mid(qsizetype(le(file, d + 12, 4)), qsizetype(le(file, d + 8, 4)));
    e.png = e.bytes.startsWith("\x89PNG");
    out.push_back(e);
  }
  return out;
}

// The picture centred on a transparent square and reduced or enlarged to
// side by the area each pixel covers, on premultiplied values.
QImage expectedEntry(const QImage& picture, int side) {
  const int square = std::max(picture.width(), picture.height());
  const int left = (square - picture.width()) / 2, top = (square - picture.height()) / 2;
  auto at = [&](int sx, int sy) -> uint32_t {
    sx -= left, sy -= top;
    return sx >= 0 && sy >= 0 && sx < picture.width() && sy < picture.height() ? raw(picture, sx, sy) : 0u;
  };
  const double scale = double(square) / side;
  QImage out(side, side, QImage::Format_ARGB32_Premultiplied);
  for (int j = 0; j < side; ++j)
    for (int i = 0; i < side; ++i) {
      double sum[4] = {};
      const double x0 = i * scale, x1 = (i + 1) * scale, y0 = j * scale, y1 = (j + 1) * scale;
      for (int sy = int(std::floor(y0)); sy < int(std::ceil(y1)); ++sy)
        for (int sx = int(std::floor(x0)); sx < int(std::ceil(x1)); ++sx) {
          const double w = (std::min<double>(x1, sx + 1) - std::max<double>(x0, sx)) *
                           (std::min<double>(y1, sy + 1) - std::max<double>(y0, sy)) / (scale * scale);
          for (int k = 0; k < 4; ++k) sum[k] += ((at(sx, sy) >> (8 * k)) & 0xff) * w;
        }
      uint32_t p = 0;
      for (int k = 0; k < 4; ++k) p |= uint32_t(std::lround(sum[k])) << (8 * k);
      reinterpret_cast<uint32_t*>(out.scanLine(j))[i] = p;
    }
  return out;
}

// A smooth picture with a soft transparent edge, wider than high.
QImage softPicture(int w, int h) {
  QImage img(w, h, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const double d = std::hypot(x - w / 2.0, y - h / 2.0) / (h / 2.0);
      const uint32_t a = uint32_t(std::clamp(int((1.2 - d) * 400), 0, 255));
      reinterpret_cast<uint32_t*>(img.scanLine(y))[x] =
          premultiply(a << 24 | uint32_t(x * 255 / w) << 16 | uint32_t(y * 255 / h) << 8 | 0x60);
    }
  return img;
}

}  // namespace

TEST(IconFile, EntriesOfEverySizeWithMaskAndAlpha) {
  struct Case {
    const char* name;
    QImage picture;
    std::vector<int> sides;  // in the file's order, largest first
  } cases[] = {
      {"wide, past 256", softPicture(300, 180), {256, 128, 64, 48, 32, 24, 16}},
      {"square, 128 to 255", softPicture(200, 200), {128, 64, 48, 32, 24, 16}},
      {"small, enlarged", softPicture(20, 20), {64, 48, 32, 24, 16}},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QString path = dir.filePath(QStringLiteral("icon.ico"));
    codec::ImageRowSource rows(c.picture);
    ASSERT_NO_THROW(codec::writeImageFile(rows, ImageFormat::Ico, path));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray file = f.readAll();
    const std::vector<Entry> entries = entriesOf(file);
    ASSERT_EQ(entries.size(), c.sides.size());
    for (size_t n = 0; n < entries.size(); ++n) {
      const Entry& e = entries[n];
      const int s = c.sides[n];
      SCOPED_TRACE(s);
      EXPECT_EQ(e.side, s);
      EXPECT_EQ(e.depth, 32);
      EXPECT_EQ(e.png, s == 256);
      const QImage want = expectedEntry(c.picture, s);
      if (!e.png) {
        // The bitmap: 40-byte header with the doubled height, straight BGRA
        // bottom-up, then the AND mask marking what has no alpha at all.
        ASSERT_EQ(le(e.bytes, 0, 4), 40u);
        EXPECT_EQ(le(e.bytes, 4, 4), uint32_t(s));
        EXPECT_EQ(le(e.bytes, 8, 4), uint32_t(2 * s));
        EXPECT_EQ(le(e.bytes, 14, 2), 32u);
        const qsizetype maskStride = (s + 31) / 32 * 4;
        ASSERT_EQ(e.bytes.size(), 40 + qsizetype(s) * s * 4 + maskStride * s);
        for (int y = 0; y < s; ++y)
          for (int x = 0; x < s; ++x) {
            const uint32_t got = le(e.bytes, 40 + (qsizetype(s - 1 - y) * s + x) * 4, 4);
            ASSERT_LE(difference(got, unpremultiply(raw(want, x, y))), 1) << x << "," << y;
            const bool masked = (uchar(e.bytes.at(40 + qsizetype(s) * s * 4 + (s - 1 - y) * maskStride + x / 8)) >> (7 - x % 8)) & 1;
            ASSERT_EQ(masked, (got >> 24) == 0) << x << "," << y;
          }
      }
      // Each entry as the program's own reader sees it, in a file of its own
      // (from a whole file the reader takes the largest).
      {
        QByteArray alone = file.left(4);
        alone.append("\x01\x00", 2);
        alone += file.mid(6 + 16 * qsizetype(n), 12);
        alone.append("\x16\x00\x00\x00", 4);  // the entry right after this one record
        alone += e.bytes;
        const QString single = dir.filePath(QStringLiteral("entry.ico"));
        QFile g(single);
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write(alone);
        g.close();
        const QImage back = ours(single);
        ASSERT_EQ(back.size(), QSize(s, s));
        EXPECT_EQ(back.format(), QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < s; ++y)
          for (int x = 0; x < s; ++x)
            ASSERT_LE(difference(unpremultiply(raw(back, x, y)), unpremultiply(raw(want, x, y))), 1) << "ours " << x << "," << y;
      }
      // Each entry as the independent readers see it.
      const Straight pil = pillow(path, s), mag = magick(path, int(n));
      ASSERT_EQ(pil.width, s);
      ASSERT_EQ(mag.width, s);
      for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
          const uint32_t straight = unpremultiply(raw(want, x, y));
          ASSERT_LE(difference(pil.at(x, y), straight), 2) << "pillow " << x << "," << y;
          ASSERT_LE(difference(mag.at(x, y), straight), 2) << "magick " << x << "," << y;
        }
    }
    // The program's own reader takes the largest entry, alpha and all.
    const QImage back = ours(path);
    ASSERT_EQ(back.size(), QSize(c.sides.front(), c.sides.front()));
    const QImage want = expectedEntry(c.picture, c.sides.front());
    for (int y = 0; y < back.height(); ++y)
      for (int x = 0; x < back.width(); ++x)
        ASSERT_LE(difference(unpremultiply(raw(back, x, y)), unpremultiply(raw(want, x, y))), 2) << x << "," << y;
  }
}

// A GIF of many colours: its palette is chosen from the visible pixels and
// one entry is kept for the transparent ones, which no dithering reaches.
TEST(AlphaOut, GifOfManyColoursKeepsOneTransparentEntry) {
  QImage picture(300, 200, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      const uint32_t a = x < 150 ? 255u : uint32_t(std::clamp((300 - x) * 2, 0, 255));
      reinterpret_cast<uint32_t*>(picture.scanLine(y))[x] =
          premultiply(a << 24 | uint32_t(x * 255 / 299) << 16 | uint32_t(y * 255 / 199) << 8 | uint32_t((x ^ y) & 0xff));
    }
  QTemporaryDir dir;
  const QString file = dir.filePath(QStringLiteral("many.gif"));
  codec::ImageRowSource rows(picture);
  codec::writeImageFile(rows, ImageFormat::Gif, file);
  const QImage back = ours(file);
  ASSERT_EQ(back.format(), QImage::Format_ARGB32_Premultiplied);
  double error = 0;
  int visible = 0;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x) {
      const uint32_t want = keptBy(ImageFormat::Gif, raw(picture, x, y)), got = raw(back, x, y);
      ASSERT_EQ(got >> 24, want >> 24) << x << "," << y;
      if (!want) continue;
      ++visible;
      for (int k = 0; k < 24; k += 8) error += std::abs(int((got >> k) & 0xff) - int((want >> k) & 0xff));
    }
  EXPECT_LT(error / (3.0 * visible), 8.0);
}
