#include "forms/Blit.h"

#include "forms/Pixels.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace forms {

QImage surfacePicture(const QImage& picture) {
  if (picture.isNull()) return picture;
  switch (picture.format()) {
    case QImage::Format_RGB32:
    case QImage::Format_ARGB32_Premultiplied:
      return picture;
    default:
      return picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                               : QImage::Format_RGB32);
  }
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

// dst(x0 + i, y0 + j) = rounded mean of the 2 x 2 block at src(sx + 2i, sy + 2j).
void halve(QImage& dst, const QImage& src, int x0, int y0, int w, int h, int sx, int sy) {
  for (int j = 0; j < h; ++j) {
    const auto* a = reinterpret_cast<const uint32_t*>(src.constScanLine(sy + 2 * j)) + sx;
    const auto* b = reinterpret_cast<const uint32_t*>(src.constScanLine(sy + 2 * j + 1)) + sx;
    auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(y0 + j)) + x0;
    int i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128(), two = _mm_set1_epi16(2);
    for (; i + 2 <= w; i += 2) {
      const __m128i ra = _mm_loadu_si128(reinterpret_cast<const __m128i*>(a + 2 * i));
      const __m128i rb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(b + 2 * i));
      const __m128i lo = _mm_add_epi16(_mm_unpacklo_epi8(ra, zero), _mm_unpacklo_epi8(rb, zero));  // p0, p1
      const __m128i hi = _mm_add_epi16(_mm_unpackhi_epi8(ra, zero), _mm_unpackhi_epi8(rb, zero));  // p2, p3
      const __m128i pairs = _mm_add_epi16(_mm_unpacklo_epi64(lo, hi), _mm_unpackhi_epi64(lo, hi));
      const __m128i mean = _mm_srli_epi16(_mm_add_epi16(pairs, two), 2);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(mean, zero));
    }
#endif
    for (; i < w; ++i) {
      const uint32_t p[4] = {a[2 * i], a[2 * i + 1], b[2 * i], b[2 * i + 1]};
      uint32_t px = 0;
      for (int k = 0; k < 32; k += 8) {
        const uint32_t sum = ((p[0] >> k) & 0xff) + ((p[1] >> k) & 0xff) + ((p[2] >> k) & 0xff) + ((p[3] >> k) & 0xff);
        px |= ((sum + 2) >> 2) << k;
      }
      out[i] = px;
    }
  }
}

}  // namespace

namespace {

// The painting made on its own (copied into a transparent layer the size of
// the destination's visible part), then composited.
void paintOver(QImage& dst, const QImage& src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh) {
  const int64_t x0 = std::min<int64_t>(dx, int64_t(dx) + dw), y0 = std::min<int64_t>(dy, int64_t(dy) + dh);
  const int64_t left = std::max<int64_t>(x0, 0), top = std::max<int64_t>(y0, 0);
  const int64_t right = std::min<int64_t>(x0 + std::abs(int64_t(dw)), dst.width());
  const int64_t bottom = std::min<int64_t>(y0 + std::abs(int64_t(dh)), dst.height());
  if (left >= right || top >= bottom) return;
  QImage layer(int(right - left), int(bottom - top), QImage::Format_ARGB32_Premultiplied);
  if (layer.isNull()) return;
  paintPicture(layer, src, int(dx - left), int(dy - top), dw, dh, sx, sy, sw, sh, 0, Paint::Copy);
  const bool opaqueBelow = dst.format() == QImage::Format_RGB32;
  for (int y = 0; y < layer.height(); ++y) {
    const auto* s = reinterpret_cast<const uint32_t*>(layer.constScanLine(y));
    auto* d = reinterpret_cast<uint32_t*>(dst.scanLine(int(top) + y)) + left;
    for (int x = 0; x < layer.width(); ++x) {
      if (opaqueBelow) {
        d[x] = pixels::over(s[x], d[x] | 0xff000000u);
      } else {
        // Premultiplied over premultiplied: every channel, alpha too, is s + d (1 - as).
        const uint32_t inv = 255 - (s[x] >> 24);
        uint32_t out = 0;
        for (int k = 0; k < 32; k += 8)
          out |= std::min<uint32_t>(255, ((s[x] >> k) & 0xff) + (((d[x] >> k) & 0xff) * inv + 127) / 255) << k;
        d[x] = out;
      }
    }
  }
}

}  // namespace

void paintPicture(QImage& dst, const QImage& srcIn, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                  QRgb outside, Paint mode) {
  if (dst.isNull() || dw == 0 || dh == 0 || sw == 0 || sh == 0) return;
  if (dst.format() != QImage::Format_RGB32 && dst.format() != QImage::Format_ARGB32_Premultiplied) return;
  const QImage src = surfacePicture(srcIn);
  const bool transparent = src.format() == QImage::Format_ARGB32_Premultiplied;
  if (transparent && (mode == Paint::Over || dst.format() == QImage::Format_RGB32)) {
    paintOver(dst, src, dx, dy, dw, dh, sx, sy, sw, sh);
    return;
  }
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
  // Beyond the edge of a picture with transparency there is nothing.
  const uint32_t outsideColour = transparent ? 0u : 0xff000000u | outside;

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

  // Exact halving (the most common reduction) averages 2 x 2 blocks directly.
  if (!flipX && !flipY && SW == 2 * DW && SH == 2 * DH && SX + 2 * offX >= 0 && SY + 2 * offY >= 0 &&
      SX + 2 * (offX + int64_t(outW)) <= srcW && SY + 2 * (offY + int64_t(outH)) <= srcH) {
    halve(dst, src, int(cx0), int(cy0), outW, outH, int(SX + 2 * offX), int(SY + 2 * offY));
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

  // General case: each needed source row is filtered horizontally once, and
  // destination rows blend the filtered rows they cover. Channels are kept as
  // floats, four to a vector.
  const size_t rowFloats = size_t(outW) * 4;
  std::vector<float> xw(ax.taps.size());
  for (size_t t = 0; t < ax.taps.size(); ++t) xw[t] = float(ax.taps[t].weight) / kOne;
  // Filtered rows by source row, kept while later destination rows need them.
  struct Filtered {
    int src;
    std::vector<float> data;
  };
  std::vector<Filtered> cache;
  auto filtered = [&](int sr) -> const float* {
    for (Filtered& f : cache)
      if (f.src == sr) return f.data.data();
    // Reuse a row no longer needed: destination rows move down monotonically.
    Filtered* slot = nullptr;
    for (Filtered& f : cache)
      if (f.src < sr && (!slot || f.src < slot->src)) slot = &f;
    if (!slot || cache.size() < 4) {
      cache.push_back({sr, std::vector<float>(rowFloats)});
      slot = &cache.back();
    }
    slot->src = sr;
    const uint32_t* row = (sr >= 0 && sr < srcH) ? reinterpret_cast<const uint32_t*>(src.constScanLine(sr)) : nullptr;
    float* out = slot->data.data();
    for (int c = 0; c < outW; ++c) {
      const int t0 = ax.first[offX + c], t1 = ax.first[offX + c + 1];
#if defined(__SSE2__)
      __m128 acc = _mm_setzero_ps();
      const __m128i zero = _mm_setzero_si128();
      for (int t = t0; t < t1; ++t) {
        const int sx = ax.taps[t].src;
        const uint32_t p = (row && sx >= 0 && sx < srcW) ? row[sx] : outsideColour;
        const __m128i v = _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(int(p)), zero), zero);
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_cvtepi32_ps(v), _mm_set1_ps(xw[size_t(t)])));
      }
      _mm_storeu_ps(out + size_t(c) * 4, acc);
#else
      float acc[4] = {0, 0, 0, 0};
      for (int t = t0; t < t1; ++t) {
        const int sx = ax.taps[t].src;
        const uint32_t p = (row && sx >= 0 && sx < srcW) ? row[sx] : outsideColour;
        for (int k = 0; k < 4; ++k) acc[k] += float((p >> (8 * k)) & 0xff) * xw[size_t(t)];
      }
      std::copy(acc, acc + 4, out + size_t(c) * 4);
#endif
    }
    return out;
  };
  std::vector<float> acc(rowFloats);
  for (int r = 0; r < outH; ++r) {
    std::fill(acc.begin(), acc.end(), 0.0f);
    const int t0 = ay.first[offY + r], t1 = ay.first[offY + r + 1];
    for (int t = t0; t < t1; ++t) {
      const float* h = filtered(ay.taps[t].src);
      const float w = float(ay.taps[t].weight) / kOne;
      for (size_t k = 0; k < rowFloats; ++k) acc[k] += h[k] * w;
    }
    auto* out = reinterpret_cast<uint32_t*>(dst.scanLine(int(cy0) + r)) + cx0;
#if defined(__SSE2__)
    for (int c = 0; c < outW; ++c) {
      const __m128i v = _mm_cvtps_epi32(_mm_loadu_ps(&acc[size_t(c) * 4]));
      const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(v, v), _mm_setzero_si128());
      out[c] = uint32_t(_mm_cvtsi128_si32(packed));
    }
#else
    for (int c = 0; c < outW; ++c) {
      uint32_t px = 0;
      for (int k = 0; k < 4; ++k)
        px |= uint32_t(std::clamp(int(std::lround(acc[size_t(c) * 4 + k])), 0, 255)) << (8 * k);
      out[c] = px;
    }
#endif
  }
}

}  // namespace forms
