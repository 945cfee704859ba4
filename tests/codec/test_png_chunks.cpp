// The PNG reader hands libpng a view of the file without the chunks no pixel
// depends on. Whatever a file holds, the picture must come out exactly as
// libpng's simplified reader makes it from the whole file, and a file whose
// chunks before the image data run past its end is refused before libpng
// allocates what they declare. All of it holds alike for a file read from
// memory and for one read from its descriptor as the decoder goes.

#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QByteArray>
#include <QImage>
#include <QTemporaryFile>
#include <cstring>
#include <gtest/gtest.h>
#include <png.h>
#include <string>
#include <vector>
#include <zlib.h>

namespace {

using codec::PictureInfo;

void putBe32(QByteArray& b, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xff));
}

// One chunk with a correct CRC, or a declared length other than its data's.
QByteArray chunk(const char* type, const QByteArray& data, int64_t declared = -1) {
  QByteArray out;
  putBe32(out, declared < 0 ? uint32_t(data.size()) : uint32_t(declared));
  const QByteArray body = QByteArray(type, 4) + data;
  out += body;
  putBe32(out, uint32_t(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
  return out;
}

QByteArray deflated(const QByteArray& raw) {
  uLongf n = compressBound(uLong(raw.size()));
  QByteArray out(qsizetype(n), '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &n, reinterpret_cast<const Bytef*>(raw.constData()),
            uLong(raw.size()), 9);
  out.resize(qsizetype(n));
  return out;
}

QByteArray header(uint32_t w, uint32_t h, int depth, int colourType) {
  QByteArray d;
  putBe32(d, w), putBe32(d, h);
  d += char(depth), d += char(colourType), d += '\0', d += '\0', d += '\0';
  return QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", d);
}

// w x h pixels (3 x 2 unless said) of the given bytes per pixel, every row unfiltered.
QByteArray rows(int bytesPerPixel, uint8_t seed, int w = 3, int h = 2) {
  QByteArray raw;
  for (int y = 0; y < h; ++y) {
    raw += '\0';
    for (int i = 0; i < w * bytesPerPixel; ++i) raw += char(seed + 41 * y + 13 * i);
  }
  return raw;
}

QByteArray text(const char* key, const QByteArray& value) { return chunk("tEXt", QByteArray(key) + '\0' + value); }
QByteArray ztext(const QByteArray& value) { return chunk("zTXt", QByteArray("k\0\0", 3) + deflated(value)); }
QByteArray iend() { return chunk("IEND", {}); }

QByteArray phys(uint32_t perMetre) {
  QByteArray d;
  putBe32(d, perMetre), putBe32(d, perMetre);
  return chunk("pHYs", d + '\1');
}

QByteArray gamma(uint32_t g) {
  QByteArray d;
  putBe32(d, g);
  return chunk("gAMA", d);
}

// What libpng's simplified reader makes of the whole file, as BGRA words;
// empty when it refuses the file.
std::vector<uint32_t> libpngPixels(const QByteArray& file) {
  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  std::vector<uint32_t> out;
  if (png_image_begin_read_from_memory(&png, file.constData(), size_t(file.size()))) {
    png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
    png.format = PNG_FORMAT_BGRA;
    out.resize(size_t(png.width) * png.height);
    if (!png_image_finish_read(&png, nullptr, out.data(), 0, nullptr)) out.clear();
  }
  png_image_free(&png);
  return out;
}

// The file read from memory, or from an open file holding it.
enum class From { Memory, File };

QImage read(From from, const QByteArray& file, PictureInfo* info) {
  if (from == From::Memory)
    return codec::readPng(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), info,
                          codec::defaultReadLimits());
  QTemporaryFile f;
  if (!f.open() || f.write(file) != file.size() || !f.flush()) throw std::runtime_error("no temporary file");
  return codec::readPngFile(f.handle(), uint64_t(file.size()), info, codec::defaultReadLimits());
}

// The reader's picture with transparency put back where libpng left it: the
// reader composites onto white, so compare opaque pixels only.
void expectSamePicture(const QByteArray& file, const char* what, double dpi) {
  const std::vector<uint32_t> want = libpngPixels(file);
  ASSERT_FALSE(want.empty()) << what << ": libpng refuses it";
  for (From from : {From::Memory, From::File}) {
    SCOPED_TRACE(from == From::Memory ? "from memory" : "from its file");
    PictureInfo info;
    const QImage got = read(from, file, &info);
    ASSERT_EQ(size_t(got.width()) * got.height(), want.size()) << what;
    EXPECT_DOUBLE_EQ(info.dpi, dpi) << what;
    for (int y = 0; y < got.height(); ++y)
      for (int x = 0; x < got.width(); ++x) {
        const uint32_t w = want[size_t(y) * got.width() + x];
        if ((w >> 24) == 0xff) {
          EXPECT_EQ(got.pixel(x, y), w) << what << " at " << x << "," << y;
        }
      }
  }
}

TEST(PngChunks, PicturesComeOutAsLibpngMakesThemFromTheWholeFile) {
  const QByteArray rgb = chunk("IDAT", deflated(rows(3, 7)));
  const QByteArray rgbHead = header(3, 2, 8, 2);
  const QByteArray longText = text("Comment", QByteArray(100000, 'x'));
  QByteArray palette;
  for (int i = 0; i < 256; ++i) palette += char(i), palette += char(255 - i), palette += char(i / 2);
  QByteArray paletted = header(3, 2, 8, 3) + chunk("PLTE", palette) + text("Software", "made here") +
                        chunk("tRNS", QByteArray(256, '\xff')) + ztext("note") +
                        chunk("IDAT", deflated(rows(1, 200))) + iend();
  const QByteArray deepRows = deflated(rows(8, 90));
  struct Case {
    const char* what;
    QByteArray file;
    double dpi;
  };
  const Case cases[] = {
      {"no ancillary chunks", rgbHead + rgb + iend(), 96},
      // Rows widened four pixels at a time, with some left over.
      {"RGB rows 67 pixels wide", header(67, 3, 8, 2) + chunk("IDAT", deflated(rows(3, 5, 67, 3))) + iend(), 96},
      {"text of every kind, time and resolution before the data",
       rgbHead + text("Title", "t") + ztext(QByteArray(5000, 'z')) +
           chunk("iTXt", QByteArray("k\0\0\0\0\0v", 7)) + chunk("tIME", QByteArray(7, '\1')) + phys(5906) + longText +
           rgb + iend(),
       5906 * 0.0254},
      {"a text chunk whose CRC is wrong", rgbHead + text("a", "b").chopped(1) + "!" + rgb + iend(), 96},
      {"linear gamma beside text: the gamma still counts", rgbHead + text("a", "b") + gamma(100000) + rgb + iend(), 96},
      {"palette with transparency among text", paletted, 96},
      {"16-bit with alpha, data split over three chunks",
       header(3, 2, 16, 6) + text("a", "b") + ztext("c") + chunk("IDAT", deepRows.left(5)) +
           chunk("IDAT", deepRows.mid(5, 7)) + chunk("IDAT", deepRows.mid(12)) + iend(),
       96},
      {"a text chunk after the data that runs past the end",
       rgbHead + rgb + QByteArray("\x70\0\0\0tEXtabc", 11), 96},
      {"no end chunk", rgbHead + longText + rgb, 96},
  };
  for (const Case& c : cases) expectSamePicture(c.file, c.what, c.dpi);
}

TEST(PngChunks, ChunksBeforeTheDataThatRunPastTheEndAreRefused) {
  const QByteArray head = header(1, 1, 8, 0);
  const QByteArray data = chunk("IDAT", deflated(QByteArray(2, '\0')));
  struct Case {
    const char* what;
    QByteArray file;
  };
  const Case cases[] = {
      // The text chunk libpng once allocated and cleared 1.9 GB for.
      {"a text chunk declaring 1.9 GB", head + chunk("tEXt", "ab", 0x72697074) + data + iend()},
      {"a text chunk declaring more than 2 GB", head + chunk("tEXt", "ab", 0xfffffff0) + data + iend()},
      {"an unknown chunk one byte too long", head + chunk("vpAg", "abc", 4) + data + iend()},
      {"a chunk without its CRC at the end", head + chunk("gAMA", "abcd").chopped(4)},
      {"the end before any data", head + iend() + data},
      {"no data at all", head + text("a", "b")},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(libpngPixels(c.file).empty()) << c.what << ": libpng itself opens it";
    for (From from : {From::Memory, From::File}) {
      try {
        read(from, c.file, nullptr);
        ADD_FAILURE() << c.what << ": opened";
      } catch (const forms::RuntimeError& e) {
        EXPECT_EQ(e.number(), forms::ErrInvalidPicture) << c.what;
      }
    }
  }
}

// A file that ends before the length it had when it was opened (cut short by
// another program while it is read) is a failure to read it, not a picture
// that is not valid; wherever it ends, nothing is read past it.
TEST(PngChunks, AFileCutShortWhileItIsReadIsAnIoError) {
  QByteArray raw;
  for (int y = 0; y < 64; ++y) {
    raw += '\0';
    for (int i = 0; i < 64 * 3; ++i) raw += char(y * 7 + i * 13);
  }
  const QByteArray whole = header(64, 64, 8, 2) + phys(3780) + chunk("IDAT", deflated(raw)) + iend();
  for (qsizetype left : {qsizetype(20), qsizetype(40), whole.size() / 2, whole.size() - 13}) {
    QTemporaryFile f;
    ASSERT_TRUE(f.open());
    ASSERT_EQ(f.write(whole.left(left)), left);
    ASSERT_TRUE(f.flush());
    try {
      codec::readPngFile(f.handle(), uint64_t(whole.size()), nullptr, codec::defaultReadLimits());
      ADD_FAILURE() << left << " bytes left: opened";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), forms::ErrFileIo) << left << " bytes left";
    }
  }
}

}  // namespace
