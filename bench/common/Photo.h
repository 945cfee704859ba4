#pragma once
// A deterministic stand-in for a camera photo: smooth colour fields, a few hard
// edges and fine sensor-like noise, so that encoders and filters see the mix of
// flat and busy areas a real picture has.

#include <QImage>
#include <cmath>
#include <cstdint>

namespace bench {

inline QImage makePhoto(int width = 8000, int height = 6000) {
  QImage img(width, height, QImage::Format_RGB32);
  uint32_t seed = 12345;
  for (int y = 0; y < height; ++y) {
    auto* row = reinterpret_cast<uint32_t*>(img.scanLine(y));
    const double fy = double(y) / height;
    for (int x = 0; x < width; ++x) {
      const double fx = double(x) / width;
      seed = seed * 1664525u + 1013904223u;
      const int noise = int((seed >> 24) % 9) - 4;
      double r = 128 + 90 * std::sin(fx * 7.1 + fy * 2.3) + 30 * std::cos(fy * 13.7);
      double g = 120 + 80 * std::sin(fy * 5.3 - fx * 1.7) + 25 * std::sin(fx * 31.0) * std::cos(fy * 17.0);
      double b = 110 + 70 * std::cos(fx * 3.9 + fy * 6.1);
      // Hard-edged objects: a few discs and stripes.
      const double dx = fx - 0.3, dy = fy - 0.6;
      if (dx * dx + dy * dy < 0.02) { r = 220; g = 60 + 40 * fx; b = 40; }
      if (int(x / 97) % 7 == 3 && fy > 0.1 && fy < 0.3) { r *= 0.4; g *= 0.4; b *= 0.5; }
      auto clamp = [](double v) { return v < 0 ? 0 : v > 255 ? 255 : int(v); };
      row[x] = 0xff000000u | uint32_t(clamp(r + noise)) << 16 | uint32_t(clamp(g + noise)) << 8 |
               uint32_t(clamp(b + noise));
    }
  }
  return img;
}

}  // namespace bench
