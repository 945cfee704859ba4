/*
 * Reads a TIFF page's stored rows band by band into one buffer per plane. The constructor chooses
 * tiles, whole strips or single scanlines, and sizes every buffer against maxBuffer. read(y) then
 * fills each plane for the band starting at y; callers step y by bandRows() and fetch rows with
 * row(). A subsampled plane keeps one buffer row for every rowDivisor page rows.
 */
#include "codec/readers/tiff/Rows.h"

#include "codec/readers/ReadUtil.h"

#include <algorithm>
#include <cstring>

namespace codec::detail {

TiffRows::TiffRows(const TiffPage& page, std::vector<TiffPlane> planes, uint64_t maxBuffer)
    : page_(page), planes_(std::move(planes)), buffers_(planes_.size()) {
  TIFF* tif = page.tif;
  tiled_ = TIFFIsTiled(tif);
  if (tiled_) {
    if (!TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth_) || !TIFFGetField(tif, TIFFTAG_TILELENGTH, &bandRows_) ||
        tileWidth_ == 0 || bandRows_ == 0)
      throwInvalidPicture();
    tileRowBytes_ = TIFFTileRowSize64(tif);
    const uint64_t tileBytes = TIFFTileSize64(tif);
    if (tileRowBytes_ == 0 || tileBytes == 0 || tileBytes > maxBuffer) throwInvalidPicture();
    tile_.resize(size_t(tileBytes));
  } else {
    uint32_t rows = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rows);
    // A missing or oversized RowsPerStrip means one strip for the whole page. For example, height
    // 100 with rows 0 gives a band of 100.
    bandRows_ = rows == 0 || rows > page.height ? page.height : rows;
    // libtiff reads one plane row by row without holding the strip; planes
    // apart would have it decode each strip again for every row.
    if (planes_.size() == 1 && bandBytes(0) > maxBuffer) scanlines_ = true, bandRows_ = 1;
  }
  // The running total is checked as each plane is added, so an oversized page throws before any
  // buffer is allocated.
  uint64_t total = 0;
  for (size_t p = 0; p < planes_.size(); ++p) {
    if (planes_[p].rowBytes == 0) throwInvalidPicture();
    // A subsampled plane's tile covers the same part of the page as the
    // others, so its rows and columns must divide the tile's evenly.
    if (tiled_ && (tileRowBytes_ % planes_[p].columnDivisor || bandRows_ % planes_[p].rowDivisor))
      throwInvalidPicture();
    total += bandBytes(p);
    if (total > maxBuffer) throwOutOfMemory();
  }
  for (size_t p = 0; p < planes_.size(); ++p) buffers_[p].resize(size_t(bandBytes(p)));
}

// Subsampled rows are rounded up. A 15-row band with rowDivisor 2 needs (15+1)/2 = 8 rows of
// rowBytes.
uint64_t TiffRows::bandBytes(size_t plane) const {
  const uint64_t rows = std::min(bandRows_, page_.height);
  return (rows + planes_[plane].rowDivisor - 1) / planes_[plane].rowDivisor * planes_[plane].rowBytes;
}

void TiffRows::read(uint32_t y) {
  // The last band is cut at the page's bottom. y must be below the height, or the unsigned
  // subtraction wraps.
  const uint32_t rows = std::min(bandRows_, page_.height - y);
  for (size_t p = 0; p < planes_.size(); ++p) {
    const TiffPlane& plane = planes_[p];
    const size_t bytes = size_t((rows + plane.rowDivisor - 1) / plane.rowDivisor) * plane.rowBytes;
    if (tiled_) readTiles(uint16_t(p), y, rows, buffers_[p].data());
    else if (scanlines_) readScanline(y, buffers_[p].data());
    else readStrip(uint16_t(p), y, buffers_[p].data(), bytes);
  }
}

// Scanline mode serves the single plane only. libtiff's row size must equal the plane's, or the
// buffer row would be filled wrongly.
void TiffRows::readScanline(uint32_t y, uchar* into) {
  if (size_t(TIFFScanlineSize64(page_.tif)) != planes_[0].rowBytes || TIFFReadScanline(page_.tif, into, y, 0) < 0)
    throwInvalidPicture();
}

void TiffRows::readStrip(uint16_t plane, uint32_t y, uchar* into, size_t bytes) {
  TIFF* tif = page_.tif;
  const uint32_t strip = TIFFComputeStrip(tif, y, plane);
  if (strip >= TIFFNumberOfStrips(tif)) throwInvalidPicture();
  const tmsize_t got = TIFFReadEncodedStrip(tif, strip, into, tmsize_t(bytes));
  // A short strip is refused rather than leaving the previous band's bytes in the reused buffer.
  if (got < 0 || size_t(got) < bytes) throwInvalidPicture();
}

void TiffRows::readTiles(uint16_t plane, uint32_t y, uint32_t rows, uchar* into) {
  TIFF* tif = page_.tif;
  const TiffPlane& p = planes_[plane];
  const size_t rowBytes = p.rowBytes;
  // A subsampled plane's tiles hold fewer, shorter rows; only those are read.
  const size_t tileRow = size_t(tileRowBytes_ / p.columnDivisor);
  const uint32_t tileRows = bandRows_ / p.rowDivisor, usedRows = (rows + p.rowDivisor - 1) / p.rowDivisor;
  for (uint32_t x = 0; x < page_.width; x += tileWidth_) {
    // Tile columns start on byte boundaries as tile widths are multiples of 16.
    const uint64_t startBit = uint64_t(x / p.columnDivisor) * p.pixelBits;
    if (startBit % 8) throwInvalidPicture();
    const size_t offset = size_t(startBit / 8);
    // Tiles wholly past the row's bytes end the loop. A tile straddling the right edge is cut to
    // rowBytes - offset below.
    if (offset >= rowBytes) break;
    const uint32_t tile = TIFFComputeTile(tif, x, y, 0, plane);
    if (tile >= TIFFNumberOfTiles(tif)) throwInvalidPicture();
    const bool whole = p.columnDivisor == 1 && p.rowDivisor == 1;
    // For example, tileRowBytes 64, columnDivisor 2, bandRows 16 and rowDivisor 2 read 32 × 8 =
    // 256 bytes.
    const tmsize_t wanted = tmsize_t(whole ? tile_.size() : tileRow * tileRows);
    if (TIFFReadEncodedTile(tif, tile, tile_.data(), wanted) < 0) throwInvalidPicture();
    const size_t n = std::min(tileRow, rowBytes - offset);
    // Each used tile row lands at the same column offset in the matching band row.
    for (uint32_t r = 0; r < usedRows; ++r)
      std::memcpy(into + size_t(r) * rowBytes + offset, tile_.data() + size_t(r) * tileRow, n);
  }
}

}  // namespace codec::detail
