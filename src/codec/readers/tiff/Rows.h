#pragma once
// The stored rows of a TIFF page, plane by plane, a strip or a row of tiles
// at a time, as libtiff decompresses them: samples still packed as stored.

#include "codec/readers/tiff/Samples.h"

#include <QtGlobal>
#include <cstdint>
#include <vector>

namespace codec::detail {

struct TiffPlane {
  size_t rowBytes = 0;
  uint32_t pixelBits = 0;   // bits of one pixel within this plane
  uint32_t rowDivisor = 1;     // subsampled chroma planes hold one row for several
  uint32_t columnDivisor = 1;  // and one sample for several columns (whole bytes only)
};

class TiffRows {
 public:
  // No buffer grows past `maxBuffer` bytes: larger strips of a single plane
  // are read a row at a time, anything else larger is refused.
  TiffRows(const TiffPage& page, std::vector<TiffPlane> planes, uint64_t maxBuffer);

  // Rows read at once; the last band may hold fewer.
  uint32_t bandRows() const { return bandRows_; }

  // Reads the band that starts at stored row y.
  void read(uint32_t y);

  // Bytes of one plane's row that were coded as a unit (a predictor starts
  // again at each): the row, or the part of it one tile holds.
  size_t codedRowBytes(size_t plane) const {
    return tiled_ ? size_t(tileRowBytes_ / planes_[plane].columnDivisor) : planes_[plane].rowBytes;
  }

  // Row `yInBand` of the band last read, in one plane.
  const uchar* row(size_t plane, uint32_t yInBand) const {
    return buffers_[plane].data() + size_t(yInBand / planes_[plane].rowDivisor) * planes_[plane].rowBytes;
  }
  uchar* mutableRow(size_t plane, uint32_t yInBand) {
    return buffers_[plane].data() + size_t(yInBand / planes_[plane].rowDivisor) * planes_[plane].rowBytes;
  }

 private:
  uint64_t bandBytes(size_t plane) const;
  void readScanline(uint32_t y, uchar* into);
  void readStrip(uint16_t plane, uint32_t y, uchar* into, size_t bytes);
  void readTiles(uint16_t plane, uint32_t y, uint32_t rows, uchar* into);

  const TiffPage& page_;
  std::vector<TiffPlane> planes_;
  std::vector<std::vector<uchar>> buffers_;
  bool tiled_ = false;
  bool scanlines_ = false;
  uint32_t bandRows_ = 0;
  uint32_t tileWidth_ = 0;
  uint64_t tileRowBytes_ = 0;
  std::vector<uchar> tile_;
};

}  // namespace codec::detail
