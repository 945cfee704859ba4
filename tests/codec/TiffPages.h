#pragma once
// TIFF pages described tag by tag and written with libtiff, with their
// samples packed as a file holds them: small fixtures for any depth, sample
// format, layout and colour space.

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace fixtures {

// A page described tag by tag; `planes` hold each plane's rows, packed.
struct Page {
  uint32_t width = 1, height = 1;
  uint16_t bits = 8, samples = 1;
  uint16_t photometric = PHOTOMETRIC_MINISBLACK;
  uint16_t format = SAMPLEFORMAT_UINT;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t predictor = PREDICTOR_NONE;
  uint16_t orientation = 0;  // 0: no tag
  std::vector<uint16_t> extra;
  std::vector<uint16_t> colormap;  // all red, then green, then blue
  std::vector<float> whitePoint;
  uint16_t subsampling[2] = {1, 1};  // YCbCr only
  uint32_t tile = 0;                 // tile edge; 0: strips
  uint32_t rowsPerStrip = 0;         // 0: one strip per plane
  float resolution[2] = {0, 0};      // dots per inch across and down; 0: no tags
  std::vector<QByteArray> planes;
};

inline QByteArray bytesOf(const Page& p) {
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("t.tif")));
  TIFF* t = TIFFOpen(path.constData(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, p.width);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, p.height);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, p.bits);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, p.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, p.photometric);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, p.format);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, p.planar);
  TIFFSetField(t, TIFFTAG_COMPRESSION, p.compression);
  if (p.predictor != PREDICTOR_NONE) TIFFSetField(t, TIFFTAG_PREDICTOR, p.predictor);
  if (p.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, p.orientation);
  if (p.resolution[0] > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, p.resolution[0]);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, p.resolution[1]);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  }
  if (!p.extra.empty()) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, uint16_t(p.extra.size()), p.extra.data());
  if (!p.colormap.empty()) {
    const size_t n = p.colormap.size() / 3;
    TIFFSetField(t, TIFFTAG_COLORMAP, p.colormap.data(), p.colormap.data() + n, p.colormap.data() + 2 * n);
  }
  if (!p.whitePoint.empty()) TIFFSetField(t, TIFFTAG_WHITEPOINT, p.whitePoint.data());
  if (p.photometric == PHOTOMETRIC_YCBCR) TIFFSetField(t, TIFFTAG_YCBCRSUBSAMPLING, p.subsampling[0], p.subsampling[1]);
  if (p.tile) {
    TIFFSetField(t, TIFFTAG_TILEWIDTH, p.tile);
    TIFFSetField(t, TIFFTAG_TILELENGTH, p.tile);
    const uint32_t pixelBits = uint32_t(p.bits) * (p.planar == PLANARCONFIG_CONTIG ? p.samples : 1);
    for (size_t plane = 0; plane < p.planes.size(); ++plane) {
      // Subsampled chroma planes: each tile covers the same part of the page
      // as the luma tile, with fewer, shorter rows.
      const bool chroma = p.photometric == PHOTOMETRIC_YCBCR && p.planar == PLANARCONFIG_SEPARATE && plane > 0;
      const uint32_t h = chroma ? p.subsampling[0] : 1, v = chroma ? p.subsampling[1] : 1;
      const size_t tileRow = size_t(p.tile / h) * pixelBits / 8;
      const uint32_t tileRows = p.tile / v, planeRows = (p.height + v - 1) / v;
      std::vector<uint8_t> tile(tileRow * tileRows);
      const size_t planeRow = size_t(p.planes[plane].size()) / planeRows;
      for (uint32_t ty = 0; ty < p.height; ty += p.tile)
        for (uint32_t tx = 0; tx < p.width; tx += p.tile) {
          std::fill(tile.begin(), tile.end(), 0);
          const size_t offset = size_t(tx / h) * pixelBits / 8;
          for (uint32_t r = 0; r < tileRows && ty / v + r < planeRows; ++r)
            std::memcpy(tile.data() + r * tileRow, p.planes[plane].constData() + (ty / v + r) * planeRow + offset,
                        std::min(tileRow, planeRow - offset));
          if (chroma && p.predictor == PREDICTOR_HORIZONTAL) {
            // libtiff differences rows of the full tile width, but the file
            // must hold differences along each shorter chroma row: handing it
            // the running sums of those makes it write exactly them.
            std::vector<uint8_t> sums(tile.size());
            const size_t full = size_t(p.tile) * pixelBits / 8;
            for (size_t i = 0; i < tile.size(); ++i) {
              const uint8_t diff = i % tileRow ? uint8_t(tile[i] - tile[i - 1]) : tile[i];
              sums[i] = i % full ? uint8_t(sums[i - 1] + diff) : diff;
            }
            tile = sums;
          }
          TIFFWriteEncodedTile(t, TIFFComputeTile(t, tx, ty, 0, uint16_t(plane)), tile.data(), tmsize_t(tile.size()));
        }
    }
  } else {
    const uint32_t rows = p.rowsPerStrip ? p.rowsPerStrip : p.height;
    const uint32_t strips = (p.height + rows - 1) / rows;
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, rows);
    for (size_t plane = 0; plane < p.planes.size(); ++plane) {
      const size_t planeRow = size_t(p.planes[plane].size()) / p.height;
      for (uint32_t k = 0; k < strips; ++k) {
        const uint32_t n = std::min(rows, p.height - k * rows);
        TIFFWriteEncodedStrip(t, uint32_t(plane) * strips + k,
                              const_cast<char*>(p.planes[plane].constData()) + size_t(k) * rows * planeRow,
                              tmsize_t(n * planeRow));
      }
    }
  }
  TIFFClose(t);
  QFile f(QString::fromLocal8Bit(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

// Rows of samples: depths of whole bytes in the machine's order, as libtiff
// writes them; the others packed most significant bit first, rows padded to bytes.
inline QByteArray pack(int bits, int perRow, const std::vector<uint64_t>& values) {
  QByteArray out;
  if (bits % 8 == 0) {
    for (uint64_t v : values)
      for (int b = 0; b < bits / 8; ++b) out.append(char((v >> (8 * b)) & 0xff));  // little-endian machines
    return out;
  }
  uint64_t acc = 0;
  int held = 0;
  for (size_t i = 0; i < values.size(); ++i) {
    acc = acc << bits | (values[i] & ((uint64_t(1) << bits) - 1));
    held += bits;
    while (held >= 8) out.append(char((acc >> (held - 8)) & 0xff)), held -= 8;
    if ((i + 1) % size_t(perRow) == 0 && held) out.append(char((acc << (8 - held)) & 0xff)), held = 0;
  }
  return out;
}

inline QByteArray floats(int bits, const std::vector<double>& values) {
  std::vector<uint64_t> raw;
  for (double v : values) {
    if (bits == 32) {
      float f = float(v);
      uint32_t u;
      std::memcpy(&u, &f, 4);
      raw.push_back(u);
    } else if (bits == 64) {
      uint64_t u;
      std::memcpy(&u, &v, 8);
      raw.push_back(u);
    } else {
      // Only the values the cases use: 0, +-0.5, 0.25, 1, 2.
      const int exponent = v == 0 ? 0 : int(std::floor(std::log2(std::abs(v))));
      const uint64_t sign = v < 0 ? 1 : 0;
      if (bits == 16) raw.push_back(v == 0 ? 0 : sign << 15 | uint64_t(exponent + 15) << 10);
      else raw.push_back(v == 0 ? 0 : sign << 23 | uint64_t(exponent + 63) << 16);
    }
  }
  return pack(bits, int(values.size()), raw);
}

}  // namespace fixtures
