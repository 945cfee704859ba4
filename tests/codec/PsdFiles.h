#pragma once
// PSD and PSB files written byte by byte (nothing in the distribution writes
// them in all their variants): a header, the palette, resources, a layer
// section that only says whether the composite has transparency, and the
// composite itself, raw or run-length coded. Shared by the reader's tests and
// the fuzz seeds.

#include <QByteArray>
#include <cstdint>
#include <functional>
#include <vector>

namespace fixtures {

struct PsdLayout {
  int mode = 3;  // 0 bitmap, 1 grey, 2 indexed, 3 RGB, 4 CMYK, 8 duotone, 9 Lab
  int depth = 8;
  int width = 5, height = 3;
  int channels = 0;     // 0: the mode's colours, and one more with alpha
  bool rle = false;
  bool big = false;     // PSB
  bool alpha = false;   // the layer count is negative: the channel after the colours is transparency
  bool merged = true;   // false: the version resource says the composite is not real
  bool composite = true;  // false: the file ends after its layers
  int compression = -1;   // overrides the compression field when set
  uint32_t dpiFixed = 0;  // the resolution resource's raw 16.16 value, when not 0
};

inline int psdColours(int mode) { return mode == 3 ? 3 : mode == 4 ? 4 : 1; }

// Sample values, in the file's own depth: `sample(channel, x, y)`; bitmaps
// take 0 or 1 a pixel.
inline QByteArray encodePsd(const PsdLayout& s, const std::function<uint32_t(int, int, int)>& sample) {
  QByteArray b;
  auto be = [&b](uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) b.append(char((v >> (8 * i)) & 0xff));
  };
  const int channels = s.channels ? s.channels : psdColours(s.mode) + (s.alpha ? 1 : 0);
  b.append("8BPS");
  be(s.big ? 2 : 1, 2);
  b.append(QByteArray(6, '\0'));
  be(uint64_t(channels), 2), be(uint64_t(s.height), 4), be(uint64_t(s.width), 4);
  be(uint64_t(s.depth), 2), be(uint64_t(s.mode), 2);
  if (s.mode == 2) {
    be(768, 4);
    for (int c = 0; c < 3; ++c)
      for (int i = 0; i < 256; ++i) b.append(char((i * (c + 3) + c * 40) & 0xff));
  } else {
    be(0, 4);
  }
  QByteArray resources;
  auto resource = [&resources](int id, const QByteArray& data) {
    resources.append("8BIM");
    resources.append(char(id >> 8)), resources.append(char(id & 0xff));
    resources.append(QByteArray("\x03" "abc", 4));  // a name, even with its length byte
    for (int i = 3; i >= 0; --i) resources.append(char((data.size() >> (8 * i)) & 0xff));
    resources.append(data);
    if (data.size() & 1) resources.append('\0');
  };
  resource(0x0400, QByteArray("odd", 3));  // a block of odd length, padded
  if (s.dpiFixed) {
    QByteArray r(16, '\0');
    for (int i = 0; i < 4; ++i) r[i] = char((s.dpiFixed >> (8 * (3 - i))) & 0xff);
    resource(0x03ED, r);
  }
  resource(0x0421, QByteArray(s.merged ? "\0\0\0\1\1" : "\0\0\0\1\0", 5));
  be(uint64_t(resources.size()), 4);
  b.append(resources);
  // Layer and mask section: the layer info's length, then the count.
  const int lengthBytes = s.big ? 8 : 4;
  be(uint64_t(lengthBytes + 2 + 2), lengthBytes);
  be(4, lengthBytes);
  be(uint16_t(s.alpha ? -1 : 1), 2);
  be(0, 2);
  if (!s.composite) return b;
  be(uint64_t(s.compression >= 0 ? s.compression : s.rle ? 1 : 0), 2);

  const int rowBytes = s.depth == 1 ? (s.width + 7) / 8 : s.width * s.depth / 8;
  std::vector<QByteArray> rows;
  for (int ch = 0; ch < channels; ++ch)
    for (int y = 0; y < s.height; ++y) {
      QByteArray row(rowBytes, '\0');
      for (int x = 0; x < s.width; ++x) {
        const uint32_t v = sample(ch, x, y);
        if (s.depth == 1) row[x / 8] = char(row[x / 8] | ((v & 1) << (7 - x % 8)));
        else if (s.depth == 8) row[x] = char(v);
        else row[2 * x] = char(v >> 8), row[2 * x + 1] = char(v);
      }
      rows.push_back(row);
    }
  if (!s.rle) {
    for (const QByteArray& r : rows) b.append(r);
    return b;
  }
  // PackBits: runs of three or more equal bytes repeated, the rest literal.
  std::vector<QByteArray> packed;
  for (const QByteArray& r : rows) {
    QByteArray p;
    int i = 0;
    while (i < r.size()) {
      int run = 1;
      while (i + run < r.size() && run < 128 && r[i + run] == r[i]) ++run;
      if (run >= 3) {
        p.append(char(257 - run)), p.append(r[i]);
        i += run;
        continue;
      }
      int start = i, n = 0;
      while (i < r.size() && n < 128) {
        if (i + 2 < r.size() && r[i] == r[i + 1] && r[i] == r[i + 2]) break;
        ++i, ++n;
      }
      p.append(char(n - 1));
      p.append(r.mid(start, n));
    }
    packed.push_back(p);
  }
  for (const QByteArray& p : packed) be(uint64_t(p.size()), s.big ? 4 : 2);
  for (const QByteArray& p : packed) b.append(p);
  return b;
}

}  // namespace fixtures
