#pragma once
// Planar YCbCr pages with subsampled chroma, which libtiff's RGBA interface
// cannot read: luma at full size, each chroma plane at its reduced size.

#include "codec/readers/tiff/Samples.h"

namespace codec::detail {

// 8-bit samples, in strips or tiles; fills `out` as decodeSamples does.
void decodePlanarYcbcr(const TiffPage& page, QImage& out, uint64_t maxBuffer);

}  // namespace codec::detail
