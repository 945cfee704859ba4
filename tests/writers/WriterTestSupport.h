#pragma once
// What the writer tests share: the formats and how faithfully each keeps a
// picture, pictures to write, reading back, and rows the writers cannot see as
// a picture.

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

namespace writertest {

using codec::ImageFormat;

enum class Fidelity { Exact, Close, Palette };

struct FormatCase {
  ImageFormat format;
  const char* name;
  QByteArray magic;
  Fidelity fidelity;
  bool keepsDpi;
};

inline const FormatCase kFormats[] = {
    {ImageFormat::Bmp, "bmp", QByteArray("BM"), Fidelity::Exact, true},
    {ImageFormat::Png, "png", QByteArray("\x89PNG\r\n\x1a\n", 8), Fidelity::Exact, true},
    {ImageFormat::Tiff, "tiff", QByteArray("II*\0", 4), Fidelity::Exact, true},
    {ImageFormat::Jpeg, "jpeg", QByteArray("\xff\xd8\xff", 3), Fidelity::Close, true},
    {ImageFormat::Gif, "gif", QByteArray("GIF89a"), Fidelity::Palette, false},
};

inline std::string caseName(const testing::TestParamInfo<FormatCase>& info) { return info.param.name; }
inline void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

// Smooth colour fields with some hard edges: thousands of colours, the kind of
// content every encoder has to carry.
inline QImage richPicture(int w, int h) {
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
inline QImage paletteImage(int w, int h, int colours) {
  QImage img(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int i = (x * 7 + y * 13) % colours;
      img.setPixel(x, y, qRgb((i * 37) % 256, (i * 91) % 256, (i * 53 + 11) % 256));
    }
  return img;
}

inline QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline QImage readBack(const QString& path) {
  QImageReader reader(path);
  QImage img = reader.read();
  EXPECT_FALSE(img.isNull()) << reader.errorString().toStdString();
  return img.convertToFormat(QImage::Format_RGB32);
}

struct Diff {
  int max = 0;
  double mean = 0;
};

inline Diff compare(const QImage& a, const QImage& b) {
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
inline QImage blockMeans(const QImage& img) {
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

inline void write(const QImage& img, ImageFormat format, const QString& path) {
  codec::ImageRowSource rows(img);
  codec::writeImageFile(rows, format, path);
}

// The error number a write ends with, or 0 when it goes through.
inline int errorOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const forms::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

inline QStringList entries(const QString& dir) {
  return QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
}

}  // namespace writertest
