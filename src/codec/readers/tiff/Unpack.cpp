/*
 * Turns stored TIFF samples of any depth and sample format into doubles. unpack reads a strided
 * run of samples from one row. Float pages go through a per-sample switch on depth. Integer
 * whole-byte depths are copied with memcpy in the byte order libtiff left them in, and any other
 * depth is gathered bit by bit. unpackInterleaved calls unpack once per shown channel, each pass
 * filling every spp-th output slot.
 */
#include "codec/readers/tiff/Unpack.h"

#include <QtEndian>
#include <cmath>
#include <cstring>

namespace codec::detail {

namespace {

// IEEE half precision: for 0x3C00, exponent 15 and mantissa 0 give 0x400 * 2^(15-25) = 1.0;
// exponent 0 is subnormal, scaled by 2^-24 without the implicit bit.
double halfToDouble(uint16_t h) {
  const int exponent = (h >> 10) & 0x1f, mantissa = h & 0x3ff;
  const double sign = (h & 0x8000) ? -1 : 1;
  if (exponent == 0) return sign * std::ldexp(mantissa, -24);
  if (exponent == 31) return mantissa ? NAN : sign * INFINITY;
  return sign * std::ldexp(mantissa | 0x400, exponent - 25);
}

// The 24-bit float of some scanners and renderers: sign, 7-bit exponent
// biased by 63, 16-bit mantissa.
double float24ToDouble(uint32_t v) {
  // Same shape as the half decoder: exponent 63 with mantissa 0 gives 0x10000 * 2^(63-63-16) =
  // 1.0.
  const int exponent = (v >> 16) & 0x7f;
  const uint32_t mantissa = v & 0xffff;
  const double sign = (v & 0x800000) ? -1 : 1;
  if (exponent == 0) return sign * std::ldexp(mantissa, -62 - 16);
  if (exponent == 127) return mantissa ? NAN : sign * INFINITY;
  return sign * std::ldexp(mantissa | 0x10000, exponent - 63 - 16);
}

}  // namespace

void unpack(const uchar* row, size_t first, size_t step, size_t count, int bits, bool isFloat, double* out,
            size_t stride) {
  // Builds the 24-bit value from three bytes in the machine's own order, as libtiff has already
  // swapped them.
  auto native24 = [](const uchar* p) {
    return Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? uint32_t(p[0] | p[1] << 8 | p[2] << 16)
                                           : uint32_t(p[0] << 16 | p[1] << 8 | p[2]);
  };
  auto at = [&](size_t i) { return first + i * step; };
  if (isFloat) {
    for (size_t i = 0; i < count; ++i, out += stride) {
      switch (bits) {
        case 16: {
          uint16_t v;
          std::memcpy(&v, row + at(i) * 2, 2);
          *out = halfToDouble(v);
          break;
        }
        case 24:
          *out = float24ToDouble(native24(row + at(i) * 3));
          break;
        case 32: {
          float v;
          std::memcpy(&v, row + at(i) * 4, 4);
          *out = v;
          break;
        }
        default: {
          double v;
          std::memcpy(&v, row + at(i) * 8, 8);
          *out = v;
        }
      }
    }
    return;
  }
  switch (bits) {
    case 8:
      for (size_t i = 0; i < count; ++i, out += stride) *out = row[at(i)];
      return;
    case 16:
      for (size_t i = 0; i < count; ++i, out += stride) {
        uint16_t v;
        std::memcpy(&v, row + at(i) * 2, 2);
        *out = v;
      }
      return;
    case 24:
      for (size_t i = 0; i < count; ++i, out += stride) *out = native24(row + at(i) * 3);
      return;
    case 32:
      for (size_t i = 0; i < count; ++i, out += stride) {
        uint32_t v;
        std::memcpy(&v, row + at(i) * 4, 4);
        *out = v;
      }
      return;
    // Packed depths: for 12 bits and sample 1, bit is 12, p is row + 1, used is 16 and bytes is 2,
    // so acc holds row[1] and row[2] and the mask keeps their low 12 bits.
    default: {
      const uint64_t mask = (uint64_t(1) << bits) - 1;
      for (size_t i = 0; i < count; ++i, out += stride) {
        const uint64_t bit = uint64_t(at(i)) * unsigned(bits);
        const uchar* p = row + bit / 8;
        const unsigned used = unsigned(bit % 8) + unsigned(bits);
        const unsigned bytes = (used + 7) / 8;
        uint64_t acc = 0;
        // Bytes go in most significant first, matching the packing order.
        for (unsigned k = 0; k < bytes; ++k) acc = acc << 8 | p[k];
        *out = double((acc >> (bytes * 8 - used)) & mask);
      }
    }
  }
}

// The first `used` samples of each pixel of an interleaved row, into
// out[x * spp + c]. A pixel may carry thousands of samples that are not
// shown; reading only these keeps the work to the picture's size.
void unpackInterleaved(const uchar* row, uint32_t width, size_t spp, size_t used, int bits, bool isFloat,
                       double* out) {
  for (size_t c = 0; c < used; ++c) unpack(row, c, spp, width, bits, isFloat, out + c, spp);
}

}  // namespace codec::detail
