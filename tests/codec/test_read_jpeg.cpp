// JPEG files made with libjpeg: colour spaces, resolution, Exif orientation,
// and the damage real files carry (stray bytes, a cut-short end).

#include "ExpectPicture.h"
#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <functional>

using namespace fixtures;
using codec::ImageFormat;

namespace {

// Quadrants red, green / blue, white, so that orientation shows.
void quadrants(int x, int y, uint8_t* px) {
  const bool right = x >= 8, bottom = y >= 8;
  const uint32_t c = bottom ? (right ? 0xffffff : 0x0000ff) : (right ? 0x00ff00 : 0xff0000);
  px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c);
}

const std::vector<Px> kQuadrants = {{3, 3, 0xff0000}, {12, 3, 0x00ff00}, {3, 12, 0x0000ff}, {12, 12, 0xffffff}};

QByteArray exifWithResolution(uint32_t numerator, uint16_t unit) {
  QByteArray e("Exif\0\0", 6);
  e.append("II");
  put16(e, 42);
  put32(e, 8);
  put16(e, 2);  // entries
  put16(e, 0x011A), put16(e, 5), put32(e, 1), put32(e, 38);
  put16(e, 0x0128), put16(e, 3), put32(e, 1), put32(e, unit);
  put32(e, 0);  // no next directory
  put32(e, numerator), put32(e, 1);
  return e;
}

}  // namespace

TEST(ReadJpeg, ColourGreyCmykAndResolution) {
  struct Case {
    const char* name;
    JpegOptions options;
    std::function<void(int, int, uint8_t*)> pixel;
    int depth;
    double dpi;
    std::vector<Px> pixels;
  };
  JpegOptions progressive;
  progressive.progressive = true, progressive.densityUnit = 2, progressive.density = 100;
  JpegOptions dpi300;
  dpi300.densityUnit = 1, dpi300.density = 300;
  JpegOptions grey;
  grey.space = JCS_GRAYSCALE, grey.components = 1;
  JpegOptions cmyk;
  cmyk.space = JCS_CMYK, cmyk.components = 4;
  JpegOptions plainCmyk = cmyk;
  plainCmyk.adobeMarker = false;
  JpegOptions exif;
  exif.app1 = exifWithResolution(72, 2);
  const Case cases[] = {
      {"baseline, JFIF dpi", dpi300, quadrants, 24, 300, kQuadrants},
      {"progressive, dots per cm", progressive, quadrants, 24, 254, kQuadrants},
      {"greyscale", grey, [](int, int y, uint8_t* p) { p[0] = y < 8 ? 0x80 : 0x20; }, 8, 96,
       {{3, 3, 0x808080}, {3, 12, 0x202020}}},
      // Adobe stores inverted inks: 255, 0, 0, 255 is no cyan, full magenta and yellow, no black.
      {"CMYK, Adobe inverted", cmyk, [](int, int, uint8_t* p) { p[0] = 255, p[1] = 0, p[2] = 0, p[3] = 255; }, 32, 96,
       {{3, 3, 0xff0000}}},
      {"CMYK, plain inks", plainCmyk, [](int, int, uint8_t* p) { p[0] = 0, p[1] = 0, p[2] = 255, p[3] = 0; }, 32, 96,
       {{3, 3, 0xffff00}}},
      {"Exif resolution without JFIF density", exif, quadrants, 24, 72, kQuadrants},
  };
  QTemporaryDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const QByteArray bytes = encodeJpeg(16, 16, c.options, c.pixel);
    expectPicture(writeFile(dir, QStringLiteral("p.jpg"), bytes), ImageFormat::Jpeg, 16, 16, c.depth, c.dpi, c.pixels,
                  6);
  }
}

namespace {

struct IfdEntry {
  uint16_t tag, type;
  uint32_t value;  // in place; for a RATIONAL, the numerator over 1
};

// An Exif block whose first directory holds the given entries, big-endian
// as many cameras write it, or little-endian.
QByteArray exifBlock(const std::vector<IfdEntry>& entries, bool bigEndian = true) {
  QByteArray e("Exif\0\0", 6);
  e.append(bigEndian ? QByteArray("MM\0*", 4) : QByteArray("II*\0", 4));
  auto be16 = [&](uint32_t v) {
    if (bigEndian) e.append(char(v >> 8)), e.append(char(v));
    else e.append(char(v)), e.append(char(v >> 8));
  };
  auto be32 = [&](uint32_t v) {
    if (bigEndian) be16(v >> 16), be16(v & 0xffff);
    else be16(v & 0xffff), be16(v >> 16);
  };
  be32(8);
  be16(uint32_t(entries.size()));
  uint32_t rationals = 8 + 2 + 12 * uint32_t(entries.size()) + 4;
  for (const IfdEntry& x : entries) {
    be16(x.tag), be16(x.type), be32(1);
    if (x.type == 5) {
      be32(rationals), rationals += 8;
    } else if (x.type == 3 || x.type == 8) {
      be16(x.value), e.append(2, '\0');
    } else if (x.type == 1 || x.type == 6 || x.type == 7) {
      e.append(char(x.value)), e.append(3, '\0');
    } else {
      be32(x.value);
    }
  }
  be32(0);
  for (const IfdEntry& x : entries)
    if (x.type == 5) be32(x.value), be32(1);
  return e;
}

// The upright picture: 48 x 32, quadrants red, green / blue, white.
uint32_t upright(int x, int y) { return y < 16 ? (x < 24 ? 0xff0000 : 0x00ff00) : (x < 24 ? 0x0000ff : 0xffffff); }

// How a camera stores the upright picture for each orientation, in Exif's
// own words: which side of it the stored rows run along, and from which end.
struct Stored {
  bool rowsAreColumns;  // stored rows run down the upright picture's columns
  bool rowsFromEnd;     // the first stored row is the bottom row (or right column)
  bool columnsFromEnd;  // the first stored column is the right column (or bottom row)
};
constexpr Stored kStored[9] = {{}, {false, false, false}, {false, false, true}, {false, true, true}, {false, true, false},
                               {true, false, false},  {true, true, false},  {true, true, true},  {true, false, true}};

// Adobe CMYK stores inverted inks: with black at 255 the inks read as red,
// green and blue.
QByteArray storedJpeg(int orientation, const QByteArray& exif, bool cmyk = false) {
  const Stored s = kStored[orientation];
  const int w = s.rowsAreColumns ? 32 : 48, h = s.rowsAreColumns ? 48 : 32;
  JpegOptions o;
  o.app1 = exif;
  if (cmyk) o.space = JCS_CMYK, o.components = 4;
  return encodeJpeg(w, h, o, [&](int sx, int sy, uint8_t* px) {
    const int along = s.columnsFromEnd ? (s.rowsAreColumns ? 31 - sx : 47 - sx) : sx;
    const int across = s.rowsFromEnd ? (s.rowsAreColumns ? 47 - sy : 31 - sy) : sy;
    const uint32_t c = s.rowsAreColumns ? upright(across, along) : upright(along, across);
    px[0] = uint8_t(c >> 16), px[1] = uint8_t(c >> 8), px[2] = uint8_t(c);
    if (cmyk) px[3] = 255;
  });
}

const std::vector<Px> kUpright = {{6, 4, 0xff0000}, {41, 4, 0x00ff00}, {6, 27, 0x0000ff}, {41, 27, 0xffffff}};

codec::CodecImage load(const QString& path) {
  codec::CodecImage img;
  img.LoadFile(path);
  return img;
}

}  // namespace

TEST(ReadJpeg, ExifOrientationShowsThePictureUpright) {
  QTemporaryDir dir;
  for (int o = 1; o <= 8; ++o) {
    SCOPED_TRACE(o);
    // Stored as a SHORT by the book; any other integer type from some
    // writers means the same: BYTE, LONG, their signed forms, UNDEFINED.
    for (uint16_t type : {3, 1, 4, 6, 7, 8, 9}) {
      const QByteArray file = storedJpeg(o, exifBlock({{0x0112, type, uint32_t(o)}}));
      expectPicture(writeFile(dir, QStringLiteral("o.jpg"), file), ImageFormat::Jpeg, 48, 32, 24, 96, kUpright, 6);
    }
    const QByteArray little = storedJpeg(o, exifBlock({{0x0112, 3, uint32_t(o)}}, false));
    expectPicture(writeFile(dir, QStringLiteral("l.jpg"), little), ImageFormat::Jpeg, 48, 32, 24, 96, kUpright, 6);
    const QByteArray cmyk = storedJpeg(o, exifBlock({{0x0112, 3, uint32_t(o)}}), true);
    expectPicture(writeFile(dir, QStringLiteral("c.jpg"), cmyk), ImageFormat::Jpeg, 48, 32, 32, 96, kUpright, 8);
  }
  // Values outside 1 to 8 leave the picture as stored.
  for (uint32_t bad : {0u, 9u, 0x10006u}) {
    SCOPED_TRACE(bad);
    const QByteArray file = storedJpeg(1, exifBlock({{0x0112, 4, bad}}));
    expectPicture(writeFile(dir, QStringLiteral("b.jpg"), file), ImageFormat::Jpeg, 48, 32, 24, 96, kUpright, 6);
  }
}

TEST(ReadJpeg, QuarterTurnTakesTheVerticalResolution) {
  QTemporaryDir dir;
  struct Case {
    int orientation;
    double dpi;
  } cases[] = {{1, 72}, {3, 72}, {6, 144}, {8, 144}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.orientation);
    const QByteArray exif = exifBlock({{0x0112, 3, uint32_t(c.orientation)}, {0x011A, 5, 72}, {0x011B, 5, 144}});
    const codec::CodecImage img = load(writeFile(dir, QStringLiteral("r.jpg"), storedJpeg(c.orientation, exif)));
    EXPECT_EQ(img.Width(), 48);
    EXPECT_DOUBLE_EQ(img.HorizontalResolution(), c.dpi);
  }
}

namespace {

// 16 x 64: the top half red, the bottom half blue.
QByteArray redOverBlue(bool progressive) {
  JpegOptions o;
  o.progressive = progressive;
  return encodeJpeg(16, 64, o, [](int, int y, uint8_t* p) {
    p[0] = y < 32 ? 255 : 0, p[1] = 0, p[2] = y < 32 ? 0 : 255;
  });
}

QImage readBytes(const QByteArray& bytes) {
  codec::PictureInfo info;
  return codec::readPicture(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), &info);
}

int refusal(const QByteArray& bytes) {
  try {
    readBytes(bytes);
  } catch (const forms::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// Where the first scan's coded data starts.
int scanData(const QByteArray& jpeg) {
  const int sos = jpeg.indexOf("\xff\xda");
  return sos + 2 + (uchar(jpeg[sos + 2]) << 8 | uchar(jpeg[sos + 3]));
}

}  // namespace

TEST(ReadJpeg, StrayBytesBetweenMarkersAreSkipped) {
  const QByteArray clean = redOverBlue(false);
  const QImage expected = readBytes(clean);
  QByteArray allBytes;
  for (int i = 0; i < 256; ++i) allBytes.append(char(i));
  const int sof = clean.indexOf("\xff\xc0");
  struct Case {
    const char* name;
    QByteArray file;
  } cases[] = {
      {"every byte value after the start", clean.left(2) + allBytes + clean.mid(2)},
      {"zeros before the frame header", clean.left(sof) + QByteArray(5, '\0') + clean.mid(sof)},
      {"fill bytes and a stuffed zero before the scan",
       clean.left(scanData(clean) - 14) + QByteArray("\xff\x00\xff\xff", 4) + clean.mid(scanData(clean) - 14)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QImage got;
    ASSERT_NO_THROW(got = readBytes(c.file));
    EXPECT_EQ(got, expected);
  }
}

TEST(ReadJpeg, FileCutShortShowsWhatItHolds) {
  for (bool progressive : {false, true}) {
    SCOPED_TRACE(progressive ? "progressive" : "baseline");
    const QByteArray whole = redOverBlue(progressive);
    const int data = scanData(whole);
    // Every cut before the first coded byte leaves no picture at all.
    for (int n = 0; n <= data; ++n) EXPECT_EQ(refusal(whole.left(n)), forms::ErrInvalidPicture) << n;
    // So does a scan header followed at once by a segment cut short.
    EXPECT_EQ(refusal(whole.left(data) + QByteArray("\xff\xc4\x00", 3)), forms::ErrInvalidPicture);
    // Every later cut opens at full size, with grey where the data ran out.
    for (int n = data + 1; n < whole.size(); ++n) {
      QImage got;
      ASSERT_NO_THROW(got = readBytes(whole.left(n))) << n;
      EXPECT_EQ(got.size(), QSize(16, 64));
    }
  }
  // Cut inside the bottom half's data: the top shows red, the bottom is grey.
  const QByteArray baseline = redOverBlue(false);
  const int data = scanData(baseline);
  const QImage half = readBytes(baseline.left(data + (baseline.size() - data) / 2));
  EXPECT_LE(std::abs(qRed(half.pixel(8, 4)) - 255), 6);
  EXPECT_LE(std::abs(qBlue(half.pixel(8, 4)) - 0), 6);
  for (QRgb p : {half.pixel(0, 63), half.pixel(15, 60)}) {
    EXPECT_EQ(qRed(p), qGreen(p));
    EXPECT_EQ(qGreen(p), qBlue(p));
    EXPECT_NEAR(qRed(p), 128, 2);
  }
  // The first scan of a progressive file alone gives the whole picture, coarsely.
  const QByteArray progressive = redOverBlue(true);
  const int secondScan = progressive.indexOf("\xff\xda", scanData(progressive));
  const QImage coarse = readBytes(progressive.left(secondScan));
  EXPECT_GT(qRed(coarse.pixel(8, 4)), 200);
  EXPECT_GT(qBlue(coarse.pixel(8, 60)), 200);
}

TEST(ReadJpeg, FewBytesClaimingAHugeProgressivePictureAreRefusedBeforeDecoding) {
  // A progressive header claiming 20000 square and a few bytes of data: the
  // library's buffer for it (1.2 GB) is more than those bytes could fill.
  QByteArray file = redOverBlue(true);
  const int sof = file.indexOf("\xff\xc2");
  file[sof + 5] = char(20000 >> 8), file[sof + 6] = char(20000 & 0xff);
  file[sof + 7] = char(20000 >> 8), file[sof + 8] = char(20000 & 0xff);
  const codec::ReadLimits roomy{qint64(1900) << 20};
  try {
    codec::PictureInfo info;
    codec::readJpeg(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), &info, roomy);
    ADD_FAILURE() << "decoded";
  } catch (const forms::RuntimeError& e) {
    EXPECT_EQ(e.number(), forms::ErrOutOfMemory);
  }
}
