// Plain 8-bit and bilevel pages in strips, which are decoded on two threads:
// every strip layout, odd widths and each kind of sample against what
// libtiff's own RGBA interface makes of the same file, and damage anywhere
// in the page refused whichever thread meets it.

#include "TiffPages.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <gtest/gtest.h>
#include <string>

using namespace fixtures;

namespace {

QByteArray path(const QTemporaryDir& dir) { return QFile::encodeName(dir.filePath(QStringLiteral("t.tif"))); }

// libtiff's RGBA decode, rows top down, premultiplied as the reader keeps it:
// no channel above its alpha, which noise in a premultiplied page breaks.
QImage libtiffRgba(const QByteArray& file) {
  QTemporaryDir dir;
  QFile f(QString::fromLocal8Bit(path(dir)));
  if (!f.open(QIODevice::WriteOnly) || f.write(file) != file.size()) return {};
  f.close();
  TIFF* t = TIFFOpen(path(dir).constData(), "r");
  if (!t) return {};
  uint32_t w = 0, h = 0;
  TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(t, TIFFTAG_IMAGELENGTH, &h);
  std::vector<uint32_t> raster(size_t(w) * h);
  const bool ok = TIFFReadRGBAImageOriented(t, w, h, raster.data(), ORIENTATION_TOPLEFT, 1);
  TIFFClose(t);
  if (!ok) return {};
  QImage out(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
  for (uint32_t y = 0; y < h; ++y)
    for (uint32_t x = 0; x < w; ++x) {
      const uint32_t p = raster[size_t(y) * w + x], a = TIFFGetA(p);
      reinterpret_cast<uint32_t*>(out.scanLine(int(y)))[x] =
          a << 24 | std::min(TIFFGetR(p), a) << 16 | std::min(TIFFGetG(p), a) << 8 | std::min(TIFFGetB(p), a);
    }
  return out;
}

QImage ours(const QByteArray& file) {
  return codec::readTiff(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), nullptr);
}

// Samples of a noisy page, every value and alpha from 0 to 255 turning up.
QByteArray noise(size_t bytes, uint32_t seed) {
  QByteArray out(qsizetype(bytes), 0);
  for (char& c : out) seed = seed * 1664525u + 1013904223u, c = char(seed >> 24);
  return out;
}

struct Kind {
  const char* name;
  uint16_t bits, samples, photometric;
  std::vector<uint16_t> extra;
};

void expectSameAsLibtiff(const Page& p) {
  const QByteArray file = bytesOf(p);
  const QImage expected = libtiffRgba(file);
  ASSERT_FALSE(expected.isNull());
  QImage got;
  try {
    got = ours(file);
  } catch (const forms::RuntimeError& e) {
    FAIL() << "refused: " << e.what();
  }
  ASSERT_EQ(got.size(), expected.size());
  auto raw = [](const QImage& img, int x, int y) { return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x]; };
  for (int y = 0; y < got.height(); ++y)
    for (int x = 0; x < got.width(); ++x)
      if (raw(got, x, y) != raw(expected, x, y))
        FAIL() << "pixel " << x << "," << y << " is " << std::hex << raw(got, x, y) << ", libtiff "
               << raw(expected, x, y);
}

const Kind kKinds[] = {
    {"grey", 8, 1, PHOTOMETRIC_MINISBLACK, {}},
    {"inverted grey", 8, 1, PHOTOMETRIC_MINISWHITE, {}},
    {"rgb", 8, 3, PHOTOMETRIC_RGB, {}},
    {"rgb, premultiplied alpha", 8, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_ASSOCALPHA}},
    {"rgb, alpha", 8, 4, PHOTOMETRIC_RGB, {EXTRASAMPLE_UNASSALPHA}},
    {"bilevel", 1, 1, PHOTOMETRIC_MINISBLACK, {}},
    {"bilevel, white is zero", 1, 1, PHOTOMETRIC_MINISWHITE, {}},
};

Page page(const Kind& k, uint32_t width, uint32_t height, uint32_t rowsPerStrip, uint16_t compression) {
  Page p;
  p.width = width, p.height = height, p.bits = k.bits, p.samples = k.samples, p.photometric = k.photometric;
  p.extra = k.extra, p.rowsPerStrip = rowsPerStrip, p.compression = compression;
  const size_t rowBytes = (size_t(width) * k.samples * k.bits + 7) / 8;
  p.planes = {noise(rowBytes * height, width * 31 + rowsPerStrip)};
  return p;
}

}  // namespace

TEST(ReadTiffStrips, EveryStripLayoutDecodesAsLibtiffDoes) {
  // One row a strip, a few, a single strip, and a last strip shorter than the
  // rest; widths that end mid-byte and mid-block of pixels.
  for (const Kind& k : kKinds)
    for (uint32_t width : {1u, 7u, 13u, 250u, 1001u})
      for (uint32_t rowsPerStrip : {1u, 4u, 0u})
        for (uint16_t compression : {uint16_t(COMPRESSION_NONE), uint16_t(COMPRESSION_ADOBE_DEFLATE),
                                     uint16_t(k.bits == 1 ? COMPRESSION_CCITTFAX4 : COMPRESSION_LZW)}) {
          SCOPED_TRACE(testing::Message() << k.name << ", " << width << " wide, " << rowsPerStrip
                                          << " rows a strip, compression " << compression);
          expectSameAsLibtiff(page(k, width, 37, rowsPerStrip, compression));
        }
}

TEST(ReadTiffStrips, DamagedStripAnywhereIsRefused) {
  // A strip whose compressed data is garbage, at the start, in the middle or
  // last: whichever thread decodes it, the page is refused, not shown half done.
  for (const Kind& k : {kKinds[2], kKinds[5]})
    for (uint32_t rowsPerStrip : {3u, 0u})
      for (int which : {0, 1, 2}) {
        SCOPED_TRACE(testing::Message() << k.name << ", " << rowsPerStrip << " rows a strip, strip place " << which);
        QByteArray file = bytesOf(page(k, 300, 60, rowsPerStrip, COMPRESSION_ADOBE_DEFLATE));
        QTemporaryDir dir;
        {
          QFile f(QString::fromLocal8Bit(path(dir)));
          ASSERT_TRUE(f.open(QIODevice::WriteOnly));
          f.write(file);
        }
        TIFF* t = TIFFOpen(path(dir).constData(), "r");
        ASSERT_TRUE(t);
        const uint32_t strips = TIFFNumberOfStrips(t);
        const uint32_t strip = which == 0 ? 0 : which == 1 ? strips / 2 : strips - 1;
        const uint64_t offset = TIFFGetStrileOffset(t, strip), count = TIFFGetStrileByteCount(t, strip);
        TIFFClose(t);
        ASSERT_LE(offset + count, uint64_t(file.size()));
        file.replace(qsizetype(offset), qsizetype(count), QByteArray(qsizetype(count), '\xff'));
        EXPECT_THROW(ours(file), forms::RuntimeError);
      }
}
