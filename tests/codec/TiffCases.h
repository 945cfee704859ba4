/*
 * Runs the TIFF reader straight on the bytes bytesOf writes for a Page and checks the size it
 * reports and chosen pixels. Expected colours are straight and are premultiplied before
 * comparison, so transparent cases can be written as the file means them. grey and rgb build
 * one-row pages from sample lists, and runCases checks a list of named cases in turn, each traced
 * by its name.
 */
#pragma once
// Expected pixels of small TIFF pages made with libtiff, checked as the
// reader hands the picture over (premultiplied), within a tolerance.

#include "Fixtures.h"
#include "TiffPages.h"
#include "codec/readers/Readers.h"
#include "forms/Pixels.h"
#include "forms/RuntimeError.h"

#include <gtest/gtest.h>
#include <string>

namespace fixtures {


struct Px {
  int x, y;
  uint32_t rgb;     // straight colour
  int alpha = 255;
};

// A refusal counts as a failure and returns the info as it stands; a wrong size stops before the
// pixel checks, which index the image by the expected coordinates.
inline codec::PictureInfo expectPixels(const QByteArray& file, int w, int h, const std::vector<Px>& expected,
                                int tolerance) {
  codec::PictureInfo info;
  QImage image;
  try {
    image = codec::readTiff(reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), &info);
  } catch (const forms::RuntimeError& e) {
    ADD_FAILURE() << "refused: " << e.what();
    return info;
  }
  EXPECT_EQ(image.size(), QSize(w, h));
  if (image.size() != QSize(w, h)) return info;
  EXPECT_EQ(info.width, w);
  EXPECT_EQ(info.height, h);
  // Compared as the picture holds them, premultiplied.
  for (const Px& p : expected) {
    const uint32_t got = reinterpret_cast<const uint32_t*>(image.constScanLine(p.y))[p.x];
    const uint32_t want = forms::pixels::premultiply(uint32_t(p.alpha) << 24 | p.rgb);
    int d = 0;
    // The largest difference over the four channels is compared with the tolerance: 0xff102030
    // against 0xff122030 differs by 2.
    for (int shift = 0; shift < 32; shift += 8) d = std::max(d, std::abs(int(got >> shift & 0xff) - int(want >> shift & 0xff)));
    EXPECT_LE(d, tolerance) << "pixel " << p.x << "," << p.y << " is " << std::hex << got << ", expected " << want;
  }
  return info;
}

// One row whose width is the number of values; the height stays 1.
inline Page grey(int bits, std::vector<uint64_t> values) {
  Page p;
  p.width = uint32_t(values.size()), p.bits = uint16_t(bits);
  p.planes = {pack(bits, int(values.size()), values)};
  return p;
}

// Three pixels a row, one plane per sample when planar.
inline Page rgb(int bits, bool planar, const std::vector<uint64_t>& r, const std::vector<uint64_t>& g,
         const std::vector<uint64_t>& b) {
  Page p;
  p.width = uint32_t(r.size()), p.bits = uint16_t(bits), p.samples = 3, p.photometric = PHOTOMETRIC_RGB;
  // Planar pages get one plane per colour; otherwise the samples are interleaved r, g, b per pixel
  // into a single row of three times as many samples. The width comes from r, so g and b must be
  // as long.
  if (planar) {
    p.planar = PLANARCONFIG_SEPARATE;
    p.planes = {pack(bits, int(r.size()), r), pack(bits, int(g.size()), g), pack(bits, int(b.size()), b)};
  } else {
    std::vector<uint64_t> all;
    for (size_t i = 0; i < r.size(); ++i) all.insert(all.end(), {r[i], g[i], b[i]});
    p.planes = {pack(bits, int(r.size()) * 3, all)};
  }
  return p;
}

struct Case {
  std::string name;
  Page page;
  std::vector<Px> expected;
  int tolerance = 0;
};

inline void runCases(const std::vector<Case>& cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    expectPixels(bytesOf(c.page), int(c.page.width), int(c.page.height), c.expected, c.tolerance);
  }
}

}  // namespace fixtures
