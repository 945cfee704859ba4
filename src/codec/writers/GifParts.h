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

// Threads worth starting for the picture-wide passes.
int workerCount();

// Maps the picture onto its own colours; false when it has more than 256.
bool mapExactly(RowSource& rows, uint8_t* indexed, Palette& palette);

// A palette for a picture of many colours, from libimagequant run on an
// evenly spread sample of its pixels.
Palette paletteFromSample(RowSource& rows);

// Maps every pixel onto the palette with error diffusion, the picture split
// into horizontal stripes mapped on the workers.
void mapDithered(RowSource& rows, const Palette& palette, uint8_t* indexed);

// The LZW code stream of the indices, as the image data of a GIF takes it
// (without the code size byte and the sub-block framing). `bits` is the
// minimum code size (2 to 8). Coded in up to `pieces` pieces at once, each of
// at least a megabyte of indices.
std::vector<uint8_t> lzwEncode(const uint8_t* indices, std::size_t count, int bits, int pieces = workerCount());

}  // namespace codec::writers::gif
