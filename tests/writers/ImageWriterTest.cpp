// Round trips through writeImageFile, read back with Qt's own readers, and the
// promise that a failed save leaves the folder as it was.

#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "forms/RuntimeError.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <QtEndian>
#include <gtest/gtest.h>

#include <csignal>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>
#include <ostream>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using codec::ImageFormat;

enum class Fidelity { Exact, Close, Palette };

struct FormatCase {
  ImageFormat format;
  const char* name;
  QByteArray magic;
  Fidelity fidelity;
  bool keepsDpi;
};

const FormatCase kFormats[] = {
    {ImageFormat::Bmp, "bmp", QByteArray("BM"), Fidelity::Exact, true},
    {ImageFormat::Png, "png", QByteArray("\x89PNG\r\n\x1a\n", 8), Fidelity::Exact, true},
    {ImageFormat::Tiff, "tiff", QByteArray("II*\0", 4), Fidelity::Exact, true},
    {ImageFormat::Jpeg, "jpeg", QByteArray("\xff\xd8\xff", 3), Fidelity::Close, true},
    {ImageFormat::Gif, "gif", QByteArray("GIF89a"), Fidelity::Palette, false},
};

std::string caseName(const testing::TestParamInfo<FormatCase>& info) { return info.param.name; }
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Smooth colour fields with some hard edges: thousands of colours, the kind of
// content every encoder has to carry.
QImage richPicture(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int r = (x * 255) / std::max(1, w - 1);
      int g = (y * 255) / std::max(1, h - 1);
      int b = int(128 + 100 * std::sin((x + 2 * y) / 40.0));
      if ((x / 16 + y / 16) % 5 == 0) r = 255 - r;
      img.setPixel(x, y, qRgb(r, g, b));
    }
  return img;
}

// Exactly `colours` distinct colours in a scattered pattern.
QImage paletteImage(int w, int h, int colours) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = (x * 7 + y * 13) % colours;
      img.setPixel(x, y, qRgb((i * 37) % 256, (i * 91) % 256, (i * 53 + 11) % 256));
    }
  return img;
}

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QImage readBack(const QString& path) {
  QImageReader reader(path);
  QImage img = reader.read();
  EXPECT_FALSE(img.isNull()) << reader.errorString().toStdString();
  return img.convertToFormat(QImage::Format_RGB32);
}

struct Diff {
  int max = 0;
  double mean = 0;
};

Diff compare(const QImage& a, const QImage& b) {
  Diff d;
  long long total = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      for (int c : {qRed(p) - qRed(q), qGreen(p) - qGreen(q), qBlue(p) - qBlue(q)}) {
        d.max = std::max(d.max, std::abs(c));
        total += std::abs(c);
      }
    }
  d.mean = double(total) / (3.0 * a.width() * a.height());
  return d;
}

// Dithering trades per-pixel error for the right average over an area, so a
// dithered picture is compared by its 4x4 block means.
QImage blockMeans(const QImage& img) {
  return img.scaled(img.width() / 4, img.height() / 4, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

// Rows from memory that the writers cannot see as a picture, so the band
// reading path is the one taken; can be told to fail at a given row.
class StreamingSource final : public codec::RowSource {
 public:
  explicit StreamingSource(QImage img, int failAtRow = -1)
      : img_(img.convertToFormat(QImage::Format_RGB32)), failAtRow_(failAtRow) {}
  int width() const override { return img_.width(); }
  int height() const override { return img_.height(); }
  void readRows(int y, int count, uint32_t* dst, qsizetype stride) override {
    if (failAtRow_ >= 0 && y + count > failAtRow_)
      throw forms::RuntimeError(forms::ErrFileIo, QStringLiteral("Device I/O error"));
    for (int i = 0; i < count; ++i)
      std::memcpy(reinterpret_cast<char*>(dst) + i * stride, img_.constScanLine(y + i), size_t(img_.width()) * 4);
  }

 private:
  QImage img_;
  int failAtRow_;
};

void write(const QImage& img, ImageFormat format, const QString& path) {
  codec::ImageRowSource rows(img);
  codec::writeImageFile(rows, format, path);
}

// The error number a write ends with, or 0 when it goes through.
int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const forms::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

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

TEST(ImageWriter, UnwritableTargetsThrowAndLeaveNothing) {
  QTemporaryDir dir;
  {
    QFile f(dir.filePath("plain"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  }
  const QImage img = richPicture(20, 20);
  for (const FormatCase& fc : kFormats) {
    SCOPED_TRACE(fc.name);
    EXPECT_EQ(errorOf([&] { write(img, fc.format, dir.filePath("missing/x")); }), forms::ErrPathNotFound);
    // A regular file where a folder should be: fails even for root.
    EXPECT_EQ(errorOf([&] { write(img, fc.format, dir.filePath("plain/x")); }), forms::ErrPathNotFound);
    // A folder where the file should be.
    QDir(dir.path()).mkdir("folder");
    EXPECT_EQ(errorOf([&] { write(img, fc.format, dir.filePath("folder")); }), 75);
    EXPECT_EQ(entries(dir.filePath("folder")), QStringList());
  }
  EXPECT_EQ(entries(dir.path()), (QStringList{"folder", "plain"}));
}

// The error a write ends with when made by someone who may write only where
// the permissions say: this process, or, as root (who may write anywhere, and
// as whom CI runs), a child process that has given root up for nobody. The
// folder is handed to nobody first. `why` says what kept the write from
// being made at all; `error` is -1 when the write died.
struct WriteWithoutRoot {
  int error = -1;
  std::string why;
};
WriteWithoutRoot writeWithoutRoot(const QString& folder, const std::function<void()>& f) {
  if (::geteuid() != 0) return {errorOf(f), {}};
  constexpr uid_t kNobody = 65534;
  const std::string name = QFile::encodeName(folder).toStdString();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(name))
    if (::lchown(entry.path().c_str(), kNobody, kNobody) != 0) return {-1, "cannot hand the folder to nobody"};
  if (::chown(name.c_str(), kNobody, kNobody) != 0) return {-1, "cannot hand the folder to nobody"};
  const pid_t child = ::fork();
  if (child < 0) return {-1, "cannot start a child process"};
  if (child == 0) {
    if (::setgroups(0, nullptr) != 0 || ::setresgid(kNobody, kNobody, kNobody) != 0 ||
        ::setresuid(kNobody, kNobody, kNobody) != 0)
      ::_exit(255);
    ::_exit(errorOf(f) & 0xff);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child) return {-1, "lost the child process"};
  if (!WIFEXITED(status)) return {-1, {}};
  if (WEXITSTATUS(status) == 255) return {-1, "root cannot become nobody here (no CAP_SETUID?)"};
  return {WEXITSTATUS(status), {}};
}

// A folder the user may not write in, and a file the user may not write,
// refuse the save and stay as they were.
TEST(ImageWriter, WhatTheUserMayNotWriteStaysAsItWas) {
  QTemporaryDir dir;
  const QImage img = richPicture(20, 20);
  QDir(dir.path()).mkdir("locked");
  ::chmod(QFile::encodeName(dir.filePath("locked")).constData(), 0555);
  const QString readOnly = dir.filePath("read-only.png");
  write(img, ImageFormat::Png, readOnly);
  const QByteArray before = readAll(readOnly);
  ::chmod(QFile::encodeName(readOnly).constData(), 0444);

  const WriteWithoutRoot intoLocked =
      writeWithoutRoot(dir.path(), [&] { write(img, ImageFormat::Png, dir.filePath("locked/x.png")); });
  if (!intoLocked.why.empty()) GTEST_SKIP() << "root could not write as another user: " << intoLocked.why;
  EXPECT_EQ(intoLocked.error, 75);
  EXPECT_EQ(entries(dir.filePath("locked")), QStringList());

  const WriteWithoutRoot overReadOnly =
      writeWithoutRoot(dir.path(), [&] { write(richPicture(5, 5), ImageFormat::Png, readOnly); });
  ASSERT_EQ(overReadOnly.why, "");
  EXPECT_EQ(overReadOnly.error, 75);
  EXPECT_TRUE(readAll(readOnly) == before) << "the file was replaced";
  EXPECT_EQ(entries(dir.path()), (QStringList{"locked", "read-only.png"}));
}

TEST(ImageWriter, RejectsWhatItCannotWrite) {
  QTemporaryDir dir;
  EXPECT_EQ(errorOf([&] { write(richPicture(4, 4), ImageFormat::Wmf, dir.filePath("x")); }), forms::ErrInvalidCall);
  EXPECT_EQ(errorOf([&] { write(QImage(), ImageFormat::Png, dir.filePath("x")); }), forms::ErrInvalidPicture);
  EXPECT_EQ(entries(dir.path()), QStringList());
}

// A size and no pixels: a writer that asks for a row has not refused first.
class ClaimedSize final : public codec::RowSource {
 public:
  ClaimedSize(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void readRows(int, int, uint32_t*, qsizetype) override {
    ADD_FAILURE() << "rows read from a picture the format cannot hold";
    throw forms::RuntimeError(forms::ErrFileIo, QStringLiteral("Device I/O error"));
  }

 private:
  int w_, h_;
};

// Each format refuses, before touching any file, the sizes its fields cannot
// hold, saying so; the sizes at its limit go through.
TEST(ImageWriter, EachFormatRefusesWhatItCannotHold) {
  struct Case {
    ImageFormat format;
    int w, h;
    const char* refusal;  // nullptr: the format holds it
  } cases[] = {
      {ImageFormat::Jpeg, 65501, 8, "JPEG: 65501 x 8 pixel; il limite è 65500 pixel per lato"},
      {ImageFormat::Jpeg, 8, 65501, "JPEG: 8 x 65501 pixel; il limite è 65500 pixel per lato"},
      {ImageFormat::Jpeg, 65500, 65500, nullptr},
      {ImageFormat::Gif, 65536, 8, "GIF: 65536 x 8 pixel; il limite è 65535 pixel per lato"},
      {ImageFormat::Gif, 65535, 65535, nullptr},
      // 24-bit rows of 120,000 bytes: 35,791 of them and the headers make the
      // last file size 32 bits hold.
      {ImageFormat::Bmp, 40000, 35792, "BMP: 40000 x 35792 pixel (4296 MB); il limite è 4294 MB"},
      {ImageFormat::Bmp, 40000, 35791, nullptr},
      {ImageFormat::Png, 100000, 100000, nullptr},
      {ImageFormat::Tiff, 100000, 100000, nullptr},
      // Icons are reduced to entries of 256 pixels at most: any size goes.
      {ImageFormat::Ico, 100000, 100000, nullptr},
  };
  QTemporaryDir dir;
  const QString target = dir.filePath("out");
  const QByteArray before("the user's earlier file");
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << " x " << c.h << " " << (c.refusal ? c.refusal : "held"));
    if (!c.refusal) {
      EXPECT_NO_THROW(codec::checkWritableSize(c.format, c.w, c.h));
      continue;
    }
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(before);
    f.close();
    ClaimedSize rows(c.w, c.h);
    try {
      codec::writeImageFile(rows, c.format, target);
      ADD_FAILURE() << "written";
    } catch (const forms::RuntimeError& e) {
      EXPECT_EQ(e.number(), forms::ErrOverflow);
      EXPECT_EQ(e.description(), QStringLiteral("Immagine troppo grande per il formato ") + QString::fromUtf8(c.refusal));
    }
    EXPECT_EQ(readAll(target), before);
    EXPECT_EQ(entries(dir.path()), QStringList{"out"});
  }
  // At their limit the encoders themselves go through.
  QImage row(65500, 1, QImage::Format_RGB32);
  row.fill(qRgb(10, 200, 30));
  EXPECT_EQ(errorOf([&] { write(row, ImageFormat::Jpeg, target); }), 0);
  EXPECT_EQ(readBack(target).size(), QSize(65500, 1));
  row = QImage(65535, 1, QImage::Format_RGB32);
  row.fill(qRgb(10, 200, 30));
  EXPECT_EQ(errorOf([&] { write(row, ImageFormat::Gif, target); }), 0);
  EXPECT_EQ(readBack(target).size(), QSize(65535, 1));
  row = QImage(100000, 2, QImage::Format_RGB32);
  row.fill(qRgb(10, 200, 30));
  EXPECT_EQ(errorOf([&] { write(row, ImageFormat::Ico, target); }), 0);
  EXPECT_EQ(readAll(target).left(4), QByteArray("\0\0\1\0", 4));
}

// New files get the permissions any new file gets (the umask decides); a
// replaced file keeps its own.
TEST(ImageWriter, Permissions) {
  QTemporaryDir dir;
  const QByteArray fresh = QFile::encodeName(dir.filePath("fresh.png"));
  const QByteArray kept = QFile::encodeName(dir.filePath("kept.png"));
  const mode_t oldMask = ::umask(027);
  write(richPicture(8, 8), ImageFormat::Png, QFile::decodeName(fresh));
  ::umask(oldMask);
  struct stat st {};
  ASSERT_EQ(::stat(fresh.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);

  write(richPicture(8, 8), ImageFormat::Png, QFile::decodeName(kept));
  ::chmod(kept.constData(), 0604);
  write(richPicture(9, 9), ImageFormat::Png, QFile::decodeName(kept));
  ASSERT_EQ(::stat(kept.constData(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0604u);
}

}  // namespace
