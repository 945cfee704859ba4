// The GIF writer's own pieces: LZW coded in pieces and joined must decode as
// one stream (read back with Qt's reader), and the sampled palette with its
// dithered mapping must stay close to the picture.

#include "codec/RowSource.h"
#include "codec/writers/GifParts.h"
#include "codec/writers/ImageWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

using namespace codec::writers;

// A GIF around the code stream with grey level i as colour i, read back as
// grey levels: the indices again.
QImage decodeCodes(const std::vector<uint8_t>& codes, int width, int height, int bits) {
  QByteArray file("GIF89a");
  auto put16 = [&](int v) { file.append(char(v & 0xff)).append(char(v >> 8)); };
  put16(width);
  put16(height);
  file.append(char(0x80 | (bits - 1) << 4 | (bits - 1))).append('\0').append('\0');
  for (int i = 0; i < (1 << bits); ++i) file.append(3, char(i));
  file.append(char(0x2c));
  put16(0), put16(0), put16(width), put16(height);
  file.append('\0').append(char(bits));
  for (std::size_t at = 0; at < codes.size(); at += 255) {
    const std::size_t n = std::min<std::size_t>(255, codes.size() - at);
    file.append(char(n)).append(reinterpret_cast<const char*>(codes.data() + at), qsizetype(n));
  }
  file.append('\0').append(char(0x3b));
  QBuffer buffer(&file);
  QImageReader reader(&buffer, "gif");
  return reader.read().convertToFormat(QImage::Format_Grayscale8);
}

enum class Content { Noise, Runs, Mixed };

std::vector<uint8_t> indices(std::size_t count, int bits, Content content) {
  std::vector<uint8_t> out(count);
  uint32_t seed = 99;
  const int levels = 1 << bits;
  for (std::size_t i = 0; i < count; ++i) {
    seed = seed * 1664525u + 1013904223u;
    const int noise = int(seed >> 24) % levels;
    switch (content) {
      case Content::Noise: out[i] = uint8_t(noise); break;
      case Content::Runs: out[i] = uint8_t((i / 5000) % std::size_t(levels)); break;
      case Content::Mixed: out[i] = uint8_t((i / 300000) % 2 ? noise : (i / 7) % std::size_t(levels)); break;
    }
  }
  return out;
}

// Sizes straddle the piece size (a megabyte of indices); noise fills the code
// table within a few thousand pixels, runs reach the longest codes, and the
// mixed content changes code widths in the middle of pieces.
TEST(GifLzw, PiecesJoinIntoOneStream) {
  struct Case {
    int bits;
    int width, height;
    Content content;
    int pieces;
  };
  const Case cases[] = {
      {8, 1, 1, Content::Noise, 4},       {2, 3, 1, Content::Noise, 2},     {8, 1024, 1024, Content::Noise, 1},
      {8, 1000, 2100, Content::Noise, 2}, {2, 1000, 3001, Content::Mixed, 3}, {5, 1500, 2000, Content::Runs, 3},
      {8, 1001, 4999, Content::Mixed, 5}, {3, 777, 4000, Content::Noise, 4}, {8, 2000, 1600, Content::Runs, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bits " << c.bits << ", " << c.width << "x" << c.height << ", content "
                                    << int(c.content) << ", pieces " << c.pieces);
    const std::size_t count = std::size_t(c.width) * std::size_t(c.height);
    const std::vector<uint8_t> in = indices(count, c.bits, c.content);
    const QImage back = decodeCodes(gif::lzwEncode(in.data(), count, c.bits, c.pieces), c.width, c.height, c.bits);
    ASSERT_EQ(back.size(), QSize(c.width, c.height));
    std::size_t wrong = 0;
    for (int y = 0; y < c.height; ++y)
      wrong += std::size_t(std::memcmp(back.constScanLine(y), in.data() + std::size_t(y) * std::size_t(c.width),
                                       std::size_t(c.width)) != 0);
    EXPECT_EQ(wrong, 0u);
  }
}

// A photo-like picture of many colours: smooth fields plus noise.
QImage photoLike(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  uint32_t seed = 5;
  for (int y = 0; y < h; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      seed = seed * 1664525u + 1013904223u;
      const int n = int(seed >> 29) - 4;
      const int r = std::clamp(int(128 + 100 * std::sin(x / 97.0)) + n, 0, 255);
      const int g = std::clamp(int(128 + 100 * std::cos(y / 71.0)) + n, 0, 255);
      const int b = std::clamp((x + y) * 255 / (w + h) + n, 0, 255);
      row[x] = qRgb(r, g, b);
    }
  }
  return img;
}

// Mean absolute error a channel over blocks of 4x4 pixels, where the dither
// should average out, and per pixel.
void errors(const QImage& a, const QImage& b, double& block, double& pixel) {
  long long blockTotal = 0, pixelTotal = 0, blocks = 0;
  for (int by = 0; by + 4 <= a.height(); by += 4)
    for (int bx = 0; bx + 4 <= a.width(); bx += 4) {
      int sa[3] = {}, sb[3] = {};
      for (int y = by; y < by + 4; ++y)
        for (int x = bx; x < bx + 4; ++x) {
          const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
          const int pa[3] = {qRed(p), qGreen(p), qBlue(p)}, qb[3] = {qRed(q), qGreen(q), qBlue(q)};
          for (int c = 0; c < 3; ++c) {
            sa[c] += pa[c], sb[c] += qb[c];
            pixelTotal += std::abs(pa[c] - qb[c]);
          }
        }
      for (int c = 0; c < 3; ++c) blockTotal += std::abs(sa[c] - sb[c]);
      ++blocks;
    }
  block = double(blockTotal) / (16.0 * 3 * double(blocks));
  pixel = double(pixelTotal) / (3.0 * 16 * double(blocks));
}

// Rows only through readRows, as from a bitmap still in its file.
class Streamed final : public codec::RowSource {
 public:
  explicit Streamed(QImage img) : img_(std::move(img)) {}
  int width() const override { return img_.width(); }
  int height() const override { return img_.height(); }
  void readRows(int y, int count, uint32_t* dst, qsizetype stride) override {
    for (int i = 0; i < count; ++i)
      std::memcpy(reinterpret_cast<char*>(dst) + i * stride, img_.constScanLine(y + i), std::size_t(img_.width()) * 4);
  }

 private:
  QImage img_;
};

// Several stripes (each dithered on its own) and the sample; in memory and
// streamed the file must be the same.
TEST(GifWriter, SampledPaletteAndStripesStayClose) {
  QTemporaryDir dir;
  const QImage photo = photoLike(1200, 1100);
  codec::ImageRowSource inMemory(photo);
  Streamed streamed(photo);
  codec::writeImageFile(inMemory, codec::ImageFormat::Gif, dir.filePath("a.gif"));
  codec::writeImageFile(streamed, codec::ImageFormat::Gif, dir.filePath("b.gif"));
  QFile a(dir.filePath("a.gif")), b(dir.filePath("b.gif"));
  ASSERT_TRUE(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
  EXPECT_TRUE(a.readAll() == b.readAll());

  const QImage back = QImage(dir.filePath("a.gif")).convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(back.size(), photo.size());
  double block = 0, pixel = 0;
  errors(photo, back, block, pixel);
  // About 2.3 and 8.3 here; a stripe mapped wrongly or a palette off the
  // picture's colours lands far above.
  EXPECT_LT(block, 3.5);
  EXPECT_LT(pixel, 10.0);
}

}  // namespace
