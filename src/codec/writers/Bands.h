#pragma once
// Rows handed to the encoders a band at a time, and the pixel repacking they
// share.

#include "codec/RowSource.h"
#include "forms/Pixels.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <memory>

namespace codec::writers {

// The repacking below reads RGB32 pixels as bytes B, G, R, X.
static_assert(std::endian::native == std::endian::little, "pixel repacking assumes a little-endian machine");

// Rows per band: about 2 MB of 32-bit pixels, at least one row.
inline int bandRowsFor(int width, int height) {
  const long long rowBytes = static_cast<long long>(width) * 4;
  long long rows = (2LL << 20) / (rowBytes > 0 ? rowBytes : 1);
  if (rows < 1) rows = 1;
  if (rows > height) rows = height;
  return static_cast<int>(rows);
}

// Pixels for the formats that have no transparency: premultiplied colour over white.
inline void putOverWhite(uint32_t* row, int count) {
  for (int x = 0; x < count; ++x) row[x] = forms::pixels::overWhite(row[x]);
}

// Premultiplied pixels to straight ones, as the formats that keep alpha store
// it, exactly as forms::pixels::unpremultiply does but through a reciprocal
// for each alpha instead of a division per channel.
class Unpremultiplier {
 public:
  Unpremultiplier() {
    // ceil(2^24 / a): for the dividends here (below 2^16) the product shifted
    // by 24 is the exact quotient.
    for (uint32_t a = 1; a < 256; ++a) reciprocal_[a] = ((uint32_t(1) << 24) + a - 1) / a;
  }
  uint32_t operator()(uint32_t p) const {
    const uint32_t a = p >> 24;
    if (a == 255) return p;
    if (a == 0) return 0;
    const uint64_t r = reciprocal_[a];
    auto u = [&](uint32_t c) {
      const uint32_t v = uint32_t(((c * 255 + a / 2) * r) >> 24);
      return v > 255 ? 255u : v;
    };
    return a << 24 | u((p >> 16) & 0xff) << 16 | u((p >> 8) & 0xff) << 8 | u(p & 0xff);
  }

 private:
  uint32_t reciprocal_[256] = {};
};

// 0xAARRGGBB premultiplied pixels to straight bytes R, G, B, A (PNG and TIFF
// order): on this machine the word with red and blue swapped.
inline void packStraightRgba(const uint32_t* src, uint8_t* dst, int count, const Unpremultiplier& straight) {
  for (int x = 0; x < count; ++x) {
    uint32_t p = src[x];
    if ((p >> 24) != 255) p = straight(p);  // most pixels of most pictures are opaque
    const uint32_t v = (p & 0xff00ff00u) | (p >> 16 & 0xffu) | (p & 0xffu) << 16;
    std::memcpy(dst + 4 * x, &v, 4);
  }
}

// What the writers do with transparency: a format that keeps it gets the
// premultiplied pixels as the source gives them; the others get every pixel
// over white, as the picture is shown.
enum class Alpha { OverWhite, Keep };

// Gives a band of rows at a time: straight from the picture when it is already
// in memory and needs no change, otherwise read through RowSource::readRows
// into a buffer.
class BandReader {
 public:
  BandReader(RowSource& source, int bandRows, Alpha alpha = Alpha::OverWhite)
      : source_(source), bandRows_(bandRows), overWhite_(alpha == Alpha::OverWhite && source.hasAlpha()) {
    const QImage* img = source.image();
    if (img && !overWhite_ &&
        (img->format() == QImage::Format_RGB32 || img->format() == QImage::Format_ARGB32_Premultiplied) &&
        img->width() == source.width() && img->height() == source.height()) {
      image_ = img;
    } else {
      stride_ = static_cast<qsizetype>(source.width()) * 4;
      buffer_.reset(new uint32_t[static_cast<std::size_t>(source.width()) * bandRows]);
    }
  }

  int bandRows() const { return bandRows_; }

  // Makes rows [y, y + count) available through row(); count <= bandRows().
  void load(int y, int count) {
    y_ = y;
    if (image_) return;
    source_.readRows(y, count, buffer_.get(), stride_);
    if (overWhite_)
      for (int i = 0; i < count; ++i) putOverWhite(buffer_.get() + i * stride_ / 4, source_.width());
  }

  // Row y + i of the band last loaded.
  const uint32_t* row(int i) const {
    if (image_) return reinterpret_cast<const uint32_t*>(image_->constScanLine(y_ + i));
    return reinterpret_cast<const uint32_t*>(reinterpret_cast<const char*>(buffer_.get()) + i * stride_);
  }

 private:
  RowSource& source_;
  int bandRows_;
  bool overWhite_;
  const QImage* image_ = nullptr;
  std::unique_ptr<uint32_t[]> buffer_;
  qsizetype stride_ = 0;
  int y_ = 0;
};

// 0xffRRGGBB pixels to bytes B, G, R (the bitmap order). Each pixel is stored
// as four bytes and the next one overwrites the fourth, which is cheaper than
// three byte stores; the last pixel goes byte by byte.
inline void packBgr(const uint32_t* src, uint8_t* dst, int count) {
  if (count <= 0) return;
  for (int x = 0; x < count - 1; ++x) std::memcpy(dst + 3 * x, &src[x], 4);
  const uint32_t p = src[count - 1];
  uint8_t* d = dst + 3 * (count - 1);
  d[0] = uint8_t(p);
  d[1] = uint8_t(p >> 8);
  d[2] = uint8_t(p >> 16);
}

// 0xffRRGGBB pixels to bytes R, G, B (PNG and TIFF order).
inline void packRgb(const uint32_t* src, uint8_t* dst, int count) {
  if (count <= 0) return;
  for (int x = 0; x < count - 1; ++x) {
    const uint32_t v = __builtin_bswap32(src[x]) >> 8;
    std::memcpy(dst + 3 * x, &v, 4);
  }
  const uint32_t p = src[count - 1];
  uint8_t* d = dst + 3 * (count - 1);
  d[0] = uint8_t(p >> 16);
  d[1] = uint8_t(p >> 8);
  d[2] = uint8_t(p);
}

}  // namespace codec::writers
