#pragma once
// What every reader test checks of a loaded picture, through the file path
// the program uses.

#include "codec/CodecImage.h"
#include "codec/Formats.h"
#include "forms/Pixels.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <gtest/gtest.h>
#include <vector>

namespace fixtures {

struct Px {
  int x, y;
  uint32_t rgb;     // the colour as the file means it (straight)
  int alpha = 255;  // 0 to 255
};

// Loads through the file path the program uses, then checks everything the
// image object reports. `tolerance` allows for lossy formats. Pixels are
// compared as the picture holds them, premultiplied; a picture holds alpha
// exactly when some pixel is less than opaque.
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
  bool transparent = false;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) transparent |= (reinterpret_cast<const uint32_t*>(pic.constScanLine(y))[x] >> 24) != 255;
  EXPECT_EQ(pic.format(), transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  for (const Px& p : pixels) {
    const uint32_t got = reinterpret_cast<const uint32_t*>(pic.constScanLine(p.y))[p.x];
    const uint32_t want = forms::pixels::premultiply(uint32_t(p.alpha) << 24 | (p.rgb & 0xffffff));
    int worst = 0;
    for (int shift = 0; shift < 32; shift += 8)
      worst = std::max(worst, std::abs(int(got >> shift & 0xff) - int(want >> shift & 0xff)));
    EXPECT_LE(worst, tolerance) << "pixel " << p.x << "," << p.y << " is " << std::hex << got << ", expected "
                                << want;
  }
}

// A grey ramp of sixteen entries, 0x000000 to 0xffffff.
inline std::vector<uint32_t> greys16() {
  std::vector<uint32_t> p;
  for (uint32_t i = 0; i < 16; ++i) p.push_back(i * 0x111111u);
  return p;
}

}  // namespace fixtures
