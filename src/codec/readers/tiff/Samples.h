#pragma once
// TIFF pages whose samples this reader decodes itself rather than through
// libtiff's RGBA interface: depths and sample formats that interface does not
// know (10-, 12-bit integers, floating point, 16-bit palettes and CMYK, packed
// RGBA), Lab pages, whose colours it gets wrong, extra samples it takes for
// alpha when the file says they are not, and planar YCbCr with subsampled
// chroma planes. Also bilevel pages and 16-bit photos, which that interface
// turns into colour pixel by pixel, far slower than libtiff decompresses them.

#include "codec/readers/Readers.h"

#include <QImage>
#include <cstdint>
#include <tiffio.h>
#include <vector>

namespace codec::detail {

// What the first directory says, with libtiff's defaults filled in.
struct TiffPage {
  TIFF* tif = nullptr;
  uint32_t width = 0;
  uint32_t height = 0;
  uint16_t bitsPerSample = 1;
  uint16_t samplesPerPixel = 1;
  uint16_t sampleFormat = SAMPLEFORMAT_UINT;
  uint16_t photometric = PHOTOMETRIC_MINISWHITE;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t inkSet = INKSET_CMYK;
  uint16_t subsampling[2] = {1, 1};
  std::vector<uint16_t> extraSamples;  // kinds of the samples after the colour samples

  // Whether decodeSamples handles this page; the rest go to libtiff's RGBA interface.
  bool ownDecoding() const;
};

TiffPage describeTiffPage(TIFF* tif);

// How many errors libtiff has reported on a handle the reader opened: some
// decoders report damaged data and go on decoding garbage.
unsigned tiffErrorCount(TIFF* tif);

// Fills `out` (page width x height, opaque RGB32) with the stored raster, rows
// in stored order, transparency over white. `maxBuffer` bounds every working
// buffer. Throws invalid picture on anything it cannot decode.
void decodeSamples(const TiffPage& page, QImage& out, uint64_t maxBuffer);

}  // namespace codec::detail
