#pragma once
// Stored TIFF samples of any depth and sample format, unpacked into doubles
// for the colour conversion, and those brought down to 8-bit levels.

#include <QtGlobal>
#include <cstddef>
#include <cstdint>

namespace codec::detail {

// Unpacks `count` samples from a stored row, the sample at `first` and then
// every `step`-th, into out[0], out[stride], ...: integers as their raw bit
// patterns, floats as their values. libtiff has already put 16-, 24-, 32- and
// 64-bit samples into the machine's byte order; other depths stay packed most
// significant bit first.
void unpack(const uchar* row, size_t first, size_t step, size_t count, int bits, bool isFloat, double* out,
            size_t stride);

// The first `used` samples of each pixel of an interleaved row, into
// out[x * spp + c]. A pixel may carry thousands of samples that are not
// shown; reading only these keeps the work to the picture's size.
void unpackInterleaved(const uchar* row, uint32_t width, size_t spp, size_t used, int bits, bool isFloat,
                       double* out);

// Truncates, as the decoders that users compare with do: a 16-bit 0x80ff is
// 0x80, not 0x81. The small bias keeps exact fractions like 3/15 from falling
// one below.
inline uint8_t to8(double unit) {
  if (!(unit > 0)) return 0;  // also NaN
  if (unit >= 1) return 255;
  return uint8_t(unit * 255 + 1e-7);
}

}  // namespace codec::detail
