// The image object around the decoders: bitmaps streamed from their open
// file, pictures shared rather than copied, and saving through the writers.

#include "Fixtures.h"
#include "codec/CodecImage.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "forms/Pixels.h"
#include "forms/RuntimeError.h"

#include <turbojpeg.h>

using namespace fixtures;
using codec::CodecImage;
using codec::ImageFormat;

namespace {

uint32_t colourAt(int x, int y) {
  return 0xff000000u | (uint32_t(x * 13 + y) & 0xfff) << 12 | (uint32_t(y * 7 + x) & 0xfff);
}

// A 24-bit bitmap whose every pixel differs from its neighbours, as the
// program writes its intermediate file (bottom-up) or top-down.
QByteArray distinctBitmap(int w, int h, bool topDown) {
  Bmp b;
  b.width = w, b.height = topDown ? -h : h, b.bits = 24;
  const int stride = (w * 3 + 3) & ~3;
  b.pixels = QByteArray(stride * h, '\0');
  for (int y = 0; y < h; ++y) {
    uchar* row = reinterpret_cast<uchar*>(b.pixels.data()) + (topDown ? y : h - 1 - y) * stride;
    for (int x = 0; x < w; ++x) {
      const uint32_t c = colourAt(x, y);
      row[3 * x] = uchar(c), row[3 * x + 1] = uchar(c >> 8), row[3 * x + 2] = uchar(c >> 16);
    }
  }
  return b.bytes();
}

void expectDistinct(const uint32_t* rows, qsizetype stride, int w, int firstY, int count) {
  for (int i = 0; i < count; ++i) {
    const auto* row = reinterpret_cast<const uint32_t*>(reinterpret_cast<const uchar*>(rows) + i * stride);
    for (int x = 0; x < w; ++x)
      if (row[x] != (colourAt(x, firstY + i) | 0xff000000u)) {
        ADD_FAILURE() << "row " << firstY + i << " pixel " << x;
        return;
      }
  }
}

}  // namespace

TEST(CodecImage, DeepBitmapStreamsFromItsFileAfterDeletion) {
  // Wide enough that one band spans several reads from the file.
  const int w = 1500, h = 1000;
  for (bool topDown : {false, true}) {
    SCOPED_TRACE(topDown ? "top-down" : "bottom-up");
    QTemporaryDir dir;
    const QString path = writeFile(dir, QStringLiteral("intermediate.bmp"), distinctBitmap(w, h, topDown));
    CodecImage img;
    img.LoadFile(path);
    ASSERT_TRUE(QFile::remove(path));  // the program deletes its intermediate file right away

    const qsizetype stride = w * 4 + 12;  // a caller's stride need not be packed
    std::vector<uint32_t> band(size_t(stride / 4) * h);
    auto rows = img.Rows();
    ASSERT_EQ(rows->width(), w);
    ASSERT_EQ(rows->height(), h);
    EXPECT_EQ(rows->image(), nullptr);  // not decoded into memory for writing
    rows->readRows(0, h, band.data(), stride);
    expectDistinct(band.data(), stride, w, 0, h);
    rows->readRows(357, 3, band.data(), stride);
    expectDistinct(band.data(), stride, w, 357, 3);
    EXPECT_THROW(rows->readRows(h - 2, 3, band.data(), stride), forms::RuntimeError);

    const QImage pic = img.Picture();
    ASSERT_EQ(pic.size(), QSize(w, h));
    expectDistinct(reinterpret_cast<const uint32_t*>(pic.constBits()), pic.bytesPerLine(), w, 0, h);
    EXPECT_EQ(img.Picture().constBits(), pic.constBits());  // decoded once, then shared
    EXPECT_NE(img.Rows()->image(), nullptr);
  }
}

// The intermediate file of a picture with transparency streams as well, its
// rows premultiplied; a 32-bit bitmap whose alpha is all zero or all full is
// opaque.
TEST(CodecImage, BitmapWithAlphaStreamsFromItsFile) {
  QImage picture(300, 200, QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 300; ++x)
      reinterpret_cast<uint32_t*>(picture.scanLine(y))[x] =
          forms::pixels::premultiply(uint32_t(x + y) % 256 << 24 | (colourAt(x, y) & 0xffffff));
  QImage full = picture, none = picture;
  full.fill(0xff102030u);
  struct Case {
    const char* name;
    QImage written;
    QByteArray bytes;  // when not written by the program
    bool alpha;
  } cases[] = {{"transparency", picture, {}, true}, {"all opaque", full, {}, false}, {"alpha all zero", none, {}, false}};
  Bmp zero;
  zero.headerSize = 124, zero.width = 2, zero.bits = 32, zero.compression = 3;
  zero.masks = {0xff0000, 0xff00, 0xff, 0xff000000};
  zero.pixels = bmpRows({{1, 2, 3, 0, 4, 5, 6, 0}});
  cases[2].bytes = zero.bytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("tmp.bmp"));
    if (c.bytes.isEmpty()) {
      codec::ImageRowSource source(c.written);
      codec::writeIntermediateBitmap(source, path);
    } else {
      writeFile(dir, QStringLiteral("tmp.bmp"), c.bytes);
    }
    CodecImage img;
    img.LoadFile(path);
    ASSERT_TRUE(QFile::remove(path));
    auto rows = img.Rows();
    EXPECT_EQ(rows->image(), nullptr);
    EXPECT_EQ(rows->hasAlpha(), c.alpha);
    const QImage pic = img.Picture();
    EXPECT_EQ(pic.format(), c.alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    if (c.bytes.isEmpty()) EXPECT_EQ(pic, c.alpha ? c.written : c.written.convertToFormat(QImage::Format_RGB32));
  }
}

TEST(CodecImage, ConvertedImagesSharePixels) {
  QImage src(4, 3, QImage::Format_RGB32);
  src.fill(qRgb(1, 2, 3));
  const CodecImage made = CodecImage::FromPicture(src, ImageFormat::Jpeg);
  EXPECT_EQ(made.Picture().constBits(), src.constBits());
  const CodecImage gif = made.ConvertedTo(ImageFormat::Gif);
  EXPECT_EQ(gif.Format(), ImageFormat::Gif);
  EXPECT_EQ(gif.FormatID(), codec::formatId(ImageFormat::Gif));
  EXPECT_EQ(gif.PixelDepth(), 8);
  EXPECT_EQ(gif.Picture().constBits(), src.constBits());

  // A bitmap still in its file: the converted image decodes once for both.
  QTemporaryDir dir;
  CodecImage streamed;
  streamed.LoadFile(writeFile(dir, QStringLiteral("s.bmp"), distinctBitmap(20, 10, false)));
  const CodecImage png = streamed.ConvertedTo(ImageFormat::Png);
  EXPECT_EQ(png.Width(), 20);
  EXPECT_EQ(png.Picture().constBits(), streamed.Picture().constBits());
  EXPECT_EQ(streamed.Format(), ImageFormat::Bmp);
  EXPECT_EQ(streamed.PixelDepth(), 24);
}

TEST(CodecImage, FromPictureKeepsAlphaOnlyWhereThereIsSome) {
  QImage src(3, 1, QImage::Format_ARGB32);
  src.setPixel(0, 0, qRgba(255, 0, 0, 255));
  src.setPixel(1, 0, qRgba(0, 0, 0, 0));
  src.setPixel(2, 0, qRgba(0, 0, 255, 128));
  const QImage pic = CodecImage::FromPicture(src, ImageFormat::Bmp).Picture();
  EXPECT_EQ(pic.format(), QImage::Format_ARGB32_Premultiplied);
  const auto* px = reinterpret_cast<const uint32_t*>(pic.constScanLine(0));
  EXPECT_EQ(px[0], 0xffff0000u);
  EXPECT_EQ(px[1], 0u);
  EXPECT_EQ(px[2], 0x80000080u);
  src.fill(qRgba(1, 2, 3, 255));
  EXPECT_EQ(CodecImage::FromPicture(src, ImageFormat::Bmp).Picture().format(), QImage::Format_RGB32);
  EXPECT_TRUE(CodecImage::FromPicture(QImage(), ImageFormat::Bmp).IsEmpty());
}

TEST(CodecImage, EmptyObjectRefusesRowsAndSaving) {
  CodecImage img;
  EXPECT_TRUE(img.IsEmpty());
  EXPECT_EQ(img.PixelDepth(), 0);
  EXPECT_TRUE(img.FormatID().isEmpty());
  EXPECT_THROW(img.Rows(), forms::RuntimeError);
  EXPECT_THROW(img.SaveFile(QStringLiteral("/tmp/never-written.bmp")), forms::RuntimeError);
}

TEST(CodecImage, SavedBitmapReadsBackEvenOverItsOwnSource) {
  QTemporaryDir dir;
  const QString path = writeFile(dir, QStringLiteral("a.bmp"), distinctBitmap(37, 23, false));
  CodecImage img;
  img.LoadFile(path);
  // Written from the rows of the open file onto the very file they come from.
  img.SaveFile(path);
  CodecImage back;
  back.LoadFile(path);
  EXPECT_EQ(back.Format(), ImageFormat::Bmp);
  EXPECT_EQ(back.PixelDepth(), 24);
  const QImage pic = back.Picture();
  expectDistinct(reinterpret_cast<const uint32_t*>(pic.constBits()), pic.bytesPerLine(), 37, 0, 23);
}

namespace {

QString writeGreyJpeg(const QTemporaryDir& dir, int w, int h) {
  std::vector<uint8_t> grey(size_t(w) * h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) grey[size_t(y) * w + x] = uint8_t(y < h / 2 ? 40 : 200);
  tjhandle tj = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long size = 0;
  EXPECT_EQ(tjCompress2(tj, grey.data(), w, 0, h, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 90, 0), 0);
  const QString path = writeFile(dir, QStringLiteral("big.jpg"), QByteArray(reinterpret_cast<char*>(jpeg), qsizetype(size)));
  tjFree(jpeg);
  tjDestroy(tj);
  return path;
}

}  // namespace

TEST(CodecImage, LargeJpegPictureOutlivesItsImage) {
  // Big enough for the decoder's own page-aligned buffer.
  const int w = 2400, h = 2000;
  QTemporaryDir dir;
  const QString path = writeGreyJpeg(dir, w, h);

  QImage kept;
  {
    CodecImage img;
    img.LoadFile(path);
    EXPECT_EQ(img.PixelDepth(), 8);
    kept = img.Picture();
  }
  ASSERT_EQ(kept.size(), QSize(w, h));
  EXPECT_NEAR(qRed(kept.pixel(10, 10)), 40, 2);
  EXPECT_NEAR(qBlue(kept.pixel(w - 1, h - 1)), 200, 2);
  QImage edited = kept;
  edited.setPixel(0, 0, qRgb(1, 2, 3));  // writing detaches from the shared buffer
  EXPECT_NEAR(qRed(kept.pixel(0, 0)), 40, 2);
  EXPECT_EQ(edited.pixel(0, 0), qRgb(1, 2, 3));
}

TEST(CodecImage, RecycledPictureMemoryShowsNothingOfThePreviousPicture) {
  // A big picture freed, then one of the same size that paints only one pixel
  // itself: a GIF whose single-pixel frame sits in a large screen.
  const int w = 2400, h = 2000;
  QTemporaryDir dir;
  {
    CodecImage photo;
    photo.LoadFile(writeGreyJpeg(dir, w, h));
  }
  GifFrame dot;
  dot.indices = {0};
  CodecImage gif;
  gif.LoadFile(writeFile(dir, QStringLiteral("dot.gif"), encodeGif(w, h, {0xff0000, 0x000000}, {dot})));
  const QImage pic = gif.Picture();
  EXPECT_EQ(pic.pixel(0, 0), qRgb(255, 0, 0));
  for (const QPoint p : {QPoint(5, 5), QPoint(w / 2, h / 4), QPoint(w - 1, h - 1)}) EXPECT_EQ(pic.pixel(p), qRgb(255, 255, 255));
}
