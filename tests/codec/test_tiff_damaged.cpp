// TIFF pages that their writers got wrong or that broke on the way: old-style
// JPEG offsets, fax data cut short, and sizes declared far beyond the data.

#include "TiffCases.h"
#include "support/PeakMemory.h"

using namespace fixtures;
namespace {

// An old-style JPEG page, written by hand as libtiff will not write one: a
// grey or YCbCr JPEG stream as its only strip, and the interchange tags naming
// `interchangeAt` bytes into that strip as where the stream starts.
QByteArray oldStyleJpegPage(const QByteArray& jpeg, int w, int h, uint32_t interchangeAt, bool colour = false) {
  QByteArray out("II*\0", 4);
  put32(out, 8);
  const uint32_t entries = 11, data = 8 + 2 + 12 * entries + 4;
  put16(out, entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(out, tag), put16(out, type), put32(out, 1);
    if (type == 3) put16(out, value), put16(out, 0);
    else put32(out, value);
  };
  entry(256, 3, uint32_t(w)), entry(257, 3, uint32_t(h)), entry(258, 3, 8), entry(259, 3, 6);
  entry(262, 3, colour ? 6 : 1), entry(273, 4, data), entry(277, 3, colour ? 3 : 1), entry(278, 3, uint32_t(h));
  entry(279, 4, uint32_t(jpeg.size()));
  entry(513, 4, data + interchangeAt), entry(514, 4, uint32_t(jpeg.size()) - interchangeAt);
  put32(out, 0);
  return out + jpeg;
}

}  // namespace

// Some writers point the interchange offset of an old-style JPEG page past
// the stream's start marker; the stream starts where the strip does.
TEST(ReadTiffSamples, OldStyleJpegStartsAtItsStripWhereTheOffsetMissesIt) {
  JpegOptions o;
  o.space = JCS_GRAYSCALE, o.components = 1;
  const QByteArray jpeg = encodeJpeg(16, 16, o, [](int x, int, uint8_t* p) { p[0] = x < 8 ? 20 : 230; });
  const QByteArray colourJpeg =
      encodeJpeg(16, 16, {}, [](int x, int, uint8_t* p) { p[0] = x < 8 ? 230 : 20, p[1] = 20, p[2] = x < 8 ? 20 : 230; });
  for (uint32_t at : {0u, 6u, 2u}) {
    SCOPED_TRACE(at);
    expectPixels(oldStyleJpegPage(jpeg, 16, 16, at), 16, 16, {{2, 8, 0x141414}, {13, 8, 0xe6e6e6}}, 8);
    expectPixels(oldStyleJpegPage(colourJpeg, 16, 16, at, true), 16, 16, {{2, 8, 0xe61414}, {13, 8, 0x1414e6}}, 12);
  }
}

// Fax pages whose coded data breaks partway: the rows decoded before the
// break stay, the rest of that strip is white, and the next strip starts
// afresh, whatever the coding and whichever value is white.
TEST(ReadTiffSamples, DamagedFaxShowsWhatCameBeforeTheBreak) {
  const uint32_t w = 64, h = 64;
  // A band of eight dark pixels walking right, a row at a time.
  auto dark = [](uint32_t x, uint32_t y) { return x >= y % 48 && x < y % 48 + 8; };
  for (uint16_t compression : {uint16_t(COMPRESSION_CCITTFAX4)})
    for (uint16_t photometric : {uint16_t(PHOTOMETRIC_MINISWHITE), uint16_t(PHOTOMETRIC_MINISBLACK)}) {
      SCOPED_TRACE(testing::Message() << "compression " << compression << ", photometric " << photometric);
      std::vector<uint64_t> bits;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) bits.push_back(dark(x, y) == (photometric == PHOTOMETRIC_MINISWHITE));
      Page p = grey(1, bits);
      p.width = w, p.height = h, p.rowsPerStrip = 32, p.compression = compression, p.photometric = photometric;
      p.planes = {pack(1, int(w), bits)};
      QByteArray file = bytesOf(p);
      // The first strip follows the header; its coded bytes broken a third of the way in.
      QTemporaryDir dir;
      const QString path = dir.filePath(QStringLiteral("f.tif"));
      {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(file);
      }
      TIFF* t = TIFFOpen(QFile::encodeName(path).constData(), "r");
      ASSERT_NE(t, nullptr);
      uint64_t *offsets = nullptr, *counts = nullptr;
      TIFFGetField(t, TIFFTAG_STRIPOFFSETS, &offsets);
      TIFFGetField(t, TIFFTAG_STRIPBYTECOUNTS, &counts);
      const qsizetype at = qsizetype(offsets[0] + counts[0] / 3);
      TIFFClose(t);
      for (qsizetype i = at; i < at + 6; ++i) file[i] = '\0';

      QImage image;
      ASSERT_NO_THROW(image = codec::readTiff(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), nullptr));
      ASSERT_EQ(image.size(), QSize(int(w), int(h)));
      auto rowIs = [&](uint32_t y, auto&& expectDark) {
        for (uint32_t x = 0; x < w; ++x)
          if ((qGray(image.pixel(int(x), int(y))) < 128) != expectDark(x)) return false;
        return true;
      };
      auto asDrawn = [&](uint32_t y) { return rowIs(y, [&](uint32_t x) { return dark(x, y); }); };
      auto white = [&](uint32_t y) { return rowIs(y, [](uint32_t) { return false; }); };
      EXPECT_TRUE(asDrawn(0));
      // Every row of the broken strip is as drawn, then (after at most one
      // row broken partway) white to the strip's end.
      uint32_t y = 0;
      while (y < 32 && asDrawn(y)) ++y;
      EXPECT_LT(y, 32u) << "the damage went unseen";
      if (y < 32 && !white(y)) ++y;
      for (; y < 32; ++y) EXPECT_TRUE(white(y)) << "row " << y;
      for (y = 32; y < h; ++y) EXPECT_TRUE(asDrawn(y)) << "row " << y;
    }
}

// A one-pixel 8-bit RGB page in a single 16384-square deflated tile whose
// megabyte of data is broken from its first byte. libtiff believes a tile
// that shrank less than a thousandfold, and fills all of it before it finds
// the data broken.
QByteArray pixelInABrokenDeflatedTile() {
  QByteArray tile(qsizetype(1) << 20, '\0');
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("t.tif")));
  TIFF* t = TIFFOpen(path.constData(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 1), TIFFSetField(t, TIFFTAG_IMAGELENGTH, 1);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8), TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_COMPRESSION, COMPRESSION_ADOBE_DEFLATE);
  TIFFSetField(t, TIFFTAG_TILEWIDTH, 16384), TIFFSetField(t, TIFFTAG_TILELENGTH, 16384);
  TIFFWriteRawTile(t, 0, tile.data(), tmsize_t(tile.size()));
  TIFFClose(t);
  QFile f(QString::fromLocal8Bit(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

TEST(ReadTiffSamples, DeclaredSizesBoundWhatIsAllocated) {
  // One-pixel pages whose tiles say they are 16384 square: refused, not a tile
  // buffer of hundreds of megabytes, by libtiff's RGBA interface (8-bit RGB)
  // or here (16-bit grey). They would be refused without the bound too, for
  // want of data, so what is held is the memory taken before the refusal.
  struct Case {
    const char* name;
    QByteArray file;
  };
  std::vector<Case> cases;
  for (uint16_t bits : {uint16_t(8), uint16_t(16)}) {
    Page p;
    p.bits = bits, p.tile = 16;
    if (bits == 8) p.samples = 3, p.photometric = PHOTOMETRIC_RGB;
    p.planes = {QByteArray(bits == 8 ? 3 : 2, '\x7f')};
    QByteArray file = bytesOf(p);
    for (const char* tag : {"\x42\x01", "\x43\x01"}) {  // TileWidth, TileLength
      const qsizetype at = file.indexOf(QByteArray(tag, 2));
      ASSERT_GE(at, 0);
      ASSERT_LE(file.size(), 1000);
      // SHORT or LONG, little-endian, value 16 -> 16384.
      ASSERT_EQ(file[at + 8], '\x10');
      file[at + 8] = 0, file[at + 9] = 0x40;
    }
    cases.push_back({bits == 8 ? "8-bit RGB in a few hundred bytes" : "16-bit grey in a few hundred bytes", file});
  }
  cases.push_back({"8-bit RGB in a broken deflated tile", pixelInABrokenDeflatedTile()});

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto read = [&c] {
      codec::readTiff(reinterpret_cast<const uchar*>(c.file.constData()), size_t(c.file.size()), nullptr);
    };
    try {
      read();
      ADD_FAILURE() << "decoded";
    } catch (const forms::RuntimeError&) {
    }
#ifndef GS_UNDER_ASAN
    const long long peak = support::peakMemoryOf([&] {
      try {
        read();
      } catch (const forms::RuntimeError&) {
      }
    });
    EXPECT_GE(peak, 0) << "the read in a child process failed";
    EXPECT_LE(peak, 64ll << 20) << "took " << (peak >> 20) << " MB at its peak";
#endif
  }
  // Deep samples in one strip far larger than the picture, yet genuine: read
  // row by row rather than refused. 2000 x 1250 RGBA in 64-bit floats is an
  // 80 MB strip for a 10 MB picture.
  Page deep;
  deep.width = 2000, deep.height = 1250, deep.bits = 64, deep.samples = 4, deep.photometric = PHOTOMETRIC_RGB;
  deep.format = SAMPLEFORMAT_IEEEFP, deep.extra = {EXTRASAMPLE_UNASSALPHA}, deep.compression = COMPRESSION_ADOBE_DEFLATE;
  std::vector<double> values(size_t(2000) * 1250 * 4, 0.5);
  for (size_t i = 3; i < values.size(); i += 4) values[i] = 1;
  values[(size_t(1249) * 2000 + 1999) * 4] = 1;  // last pixel (1, 0.5, 0.5)
  QByteArray strip(reinterpret_cast<const char*>(values.data()), qsizetype(values.size() * 8));
  deep.planes = {strip};
  expectPixels(bytesOf(deep), 2000, 1250, {{0, 0, 0x7f7f7f}, {1999, 1249, 0xff7f7f}}, 0);
}
