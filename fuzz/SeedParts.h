#pragma once
// What the seed makers of each format share (Seeds.cpp dispatches to them).

#include "Seeds.h"

#include <QByteArray>
#include <cstdint>
#include <initializer_list>
#include <png.h>
#include <vector>

namespace fuzz::seeds {

inline void put16(QByteArray& b, uint32_t v) {
  b.append(char(v & 0xff));
  b.append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// A pattern with every palette index and colour channel in use.
inline uint32_t pattern(int x, int y) { return uint32_t(x * 37 + y * 101 + (x ^ y) * 13) * 0x010307u; }

inline QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(char(v));
  return b;
}

inline std::vector<uint32_t> paletteOf(int entries) {
  std::vector<uint32_t> p;
  for (int i = 0; i < entries; ++i) p.push_back((uint32_t(i) * 0x3b1f47u + 0x102030u) & 0xffffff);
  return p;
}

struct PngLayout {
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlace = false;
  bool transparency = false;
  bool phys = false;
  int width = 7, height = 5;
};

QByteArray encodePng(const PngLayout& s);

// An old-style JPEG TIFF page (a grey JPEG stream as its strip) whose
// interchange offset names `interchangeAt` bytes into the stream.
QByteArray oldStyleJpegTiff(uint32_t interchangeAt);

std::vector<Seed> bitmapSeeds(bool withFileHeader);
std::vector<Seed> iconSeeds();
// Larger than the head LoadFile reads first, so the streamed rows come from past it.
std::vector<Seed> largeBitmaps();
std::vector<Seed> pngSeeds();
std::vector<Seed> jpegSeeds();
std::vector<Seed> gifSeeds();
std::vector<Seed> tiffSeeds();
std::vector<Seed> wmfSeeds();
std::vector<Seed> svgSeeds();
std::vector<Seed> webpSeeds();
std::vector<Seed> avifSeeds();
std::vector<Seed> heicSeeds();
std::vector<Seed> jxlSeeds();
std::vector<Seed> psdSeeds();
std::vector<Seed> emfSeeds();
std::vector<Seed> embeddedEmfSeeds();

}  // namespace fuzz::seeds
