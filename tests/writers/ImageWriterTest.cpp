// Round trips through writeImageFile, read back with Qt's own readers, and the
// promise that a failed save leaves the folder as it was.

#include "WriterTestSupport.h"

using namespace writertest;

namespace {

class WriterRoundTrip : public testing::TestWithParam<FormatCase> {
 protected:
  QTemporaryDir dir_;
  QString path(const char* name = "out") const { return dir_.filePath(QString::fromLatin1(name)); }
};

// A picture taller than one band (bands are about 2 MB of pixels), with an odd
// width, so that band seams and row padding are both crossed.
TEST_P(WriterRoundTrip, WritesTheFormatAndItsPixels) {
  const FormatCase& fc = GetParam();
  const QImage original = fc.fidelity == Fidelity::Palette ? paletteImage(1501, 901, 256) : richPicture(1501, 901);
  write(original, fc.format, path());

  EXPECT_TRUE(readAll(path()).startsWith(fc.magic));
  EXPECT_EQ(QImageReader(path()).format(), QByteArray(fc.name));
  const QImage back = readBack(path());
  ASSERT_EQ(back.size(), original.size());
  const Diff d = compare(original, back);
  if (fc.fidelity == Fidelity::Close) {
    EXPECT_LT(d.mean, 2.0);
  } else {
    EXPECT_EQ(d.max, 0);
  }
  if (fc.keepsDpi) {
    // 96 dpi; JPEG stores it in whole dots per inch, which Qt rounds down.
    EXPECT_NEAR(back.dotsPerMeterX(), 3780, 1);
    EXPECT_NEAR(back.dotsPerMeterY(), 3780, 1);
  }
  EXPECT_EQ(entries(dir_.path()), QStringList{"out"});
}

TEST_P(WriterRoundTrip, TinyAndOddSizes) {
  const FormatCase& fc = GetParam();
  for (QSize size : {QSize(1, 1), QSize(3, 2), QSize(2, 3), QSize(5, 1), QSize(1, 7), QSize(64, 64), QSize(67, 9)}) {
    SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
    const bool lossy = fc.fidelity == Fidelity::Close;
    const QImage original =
        lossy ? richPicture(size.width(), size.height()) : paletteImage(size.width(), size.height(), 6);
    write(original, fc.format, path());
    const QImage back = readBack(path());
    ASSERT_EQ(back.size(), size);
    const Diff d = compare(original, back);
    if (lossy)
      EXPECT_LT(d.mean, 6.0);
    else
      EXPECT_EQ(d.max, 0);
  }
}

// The band-reading path must give the same file as the in-memory shortcut,
// across a band seam (bands are about 2 MB of pixels: 510 rows here).
TEST_P(WriterRoundTrip, StreamedRowsGiveTheSameFile) {
  const FormatCase& fc = GetParam();
  const QImage original = richPicture(1027, 700);
  write(original, fc.format, path("memory"));
  StreamingSource streamed(original);
  codec::writeImageFile(streamed, fc.format, path("streamed"));
  EXPECT_EQ(readAll(path("memory")), readAll(path("streamed")));

  // A transparent picture is not RGB32, so it takes the band path: written
  // over white by the formats without transparency, kept by the others.
  QImage alpha(33, 17, QImage::Format_ARGB32);
  alpha.fill(qRgba(0, 0, 0, 0));
  write(alpha, fc.format, path("alpha"));
  if (fc.format == ImageFormat::Bmp || fc.format == ImageFormat::Jpeg) {
    QImage white(33, 17, QImage::Format_RGB32);
    white.fill(Qt::white);
    EXPECT_LE(compare(readBack(path("alpha")), white).max, 3);
  } else {
    const QImage back = QImageReader(path("alpha")).read().convertToFormat(QImage::Format_ARGB32);
    ASSERT_EQ(back.size(), QSize(33, 17));
    EXPECT_EQ(qAlpha(back.pixel(0, 0)), 0);
    EXPECT_EQ(qAlpha(back.pixel(32, 16)), 0);
  }
}

// A source failing partway leaves an existing target exactly as it was, and no
// temporary file beside it.
TEST_P(WriterRoundTrip, FailedWriteKeepsTheExistingFile) {
  const FormatCase& fc = GetParam();
  const QByteArray before("the user's earlier file");
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  StreamingSource failing(richPicture(1200, 1200), 700);
  EXPECT_EQ(errorOf([&] { codec::writeImageFile(failing, fc.format, path()); }), forms::ErrFileIo);
  EXPECT_EQ(readAll(path()), before);
  EXPECT_EQ(entries(dir_.path()), QStringList{"out"});

  StreamingSource failingAtOnce(richPicture(40, 40), 0);
  EXPECT_EQ(errorOf([&] { codec::writeImageFile(failingAtOnce, fc.format, path("new")); }), forms::ErrFileIo);
  EXPECT_EQ(entries(dir_.path()), QStringList{"out"});
}

// Disk full mid-write, made with a file size limit: the write fails with
// "Disk full" and nothing is left behind.
TEST_P(WriterRoundTrip, DiskFullKeepsTheExistingFile) {
  const FormatCase& fc = GetParam();
  const QByteArray before(100, 'x');
  {
    QFile f(path());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  const QImage noisy = [] {
    QImage img(300, 300, QImage::Format_RGB32);
    uint32_t seed = 7;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 300; ++x) img.setPixel(x, y, (seed = seed * 1664525u + 1013904223u) >> 8);
    return img;
  }();
  struct Limit {
    rlimit saved{};
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    Limit() {
      getrlimit(RLIMIT_FSIZE, &saved);
      rlimit small = saved;
      small.rlim_cur = 8192;
      setrlimit(RLIMIT_FSIZE, &small);
    }
    ~Limit() {
      setrlimit(RLIMIT_FSIZE, &saved);
      std::signal(SIGXFSZ, handler);
    }
  };
  int error = 0;
  {
    Limit limit;
    error = errorOf([&] { write(noisy, fc.format, path()); });
  }
  EXPECT_EQ(error, 61);
  EXPECT_EQ(readAll(path()), before);
  EXPECT_EQ(entries(dir_.path()), QStringList{"out"});
}

INSTANTIATE_TEST_SUITE_P(Formats, WriterRoundTrip, testing::ValuesIn(kFormats), caseName);

TEST(ImageWriter, BitmapLayout) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.bmp");
  // 5 pixels a row: 15 bytes, padded to 16.
  const QImage img = paletteImage(5, 3, 6);
  write(img, ImageFormat::Bmp, path);
  const QByteArray f = readAll(path);
  auto u32 = [&](int at) { return qFromLittleEndian<quint32>(f.constData() + at); };
  auto u16 = [&](int at) { return qFromLittleEndian<quint16>(f.constData() + at); };
  ASSERT_EQ(f.size(), 54 + 16 * 3);
  EXPECT_EQ(u32(2), 54u + 48u);
  EXPECT_EQ(u32(10), 54u);
  EXPECT_EQ(u32(14), 40u);
  EXPECT_EQ(qint32(u32(22)), 3);  // positive: bottom-up
  EXPECT_EQ(u16(28), 24);
  EXPECT_EQ(u32(30), 0u);
  EXPECT_EQ(u32(34), 48u);
  EXPECT_EQ(u32(38), 3780u);
  // The first row in the file is the picture's bottom row, padding zeroed.
  const QRgb p = img.pixel(0, 2);
  EXPECT_EQ(uchar(f[54]), qBlue(p));
  EXPECT_EQ(uchar(f[55]), qGreen(p));
  EXPECT_EQ(uchar(f[56]), qRed(p));
  EXPECT_EQ(f[54 + 15], 0);
}

// Icon-sized pictures keep full colour detail; larger ones halve it both ways.
TEST(ImageWriter, JpegChromaSampling) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.jpg");
  for (auto [size, lumaSampling] : {std::pair{QSize(64, 64), 0x11}, {QSize(256, 256), 0x11}, {QSize(257, 256), 0x22}}) {
    write(richPicture(size.width(), size.height()), ImageFormat::Jpeg, path);
    const QByteArray f = readAll(path);
    // Baseline frame header: FF C0, length, precision, height, width, 3
    // components, then per component: id, sampling factors, table.
    const qsizetype sof = f.indexOf(QByteArray("\xff\xc0", 2));
    ASSERT_GE(sof, 0);
    EXPECT_EQ(uchar(f[sof + 9]), 3);
    EXPECT_EQ(uchar(f[sof + 11]), lumaSampling) << size.width() << "x" << size.height();
    EXPECT_EQ(uchar(f[sof + 14]), 0x11);
  }
}

// PNG deflates busy bands with its own greedy coder and flat ones with zlib,
// which also reaches back into the band before: bands of both kinds in turn
// must still make one stream.
TEST(ImageWriter, PngJoinsBusyAndFlatBands) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.png");
  // 1000 pixels a row: 524 rows a band.
  QImage img(1000, 1700, QImage::Format_RGB32);
  uint32_t seed = 3;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x) {
      const bool flat = (y / 524) % 2 == 1;
      img.setPixel(x, y, flat ? qRgb(x % 7, 40, 200) : (seed = seed * 1664525u + 1013904223u) >> 8);
    }
  write(img, ImageFormat::Png, path);
  EXPECT_EQ(compare(img, readBack(path)).max, 0);
}

TEST(ImageWriter, GifQuantizesRichPicturesClosely) {
  QTemporaryDir dir;
  const QString path = dir.filePath("x.gif");
  const QImage original = richPicture(301, 203);
  write(original, ImageFormat::Gif, path);
  const QImage back = readBack(path);
  ASSERT_EQ(back.size(), original.size());
  EXPECT_LT(compare(blockMeans(original), blockMeans(back)).mean, 3.0);
  // 257 colours is one too many for the exact path: still close.
  const QImage nearly = paletteImage(64, 64, 257);
  write(nearly, ImageFormat::Gif, path);
  EXPECT_LT(compare(nearly, readBack(path)).mean, 4.0);
}

}  // namespace
