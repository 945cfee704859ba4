#pragma once
// The pieces of the GIF writer: turning rows into palette indices, and the
// LZW coding of those indices.

#include "codec/RowSource.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace codec::writers::gif {

struct Colour {
  uint8_t r = 0, g = 0, b = 0;
};

struct Palette {
  std::array<Colour, 256> colours{};
  int count = 0;
};

// In a picture with transparency, the palette entry of its transparent pixels.
inline constexpr uint8_t kTransparentEntry = 0;

// The rows of a picture with transparency as the GIF takes them: a pixel under
// half opacity as 0 (no alpha at all), every other one opaque in its own
// colour, its alpha taken out.
class SeeThroughRows final : public RowSource {
 public:
  explicit SeeThroughRows(RowSource& source) : source_(source) {}
  int width() const override { return source_.width(); }
  int height() const override { return source_.height(); }
  void readRows(int y, int count, uint32_t* dst, qsizetype dstStride) override;

 private:
  RowSource& source_;
};

// Threads worth starting for the picture-wide passes.
int workerCount();

// With seeThrough the rows are SeeThroughRows: pixels whose word is 0 map to
// kTransparentEntry, which the palette keeps for them, and take no part in
// choosing or matching colours.

// Maps the picture onto its own colours; false when it has more than 256.
bool mapExactly(RowSource& rows, uint8_t* indexed, Palette& palette, bool seeThrough = false);

// A palette for a picture of many colours, from libimagequant run on an
// evenly spread sample of its pixels.
Palette paletteFromSample(RowSource& rows, bool seeThrough = false);

// Maps every pixel onto the palette with error diffusion, the picture split
// into horizontal stripes mapped on the workers.
void mapDithered(RowSource& rows, const Palette& palette, uint8_t* indexed, bool seeThrough = false);

// The LZW code stream of the indices, as the image data of a GIF takes it
// (without the code size byte and the sub-block framing). `bits` is the
// minimum code size (2 to 8). Coded in up to `pieces` pieces at once, each of
// at least a megabyte of indices.
std::vector<uint8_t> lzwEncode(const uint8_t* indices, std::size_t count, int bits, int pieces = workerCount());

}  // namespace codec::writers::gif
