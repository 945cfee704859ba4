#pragma once
// Arithmetic on 32-bit pixels (0xAARRGGBB) shared by the surfaces and the
// codecs. Pictures with transparency are held premultiplied, the toolkit's
// fast form, where averaging and compositing are plain sums; straight alpha
// is only what some files store.

#include <cstdint>

namespace forms::pixels {

// Straight to premultiplied, each channel rounded to nearest.
inline uint32_t premultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  auto m = [a](uint32_t c) { return (c * a + 127) / 255; };
  return a << 24 | m((p >> 16) & 0xff) << 16 | m((p >> 8) & 0xff) << 8 | m(p & 0xff);
}

// Premultiplied to straight, each channel rounded to nearest, so that
// premultiplying again gives back the same pixel. A fully transparent pixel
// has no colour and comes out as transparent black.
inline uint32_t unpremultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  if (a == 255) return p;
  if (a == 0) return 0;
  auto u = [a](uint32_t c) {
    const uint32_t v = (c * 255 + a / 2) / a;
    return v > 255 ? 255u : v;
  };
  return a << 24 | u((p >> 16) & 0xff) << 16 | u((p >> 8) & 0xff) << 8 | u(p & 0xff);
}

// A premultiplied pixel over an opaque one.
inline uint32_t over(uint32_t p, uint32_t under) {
  const uint32_t inv = 255 - (p >> 24);
  if (inv == 0) return p;
  auto c = [inv](uint32_t s, uint32_t d) {
    const uint32_t v = s + (d * inv + 127) / 255;
    return v > 255 ? 255u : v;  // a premultiplied channel never exceeds alpha, but files can lie
  };
  return 0xff000000u | c((p >> 16) & 0xff, (under >> 16) & 0xff) << 16 | c((p >> 8) & 0xff, (under >> 8) & 0xff) << 8 |
         c(p & 0xff, under & 0xff);
}

// A premultiplied pixel over white, as pictures are shown where transparency
// has no meaning.
inline uint32_t overWhite(uint32_t p) {
  const uint32_t inv = 255 - (p >> 24);
  auto c = [inv](uint32_t v) {
    v += inv;
    return v > 255 ? 255u : v;
  };
  return 0xff000000u | c((p >> 16) & 0xff) << 16 | c((p >> 8) & 0xff) << 8 | c(p & 0xff);
}

}  // namespace forms::pixels
