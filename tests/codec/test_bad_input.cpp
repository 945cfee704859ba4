// Unreadable, truncated and lying files: each one fails with a numbered
// error, leaves the image empty, and never crashes, hangs or over-allocates.

#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/readers/Readers.h"
#include "forms/RuntimeError.h"

#include <QBuffer>
#include <QDir>
#include <QFile>

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <future>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace fixtures;
using codec::CodecImage;

namespace {

// Deterministic pseudo-random bytes: each step advances a 32-bit linear congruential state and
// keeps only its top byte, so the same seed always rebuilds the same bytes and a failing case can
// be reproduced exactly.
QByteArray randomBytes(int n, uint32_t seed) {
  QByteArray b;
  for (int i = 0; i < n; ++i) {
    seed = seed * 1664525u + 1013904223u;
    b.append(char(seed >> 24));
  }
  return b;
}

// A 16 by 16 PNG of one colour, saved by Qt; the limits test below relies on exactly this size.
QByteArray pngBytes() {
  QImage src(16, 16, QImage::Format_RGB32);
  src.fill(qRgb(10, 200, 30));
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  src.save(&buffer, "PNG");
  return bytes;
}

// A 32 by 24 JPEG whose colour changes with x and y; the progressive flag yields a file of several
// scans for the cut-inside-a-scan case.
QByteArray jpegBytes(bool progressive = false) {
  JpegOptions o;
  o.progressive = progressive;
  return encodeJpeg(32, 24, o, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x * 8), p[1] = uint8_t(y * 10), p[2] = 99; });
}

// An 8 by 8 single-frame GIF cycling through the four palette entries, with index 1 marked
// transparent.
QByteArray gifBytes() {
  GifFrame f;
  f.width = 8, f.height = 8, f.transparent = 1;
  for (int i = 0; i < 64; ++i) f.indices.push_back(uint8_t(i % 4));
  return encodeGif(8, 8, {0xff0000, 0x00ff00, 0x0000ff, 0xffffff}, {f});
}

// An 8 by 8 LZW-compressed RGB TIFF; its 192 sample bytes are i * 7 truncated to a byte, so the
// compressor sees varied input.
QByteArray tiffBytes() {
  TiffOptions o;
  o.compression = COMPRESSION_LZW;
  std::vector<uint8_t> px(8 * 8 * 3);
  for (size_t i = 0; i < px.size(); ++i) px[i] = uint8_t(i * 7);
  return encodeTiff(8, 8, o, px);
}

// A 4 by 2 RLE8 bitmap: a run of four index-1 pixels, end of line, an absolute run of the four
// indices 0 1 1 0, then end of bitmap, twelve bytes in all.
Bmp rle8() {
  Bmp b;
  b.width = 4, b.height = 2, b.bits = 8, b.compression = 1, b.palette = {0xff0000, 0x00ff00};
  const uint8_t rle[] = {4, 1, 0, 0, 0, 4, 0, 1, 1, 0, 0, 1};
  b.pixels = QByteArray(reinterpret_cast<const char*>(rle), sizeof rle);
  return b;
}

// Rows are padded to a multiple of four bytes, e.g. w = 5 gives 15 bytes rounded to 16, so 5 rows
// take 80 random bytes.
Bmp bmp24(int w, int h) {
  Bmp b;
  b.width = w, b.height = h, b.bits = 24;
  b.pixels = randomBytes(int(((w * 3 + 3) & ~3) * h), 7);
  return b;
}

// A 6-byte icon header (reserved, type 1, one entry) and one 16-byte directory entry, so an offset
// of 22 points just past the directory; 0x00001010 fills the four byte-sized fields that open the
// entry.
QByteArray icoWithEntry(uint32_t bytes, uint32_t offset) {
  QByteArray out;
  put16(out, 0), put16(out, 1), put16(out, 1);
  put32(out, 0x00001010), put16(out, 1), put16(out, 32), put32(out, bytes), put32(out, offset);
  return out;
}

// Overwrites height then width, each big-endian, in the baseline frame header: after the two
// marker bytes come a 2-byte length and a precision byte, so height sits at +5 and width at +7.
QByteArray withDimensionsPatched(QByteArray jpeg, uint16_t w, uint16_t h) {
  const int sof = jpeg.indexOf("\xff\xc0");
  jpeg[sof + 5] = char(h >> 8), jpeg[sof + 6] = char(h), jpeg[sof + 7] = char(w >> 8), jpeg[sof + 8] = char(w);
  return jpeg;
}

struct BadCase {
  const char* name;
  QByteArray bytes;
  // This number is compared with RuntimeError::number() after the load fails.
  int number;  // 0: either invalid picture or out of memory, whichever the garbage amounts to
};

std::vector<BadCase> badCases() {
  std::vector<BadCase> cases;
  const int invalid = forms::ErrInvalidPicture, memory = forms::ErrOutOfMemory;
  cases.push_back({"zero bytes", QByteArray(), invalid});
  cases.push_back({"text", QByteArray("just some words, no picture\n"), invalid});

  // The header claims far more pixels than the few bytes hold, and this case expects the
  // invalid-picture error.
  Bmp huge = bmp24(2, 2);
  huge.width = 2000000000, huge.height = 2000000000;
  cases.push_back({"bitmap claiming 2e9 square in a small file", huge.bytes(), invalid});
  // Unlike the plain bitmap above, compressed rows give no size the file length can rule out, so
  // this case expects the out-of-memory error.
  Bmp hugeRle = rle8();
  hugeRle.width = 2000000000, hugeRle.height = 2000000000;
  cases.push_back({"RLE bitmap claiming 2e9 square", hugeRle.bytes(), memory});
  Bmp minHeight = bmp24(2, 2);
  // A negative height marks a top-down bitmap, and INT32_MIN has no positive counterpart in 32
  // bits.
  minHeight.height = INT32_MIN;
  cases.push_back({"bitmap height INT_MIN", minHeight.bytes(), invalid});
  cases.push_back({"JPEG claiming 65500 square", withDimensionsPatched(jpegBytes(), 65500, 65500), memory});
  QByteArray gifScreen = gifBytes();
  // Bytes 6 to 9 follow the six-byte GIF signature and hold the logical screen width and height,
  // here both 65535.
  gifScreen[6] = gifScreen[7] = gifScreen[8] = gifScreen[9] = char(0xff);
  cases.push_back({"GIF screen 65535 square", gifScreen, memory});
  // A little-endian header whose first-directory offset lies far beyond the 8-byte file; the next
  // case uses big-endian order with an offset of zero.
  cases.push_back({"TIFF first directory past the end", QByteArray("II*\0\xff\xff\xff\x7f", 8), invalid});
  cases.push_back({"TIFF first directory at zero", QByteArray("MM\0*\0\0\0\0", 8), invalid});

  // Each known signature is followed by 300 random bytes; number 0 accepts either error, since
  // what the noise amounts to depends on the reader.
  const char* signatures[][2] = {{"bitmap", "BM"},
                                 {"JPEG", "\xff\xd8\xff"},
                                 {"PNG", "\x89PNG\r\n\x1a\n"},
                                 {"GIF", "GIF89a"},
                                 {"TIFF", "II*\0"},
                                 {"icon", "\0\0\1\0\1\0"},
                                 {"metafile", "\xd7\xcd\xc6\x9a"}};
  // Explicit lengths, in the same order as the signatures, because several signatures contain NUL
  // bytes that would end a C string early.
  const int signatureLengths[] = {2, 3, 8, 6, 4, 6, 4};
  for (int i = 0; i < 7; ++i)
    cases.push_back({signatures[i][0], QByteArray(signatures[i][1], signatureLengths[i]) + randomBytes(300, 99 + i), 0});

  const QByteArray png = pngBytes();
  cases.push_back({"truncated PNG", png.left(png.size() / 2), invalid});
  const QByteArray jpeg = jpegBytes();
  cases.push_back({"JPEG cut before its first scan", jpeg.left(jpeg.size() * 2 / 3), invalid});
  const QByteArray progressive = jpegBytes(true);
  // Keeps the start-of-scan marker, its 2-byte length, the component count and one more byte, so
  // the cut falls inside the scan header.
  cases.push_back({"progressive JPEG cut inside its first scan header",
                   progressive.left(progressive.indexOf("\xff\xda") + 6), invalid});
  const QByteArray gif = gifBytes();
  cases.push_back({"truncated GIF", gif.left(gif.size() - 8), invalid});
  const QByteArray tiff = tiffBytes();
  cases.push_back({"truncated TIFF", tiff.left(tiff.size() / 2), invalid});
  const QByteArray bmp = bmp24(5, 5).bytes();
  cases.push_back({"truncated bitmap pixels", bmp.left(bmp.size() - 10), invalid});

  Bmp truncatedRle = rle8();
  // Five of twelve bytes gone leaves the run of four, end of line and only the first pixel of the
  // absolute run.
  truncatedRle.pixels.chop(5);  // stops inside the second row, no end marker
  cases.push_back({"truncated RLE", truncatedRle.bytes(), invalid});
  Bmp badIndex;
  badIndex.width = 2, badIndex.bits = 8, badIndex.colorsUsed = 2, badIndex.palette = {0, 0xffffff};
  // Index 5 with a palette of two colours; the RLE case below turns the first run's index into 7
  // the same way.
  badIndex.pixels = bmpRows({{1, 5}});
  cases.push_back({"palette index past the palette", badIndex.bytes(), invalid});
  Bmp badRleIndex = rle8();
  badRleIndex.pixels[1] = 7;
  cases.push_back({"RLE index past the palette", badRleIndex.bytes(), invalid});
  QByteArray badOffset = bmp24(2, 2).bytes();
  // Bytes 10 to 13 of a bitmap give the offset of its pixel data; 4 points inside the 14-byte file
  // header.
  badOffset[10] = 4, badOffset[11] = badOffset[12] = badOffset[13] = 0;
  cases.push_back({"bitmap pixels inside the header", badOffset, invalid});

  // The entry claims 40 bytes at offset 1000, but the file is only 62 bytes long.
  cases.push_back({"icon entry past the end", icoWithEntry(40, 1000) + QByteArray(40, '\0'), invalid});
  // An offset of 22 plus a size of 0xffffffff wraps around in 32 bits.
  cases.push_back({"icon entry size overflowing", icoWithEntry(0xffffffffu, 22) + QByteArray(40, '\0'), invalid});
  QByteArray manyEntries = icoWithEntry(40, 22);
  // Bytes 4 and 5 are the entry count: 65535 entries would need over a megabyte of directory in a
  // 22-byte file.
  manyEntries[4] = char(0xff), manyEntries[5] = char(0xff);
  cases.push_back({"icon count past the end", manyEntries, invalid});
  return cases;
}

}  // namespace

TEST(BadInput, FailsWithANumberAndLeavesTheImageEmpty) {
  QTemporaryDir dir;
  // A good picture first, so that a failed load visibly empties the object.
  const QString good = writeFile(dir, QStringLiteral("good.bmp"), bmp24(3, 3).bytes());
  for (const BadCase& c : badCases()) {
    SCOPED_TRACE(c.name);
    CodecImage img;
    // Loading a good picture first makes the emptiness checks below prove that the failed load
    // cleared it; bad.jpg is rewritten for every case, whatever format the bytes hold.
    img.LoadFile(good);
    try {
      img.LoadFile(writeFile(dir, QStringLiteral("bad.jpg"), c.bytes));
      ADD_FAILURE() << "loaded without error";
    } catch (const forms::RuntimeError& e) {
      if (c.number)
        EXPECT_EQ(e.number(), c.number) << e.description().toStdString();
      else
        EXPECT_TRUE(e.number() == forms::ErrInvalidPicture || e.number() == forms::ErrOutOfMemory) << e.number();
      EXPECT_FALSE(e.description().isEmpty());
    }
    // The object must be empty even though it held the good bitmap a moment earlier.
    EXPECT_TRUE(img.IsEmpty());
    EXPECT_EQ(img.Width(), 0);
    EXPECT_TRUE(img.Picture().isNull());
  }
}

TEST(BadInput, FileSystemFailures) {
  QTemporaryDir dir;
  struct Case {
    QString path;
    int number;
  } cases[] = {
      {dir.filePath(QStringLiteral("missing.bmp")), forms::ErrFileNotFound},
      {dir.filePath(QStringLiteral("no/such/folder/x.bmp")), forms::ErrPathNotFound},
      {QString(), forms::ErrFileNotFound},
      {dir.path(), 75},  // a folder is not a file
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.toStdString());
    CodecImage img;
    try {
      img.LoadFile(c.path);
      ADD_FAILURE() << "loaded without error";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), c.number);
    }
    EXPECT_TRUE(img.IsEmpty());
  }
}

// Names of things that are not regular files are refused at once with the
// file-access failure: a named pipe nobody writes into must not hold the
// program, nor a socket or a device.
TEST(BadInput, WhatIsNotAFileIsRefusedWithoutWaiting) {
  QTemporaryDir dir;
  const QByteArray fifo = QFile::encodeName(dir.filePath(QStringLiteral("pipe.bmp")));
  ASSERT_EQ(mkfifo(fifo.constData(), 0600), 0);
  const QByteArray socketPath = QFile::encodeName(dir.filePath(QStringLiteral("s.bmp")));
  const int sock = ::socket(AF_UNIX, SOCK_STREAM, 0);
  ASSERT_GE(sock, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // Strictly less, so the zero-initialised address keeps a terminating NUL after the copied path.
  ASSERT_LT(size_t(socketPath.size()), sizeof(address.sun_path));
  std::memcpy(address.sun_path, socketPath.constData(), size_t(socketPath.size()));
  ASSERT_EQ(::bind(sock, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  // Bound and listening, the path names a live socket rather than a leftover file.
  ASSERT_EQ(::listen(sock, 1), 0);

  // /dev/null gives no bytes, /dev/zero gives bytes without end, and the folder closes the list;
  // every one must fail with 75.
  const QString cases[] = {QFile::decodeName(fifo), QFile::decodeName(socketPath), QStringLiteral("/dev/null"),
                           QStringLiteral("/dev/zero"), dir.path()};
  for (const QString& path : cases) {
    SCOPED_TRACE(path.toStdString());
    CodecImage img;
    // The load runs on its own thread so that a blocking open on the pipe cannot hang the test;
    // wait_for caps the wait at ten seconds.
    auto load = std::async(std::launch::async, [&]() -> int {
      try {
        img.LoadFile(path);
        return 0;
      } catch (const forms::RuntimeError& e) {
        return e.number();
      }
    });
    if (load.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      ADD_FAILURE() << "the load waits";
      // Lets a load stuck on the pipe go on: a writer comes and goes.
      const int writer = ::open(fifo.constData(), O_WRONLY | O_NONBLOCK);
      if (writer >= 0) ::close(writer);
    }
    EXPECT_EQ(load.get(), 75);
    EXPECT_TRUE(img.IsEmpty());
  }
  ::close(sock);
}

// Every cut and a spread of corrupted bytes of valid files, straight into the
// decoders: any outcome but a RuntimeError or a picture is a fault (this test
// earns its keep in the sanitizer build).
TEST(BadInput, TruncationsAndCorruptionsNeverEscape) {
  // The first limit is in bytes, here 4 MiB, so corrupted sizes fail as out of memory instead of
  // allocating freely.
  const codec::ReadLimits limits{qint64(4) << 20};
  Bmp rle4;
  rle4.width = 8, rle4.height = 2, rle4.bits = 4, rle4.compression = 2, rle4.palette = std::vector<uint32_t>(16, 0x123456);
  const uint8_t rle4Data[] = {0, 5, 0x12, 0x34, 0x50, 0, 3, 0xab, 0, 0, 0, 2, 1, 0, 8, 0x11, 0, 1};
  rle4.pixels = QByteArray(reinterpret_cast<const char*>(rle4Data), sizeof rle4Data);
  Bmp pal;
  pal.width = 5, pal.height = 3, pal.bits = 4, pal.palette = std::vector<uint32_t>(16, 0x445566);
  pal.pixels = QByteArray(12, char(0x12));
  Bmp rle24;
  rle24.headerSize = 64, rle24.width = 5, rle24.height = 3, rle24.bits = 24, rle24.compression = 4;
  const uint8_t rle24Data[] = {2, 1, 2, 3, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 2, 3, 1, 1, 9, 9, 9, 0, 1};
  rle24.pixels = QByteArray(reinterpret_cast<const char*>(rle24Data), sizeof rle24Data);
  Bmp twoBit;
  twoBit.width = 7, twoBit.height = 3, twoBit.bits = 2, twoBit.colorsUsed = 3, twoBit.palette = {1, 2, 3};
  twoBit.pixels = QByteArray(12, char(0x16));
  // Turned a quarter by its Exif orientation (a SHORT 6 in the first directory).
  JpegOptions turned;
  turned.app1 = QByteArray("Exif\0\0II*\0\x08\0\0\0\x01\0\x12\x01\x03\0\x01\0\0\0\x06\0\0\0\0\0\0\0", 32);
  const QByteArray turnedJpeg =
      encodeJpeg(24, 16, turned, [](int x, int y, uint8_t* p) { p[0] = uint8_t(x * 9), p[1] = uint8_t(y * 13), p[2] = 7; });
  const QByteArray files[] = {rle8().bytes(), rle4.bytes(), rle24.bytes(), twoBit.bytes(), pal.bytes(),
                              bmp24(3, 4).bytes(), turnedJpeg, jpegBytes(),
                              jpegBytes(true), gifBytes(), tiffBytes(), pngBytes()};
  // Both counters must end above zero, showing that the mutations reached decoding as well as
  // refusal.
  int decoded = 0, refused = 0;
  for (const QByteArray& file : files) {
    auto attempt = [&](const QByteArray& bytes) {
      try {
        codec::PictureInfo info;
        const QImage img = codec::readPicture(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()),
                                              &info, limits);
        EXPECT_FALSE(img.isNull());
        EXPECT_TRUE(img.format() == QImage::Format_RGB32 || img.format() == QImage::Format_ARGB32_Premultiplied);
        ++decoded;
      } catch (const forms::RuntimeError& e) {
        EXPECT_TRUE(e.number() == forms::ErrInvalidPicture || e.number() == forms::ErrOutOfMemory) << e.number();
        ++refused;
      }
    };
    // About 150 prefixes per file, the empty one included: a 3000-byte file steps by 20, and a
    // file under 150 bytes is cut at every length.
    const int step = std::max<int>(1, int(file.size() / 150));
    for (int n = 0; n < file.size(); n += step) attempt(file.left(n));
    // Seeding from the size gives each file its own reproducible sequence of 300 mutations.
    uint32_t seed = uint32_t(file.size());
    for (int i = 0; i < 300; ++i) {
      QByteArray bad = file;
      seed = seed * 1664525u + 1013904223u;
      const int at = int((seed >> 8) % uint32_t(bad.size()));
      static constexpr char kValues[] = {char(0x00), char(0xff), char(0x7f), char(0x80), char(0x01)};
      // Odd rounds write a boundary byte value, even rounds flip one bit chosen by the seed's low
      // three bits.
      bad[at] = (i % 2) ? kValues[(seed >> 4) % 5] : char(bad[at] ^ char(1 << (seed % 8)));
      attempt(bad);
    }
  }
  EXPECT_GT(decoded, 0);
  EXPECT_GT(refused, 0);
}

// Every reader holds a picture to the limits before it decodes it, and a
// refusal names the picture's size and the limit it passes.
TEST(BadInput, PicturesBeyondTheLimitsAreRefusedWithTheirSize) {
  struct File {
    const char* name;
    QByteArray bytes;
    int w, h;
  } files[] = {{"png", pngBytes(), 16, 16},
               {"jpeg", jpegBytes(), 32, 24},
               {"gif", gifBytes(), 8, 8},
               // Large enough that libtiff can read its directory within the limit.
               {"tiff", encodeTiff(300, 200, TiffOptions{}, std::vector<uint8_t>(300 * 200 * 3, 77)), 300, 200},
               {"bmp", bmp24(3, 4).bytes(), 3, 4}};
  for (const File& f : files) {
    SCOPED_TRACE(f.name);
    // The message must match exactly, so the expected Italian text is built with the picture's own
    // width and height.
    const QString size = QStringLiteral("Immagine troppo grande: %1 x %2 pixel").arg(f.w).arg(f.h);
    struct Limit {
      codec::ReadLimits limits;
      QString description;
    } limits[] = {
        {{qint64(1) << 20, 2}, size + QStringLiteral("; il limite è 2 pixel per lato")},
        // One byte short; under a million bytes the two figures round to 1 and 0.
        {{qint64(f.w) * f.h * 4 - 1, 1000}, size + QStringLiteral(" (1 MB); il limite è 0 MB")},
    };
    for (const Limit& l : limits) {
      try {
        codec::readPicture(reinterpret_cast<const uchar*>(f.bytes.constData()), size_t(f.bytes.size()), nullptr,
                           l.limits);
        ADD_FAILURE() << "decoded";
      } catch (const forms::RuntimeError& e) {
        // Any size refusal reports the out-of-memory number, whichever limit it breaks.
        EXPECT_EQ(e.number(), forms::ErrOutOfMemory);
        EXPECT_EQ(e.description(), l.description);
      }
    }
  }
}
