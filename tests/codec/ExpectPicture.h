#pragma once
// What every reader test checks of a loaded picture, through the file path
// the program uses.

#include "codec/CodecImage.h"
#include "codec/Formats.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace fixtures {

struct Px {
  int x, y;
  uint32_t rgb;
};

// Loads through the file path the program uses, then checks everything the
// image object reports. `tolerance` allows for lossy formats.
inline void expectPicture(const QString& path, codec::ImageFormat format, int w, int h, int depth, double dpi,
                   const std::vector<Px>& pixels, int tolerance = 0) {
  codec::CodecImage img;
  ASSERT_NO_THROW(img.LoadFile(path)) << path.toStdString();
  EXPECT_EQ(img.Format(), format);
  EXPECT_EQ(img.Width(), w);
  EXPECT_EQ(img.Height(), h);
  EXPECT_EQ(img.PixelDepth(), depth);
  EXPECT_NEAR(img.HorizontalResolution(), dpi, 0.01);
  const QImage pic = img.Picture();
  ASSERT_EQ(pic.size(), QSize(w, h));
  EXPECT_TRUE(pic.format() == QImage::Format_RGB32 || pic.format() == QImage::Format_ARGB32_Premultiplied);
  for (const Px& p : pixels) {
    const QRgb got = pic.pixel(p.x, p.y);
    EXPECT_EQ(qAlpha(got), 255);
    const int dr = std::abs(qRed(got) - int(p.rgb >> 16 & 0xff));
    const int dg = std::abs(qGreen(got) - int(p.rgb >> 8 & 0xff));
    const int db = std::abs(qBlue(got) - int(p.rgb & 0xff));
    EXPECT_LE(std::max({dr, dg, db}), tolerance)
        << "pixel " << p.x << "," << p.y << " is " << std::hex << (got & 0xffffff) << ", expected " << p.rgb;
  }
}

// A grey ramp of sixteen entries, 0x000000 to 0xffffff.
inline std::vector<uint32_t> greys16() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 16; ++i) p.push_back(i * 0x111111u);
  return p;
}

}  // namespace fixtures
