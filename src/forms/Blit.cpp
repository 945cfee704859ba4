#include "forms/Blit.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace forms {

QImage opaquePicture(const QImage& picture) {
  if (picture.isNull()) return picture;
  switch (picture.format()) {
    case QImage::Format_RGB32:
      return picture;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      if (!picture.hasAlphaChannel()) return picture.convertToFormat(QImage::Format_RGB32);
      break;
  }
  QImage src = picture.format() == QImage::Format_ARGB32_Premultiplied
                   ? picture
                   : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  QImage out(src.size(), QImage::Format_RGB32);
  if (out.isNull()) return out;
  for (int y = 0; y < src.height(); ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(y));
    auto* d = reinterpret_cast<uint32_t*>(out.scanLine(y));
    for (int x = 0; x < src.width(); ++x) {
      const uint32_t p = s[x];
      const uint32_t inv = 255 - (p >> 24);
      // Premultiplied colour over white: c + (1 - a) * 255.
      d[x] = 0xff000000u | ((((p >> 16) & 0xff) + inv) << 16) | ((((p >> 8) & 0xff) + inv) << 8) |
             ((p & 0xff) + inv);
    }
  }
  return out;
}

namespace {

constexpr int kShift = 14;
constexpr int kOne = 1 << kShift;

struct Tap {
  int src;     // source index, may lie outside the picture
  int weight;  // out of kOne
};

// For each destination index of one axis, the source pixels it is made of.
// Reductions weigh each source pixel by the share of the destination pixel it
// covers; enlargements and one-to-one pick the nearest source pixel.
struct Axis {
  std::vector<int> first;  // index into taps for destination i; first[n] = taps.size()
  std::vector<Tap> taps;
  bool nearest = true;
};

Axis makeAxis(int dstLen, int srcStart, int srcLen, bool flip) {
  Axis a;
  a.first.reserve(dstLen + 1);
  a.nearest = srcLen <= dstLen;
  for (int i = 0; i < dstLen; ++i) {
    const int j = flip ? dstLen - 1 - i : i;
    a.first.push_back(int(a.taps.size()));
    if (a.nearest) {
      const int s = int((int64_t(2 * j + 1) * srcLen) / (int64_t(2) * dstLen));
      a.taps.push_back({srcStart + s, kOne});
      continue;
    }
    // Destination pixel j covers source [j*srcLen/dstLen, (j+1)*srcLen/dstLen),
    // measured in units of 1/dstLen source pixels to stay exact.
    const int64_t lo = int64_t(j) * srcLen, hi = int64_t(j + 1) * srcLen;
    int remaining = kOne;
    const size_t start = a.taps.size();
    for (int64_t s = lo / dstLen; s * dstLen < hi; ++s) {
      const int64_t a0 = std::max<int64_t>(lo, s * dstLen), a1 = std::min<int64_t>(hi, (s + 1) * dstLen);
      const int w = int(((a1 - a0) * kOne) / srcLen);
      if (w > 0) {
        a.taps.push_back({srcStart + int(s), w});
        remaining -= w;
      }
    }
    // Rounding leftovers go to the largest tap so weights sum to exactly one.
    if (a.taps.size() > start) {
      auto best = std::max_element(a.taps.begin() + start, a.taps.end(),
                                   [](const Tap& x, const Tap& y) { return x.weight < y.weight; });
      best->weight += remaining;
    }
  }
  a.first.push_back(int(a.taps.size()));
  return a;
}

inline void reverseCopy(uint32_t* d, const uint32_t* s, int n) {
  // d[i] = s[n - 1 - i]
  int i = 0;
#if defined(__SSE2__)
  for (; i + 4 <= n; i += 4) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - i - 4));
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + i), v);
  }
#endif
  for (; i < n; ++i) d[i] = s[n - 1 - i];
}

inline void fill(uint32_t* d, int n, uint32_t v) { std::fill(d, d + n, v); }

}  // namespace

void paintPicture(QImage& dst, const QImage& srcIn, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                  QRgb outside) {
  if (dst.isNull() || dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  if (dst.format() != QImage::Format_RGB32 && dst.format() != QImage::Format_ARGB32_Premultiplied) return;
  const QImage src = opaquePicture(srcIn);
  const bool flipX = (dw < 0) != (sw < 0);
  const bool flipY = (dh < 0) != (sh < 0);
  const int64_t DX = dw < 0 ? int64_t(dx) + dw : dx, DY = dh < 0 ? int64_t(dy) + dh : dy;
  const int64_t SX = sw < 0 ? int64_t(sx) + sw : sx, SY = sh < 0 ? int64_t(sy) + sh : sy;
  const int64_t DW = std::abs(int64_t(dw)), DH = std::abs(int64_t(dh));
  const int64_t SW = std::abs(int64_t(sw)), SH = std::abs(int64_t(sh));

  // Clip the destination to the target, remembering where the visible part
  // starts inside the full destination rectangle.
  const int64_t cx0 = std::max<int64_t>(DX, 0), cy0 = std::max<int64_t>(DY, 0);
  const int64_t cx1 = std::min<int64_t>(DX + DW, dst.width()), cy1 = std::min<int64_t>(DY + DH, dst.height());
  if (cx0 >= cx1 || cy0 >= cy1) return;
  if (SX < INT32_MIN / 2 || SX + SW > INT32_MAX / 2 || SY < INT32_MIN / 2 || SY + SH > INT32_MAX / 2) return;
  const int outW = int(cx1 - cx0), outH = int(cy1 - cy0);
  const int offX = int(cx0 - DX), offY = int(cy0 - DY);

  const int srcW = src.isNull() ? 0 : src.width(), srcH = src.isNull() ? 0 : src.height();
  const uint32_t outsideColour = 0xff000000u | outside;

  // One to one (crop, mirror and half turn): straight copies of rows.
  if (SW == DW && SH == DH) {
    for (int r = 0; r < outH; ++r) {
      const int j = offY + r;
      const int64_t srow = SY + (flipY ? DH - 1 - j : j);
      auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(int(cy0) + r));
      uint32_t* out = d + cx0;
      if (srow < 0 || srow >= srcH) {
        fill(out, outW, outsideColour);
        continue;
      }
      const auto* s = reinterpret_cast<const uint32_t*>(src.constScanLine(int(srow)));
      // Source columns for destination columns offX .. offX + outW - 1.
      if (!flipX) {
        const int64_t s0 = SX + offX;
        int i = 0;
        for (; i < outW && s0 + i < 0; ++i) out[i] = outsideColour;
        const int64_t n = std::max<int64_t>(0, std::min<int64_t>(outW, srcW - s0) - i);
        if (n > 0) std::memcpy(out + i, s + s0 + i, size_t(n) * 4);
        for (i += int(n); i < outW; ++i) out[i] = outsideColour;
      } else {
        // Destination column j reads source SX + DW - 1 - j.
        const int64_t sHigh = SX + DW - 1 - offX;  // source for out[0]
        int i = 0;
        for (; i < outW && sHigh - i >= srcW; ++i) out[i] = outsideColour;
        const int64_t lastIn = std::min<int64_t>(outW, sHigh + 1);  // out[i] valid while sHigh - i >= 0
        if (lastIn > i) reverseCopy(out + i, s + (sHigh - (lastIn - 1)), int(lastIn - i));
        for (i = int(std::max<int64_t>(i, lastIn)); i < outW; ++i) out[i] = outsideColour;
      }
    }
    return;
  }

  const Axis ax = makeAxis(int(DW), int(SX), int(SW), flipX);
  const Axis ay = makeAxis(int(DH), int(SY), int(SH), flipY);

  auto srcPixel = [&](int x, const uint32_t* row) -> uint32_t {
    return (row && x >= 0 && x < srcW) ? row[x] : outsideColour;
  };

  if (ax.nearest && ay.nearest) {
    for (int r = 0; r < outH; ++r) {
      const int sr = ay.taps[ay.first[offY + r]].src;
      const uint32_t* row = (sr >= 0 && sr < srcH) ? reinterpret_cast<const uint32_t*>(src.constScanLine(sr)) : nullptr;
      auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(int(cy0) + r)) + cx0;
      for (int c = 0; c < outW; ++c) out[c] = srcPixel(ax.taps[ax.first[offX + c]].src, row);
    }
    return;
  }

  // General case: filter each needed source row horizontally once, then blend
  // the filtered rows vertically. Channels are kept as 16.14 fixed point.
  std::vector<uint32_t> hrow(size_t(outW) * 4);
  std::vector<uint64_t> acc(size_t(outW) * 4);
  auto filterRow = [&](int sr) {
    const uint32_t* row = (sr >= 0 && sr < srcH) ? reinterpret_cast<const uint32_t*>(src.constScanLine(sr)) : nullptr;
    for (int c = 0; c < outW; ++c) {
      uint32_t b = 0, g = 0, rr = 0, a = 0;
      const int t0 = ax.first[offX + c], t1 = ax.first[offX + c + 1];
      for (int t = t0; t < t1; ++t) {
        const uint32_t p = srcPixel(ax.taps[t].src, row);
        const uint32_t w = uint32_t(ax.taps[t].weight);
        b += (p & 0xff) * w;
        g += ((p >> 8) & 0xff) * w;
        rr += ((p >> 16) & 0xff) * w;
        a += (p >> 24) * w;
      }
      uint32_t* h = &hrow[size_t(c) * 4];
      h[0] = b; h[1] = g; h[2] = rr; h[3] = a;
    }
  };
  for (int r = 0; r < outH; ++r) {
    std::fill(acc.begin(), acc.end(), 0);
    const int t0 = ay.first[offY + r], t1 = ay.first[offY + r + 1];
    for (int t = t0; t < t1; ++t) {
      filterRow(ay.taps[t].src);
      const uint64_t w = uint64_t(ay.taps[t].weight);
      for (size_t k = 0; k < acc.size(); ++k) acc[k] += uint64_t(hrow[k]) * w;
    }
    auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(int(cy0) + r)) + cx0;
    constexpr uint64_t half = uint64_t(1) << (2 * kShift - 1);
    for (int c = 0; c < outW; ++c) {
      const uint64_t* p = &acc[size_t(c) * 4];
      auto ch = [&](int k) { return uint32_t(std::min<uint64_t>(255, (p[k] + half) >> (2 * kShift))); };
      out[c] = (ch(3) << 24) | (ch(2) << 16) | (ch(1) << 8) | ch(0);
    }
  }
}

}  // namespace forms
