// Windows icons: entries of 16, 24, 32, 48 and 64 pixels, and of 128 and 256
// where the picture is that large, each 32 bits a pixel with straight alpha
// and its AND mask, the 256 entry as PNG (as icons of that size are stored).
//
// A picture that is not square is centred on a transparent square. Each entry
// is that square reduced by the area each of its pixels covers, on
// premultiplied values, so that edges keep their colour and nothing aliases;
// the same weighting blends neighbours where a small picture is enlarged. The
// square is first reduced, streaming its rows once, to the largest entry; the
// other entries are made from that, which for this filter differs from
// reducing the picture itself by a fraction of a level.
//
// The container is written here. The toolkit's icon plugin and gdk-pixbuf
// write one image a file, at the size they are given; ImageMagick writes
// several but would be a large dependency for what is a directory of
// sixteen-byte records in front of bitmaps, and its resampling is not done on
// premultiplied values unless asked per call. The 256 entry goes through
// libpng, which the reader already uses.

#include "codec/writers/Bands.h"
#include "codec/writers/Encoders.h"
#include "forms/RuntimeError.h"

#include <png.h>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace codec::writers {

namespace {

constexpr int kSizes[] = {16, 24, 32, 48, 64, 128, 256};
constexpr int kLargest = 256;

void put16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void put32(std::vector<uint8_t>& out, uint32_t v) {
  put16(out, v & 0xffff);
  put16(out, v >> 16);
}

// Along one axis, the source pixels destination pixel i covers and how much:
// [i * S / D, (i + 1) * S / D), in exact fractions. Source positions are in
// the square; those outside [begin, end) (the picture within it) are left out,
// being transparent.
struct Axis {
  std::vector<int> first;  // into src and weight; first[D] = src.size()
  std::vector<int> src;
  std::vector<float> weight;
};

Axis makeAxis(int64_t squareLen, int dstLen, int64_t begin, int64_t end) {
  Axis a;
  a.first.reserve(size_t(dstLen) + 1);
  for (int i = 0; i < dstLen; ++i) {
    a.first.push_back(int(a.src.size()));
    const int64_t lo = int64_t(i) * squareLen, hi = int64_t(i + 1) * squareLen;  // in 1/D source pixels
    for (int64_t s = lo / dstLen; s * dstLen < hi; ++s) {
      if (s < begin || s >= end) continue;
      const int64_t covered = std::min(hi, (s + 1) * dstLen) - std::max(lo, s * dstLen);
      if (covered > 0) {
        a.src.push_back(int(s - begin));
        a.weight.push_back(float(double(covered) / double(squareLen)));
      }
    }
  }
  a.first.push_back(int(a.src.size()));
  return a;
}

// Sums of premultiplied channels, four floats a pixel, into pixels.
void toPixels(const std::vector<float>& sums, int side, std::vector<uint32_t>& out) {
  out.resize(size_t(side) * size_t(side));
  for (size_t i = 0; i < out.size(); ++i) {
    const float* s = &sums[4 * i];
    auto level = [](float v) { return uint32_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); };
    const uint32_t a = level(s[3]);
    // Rounding may lift a channel past its alpha by one.
    out[i] = a << 24 | std::min(level(s[2]), a) << 16 | std::min(level(s[1]), a) << 8 | std::min(level(s[0]), a);
  }
}

// Adds one row of premultiplied pixels, filtered along x, into an accumulator
// row with the given weight.
void addRow(const uint32_t* row, const Axis& ax, float weight, float* sums, int side) {
  for (int i = 0; i < side; ++i) {
    float acc[4] = {0, 0, 0, 0};
    for (int t = ax.first[size_t(i)]; t < ax.first[size_t(i) + 1]; ++t) {
      const uint32_t p = row[ax.src[size_t(t)]];
      const float w = ax.weight[size_t(t)];
      for (int k = 0; k < 4; ++k) acc[k] += float((p >> (8 * k)) & 0xff) * w;
    }
    for (int k = 0; k < 4; ++k) sums[4 * i + k] += acc[k] * weight;
  }
}

// The picture centred on a transparent square and brought to side x side,
// reading its rows once.
std::vector<uint32_t> squareFromRows(RowSource& rows, int side) {
  const int width = rows.width(), height = rows.height();
  const int64_t square = std::max(width, height);
  const int64_t left = (square - width) / 2, top = (square - height) / 2;
  const Axis ax = makeAxis(square, side, left, left + width);
  const Axis ay = makeAxis(square, side, top, top + height);
  // The destination rows each picture row adds to, with their weights.
  std::vector<std::vector<std::pair<int, float>>> targets(static_cast<size_t>(height));
  for (int j = 0; j < side; ++j)
    for (int t = ay.first[size_t(j)]; t < ay.first[size_t(j) + 1]; ++t)
      targets[size_t(ay.src[size_t(t)])].push_back({j, ay.weight[size_t(t)]});

  std::vector<float> sums(size_t(side) * size_t(side) * 4, 0.0f);
  BandReader reader(rows, bandRowsFor(width, height), Alpha::Keep);
  for (int y = 0; y < height; y += reader.bandRows()) {
    const int count = std::min(reader.bandRows(), height - y);
    reader.load(y, count);
    for (int i = 0; i < count; ++i)
      for (const auto& [j, w] : targets[size_t(y + i)])
        addRow(reader.row(i), ax, w, &sums[size_t(j) * size_t(side) * 4], side);
  }
  std::vector<uint32_t> out;
  toPixels(sums, side, out);
  return out;
}

// A square of pixels brought to another side.
std::vector<uint32_t> resample(const std::vector<uint32_t>& from, int fromSide, int side) {
  if (side == fromSide) return from;
  const Axis ax = makeAxis(fromSide, side, 0, fromSide);
  const Axis ay = makeAxis(fromSide, side, 0, fromSide);
  std::vector<float> sums(size_t(side) * size_t(side) * 4, 0.0f);
  for (int j = 0; j < side; ++j)
    for (int t = ay.first[size_t(j)]; t < ay.first[size_t(j) + 1]; ++t)
      addRow(&from[size_t(ay.src[size_t(t)]) * size_t(fromSide)], ax, ay.weight[size_t(t)],
             &sums[size_t(j) * size_t(side) * 4], side);
  std::vector<uint32_t> out;
  toPixels(sums, side, out);
  return out;
}

// A bitmap entry: header with the doubled height of colour and mask, straight
// B, G, R, A rows bottom-up, then the AND mask. The mask marks the pixels
// with nothing at all: their colour is 0, so a reader that still draws with
// the mask (AND, then XOR the colour) leaves the screen as it was there.
std::vector<uint8_t> bitmapEntry(const std::vector<uint32_t>& pixels, int side) {
  const Unpremultiplier straight;
  const size_t maskStride = size_t((side + 31) / 32) * 4;
  std::vector<uint8_t> out;
  put32(out, 40);
  put32(out, uint32_t(side));
  put32(out, uint32_t(side) * 2);
  put16(out, 1);
  put16(out, 32);
  put32(out, 0);  // uncompressed
  put32(out, uint32_t(size_t(side) * size_t(side) * 4 + maskStride * size_t(side)));
  for (int i = 0; i < 4; ++i) put32(out, 0);  // resolution and colour counts
  for (int y = side - 1; y >= 0; --y)
    for (int x = 0; x < side; ++x) put32(out, straight(pixels[size_t(y) * size_t(side) + size_t(x)]));
  for (int y = side - 1; y >= 0; --y) {
    std::vector<uint8_t> row(maskStride, 0);
    for (int x = 0; x < side; ++x)
      if ((pixels[size_t(y) * size_t(side) + size_t(x)] >> 24) == 0) row[size_t(x) / 8] |= uint8_t(0x80 >> (x % 8));
    out.insert(out.end(), row.begin(), row.end());
  }
  return out;
}

std::vector<uint8_t> pngEntry(const std::vector<uint32_t>& pixels, int side) {
  const Unpremultiplier straight;
  std::vector<uint32_t> rgba(pixels.size());
  for (size_t i = 0; i < pixels.size(); ++i) rgba[i] = straight(pixels[i]);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = uint32_t(side);
  image.height = uint32_t(side);
  image.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words on this machine
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr))
    failEncoder("libpng", image.message);
  std::vector<uint8_t> out(size);
  if (!png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr))
    failEncoder("libpng", image.message);
  out.resize(size);
  return out;
}

}  // namespace

void writeIco(RowSource& rows, OutputFile& out) {
  const int square = std::max(rows.width(), rows.height());
  // Largest first: readers that show one entry of a file take the first.
  std::vector<int> sizes;
  for (int s : kSizes)
    if (s <= 64 || s <= square) sizes.insert(sizes.begin(), s);
  const int largest = std::min(square, kLargest);
  const std::vector<uint32_t> master = squareFromRows(rows, largest);

  std::vector<std::vector<uint8_t>> entries;
  for (int s : sizes) {
    const std::vector<uint32_t> pixels = resample(master, largest, s);
    entries.push_back(s == kLargest ? pngEntry(pixels, s) : bitmapEntry(pixels, s));
  }
  std::vector<uint8_t> head;
  put16(head, 0);
  put16(head, 1);  // icon
  put16(head, uint32_t(sizes.size()));
  uint32_t offset = uint32_t(6 + 16 * sizes.size());
  for (size_t i = 0; i < sizes.size(); ++i) {
    const uint8_t side = uint8_t(sizes[i] == 256 ? 0 : sizes[i]);  // 0 stands for 256
    head.insert(head.end(), {side, side, 0, 0});  // no palette, reserved
    put16(head, 1);                                // planes
    put16(head, 32);                               // bits a pixel
    put32(head, uint32_t(entries[i].size()));
    put32(head, offset);
    offset += uint32_t(entries[i].size());
  }
  out.write(head.data(), head.size());
  for (const auto& e : entries) out.write(e.data(), e.size());
}

}  // namespace codec::writers
