#include "codec/readers/tiff/YCbCr.h"

#include "codec/readers/tiff/Rows.h"
#include "codec/readers/ReadUtil.h"

#include <algorithm>
#include <vector>

namespace codec::detail {

// Luma at full size, each chroma plane at its reduced size; libtiff's RGBA
// interface reads only unsubsampled planes.
void decodePlanarYcbcr(const TiffPage& page, QImage& out, uint64_t maxBuffer) {
  if (page.bitsPerSample != 8 || page.sampleFormat != SAMPLEFORMAT_UINT || page.samplesPerPixel < 3)
    throwInvalidPicture();
  const uint32_t h = page.subsampling[0], v = page.subsampling[1];
  if (h == 0 || v == 0) throwInvalidPicture();
  TIFF* tif = page.tif;
  // libtiff would undo the predictor over rows of luma width, wrong for the
  // chroma planes, so it is undone here row by row.
  uint16_t predictor = PREDICTOR_NONE;
  TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor);
  if (predictor == PREDICTOR_FLOATINGPOINT) throwInvalidPicture();
  if (predictor == PREDICTOR_HORIZONTAL) TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_NONE);
  const uint32_t chromaWidth = (page.width + h - 1) / h;
  std::vector<TiffPlane> planes = {TiffPlane{page.width, 8, 1, 1}, TiffPlane{chromaWidth, 8, v, h},
                                   TiffPlane{chromaWidth, 8, v, h}};
  TiffRows bands(page, planes, maxBuffer);

  float* coefficients = nullptr;
  float* reference = nullptr;
  TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRCOEFFICIENTS, &coefficients);
  TIFFGetFieldDefaulted(tif, TIFFTAG_REFERENCEBLACKWHITE, &reference);
  if (!coefficients || !reference || coefficients[1] == 0) throwInvalidPicture();
  // The converter keeps its tables right after itself, as libtiff lays them out.
  const size_t head = (sizeof(TIFFYCbCrToRGB) + sizeof(long) - 1) / sizeof(long) * sizeof(long);
  std::vector<long> storage((head + 4 * 256 * sizeof(TIFFRGBValue) + 2 * 256 * sizeof(int) +
                             3 * 256 * sizeof(int32_t)) / sizeof(long) + 1);
  auto* ycbcr = reinterpret_cast<TIFFYCbCrToRGB*>(storage.data());
  if (TIFFYCbCrToRGBInit(ycbcr, coefficients, reference) < 0) throwInvalidPicture();

  for (uint32_t y = 0; y < page.height; y += bands.bandRows()) {
    bands.read(y);
    const uint32_t n = std::min(bands.bandRows(), page.height - y);
    if (predictor == PREDICTOR_HORIZONTAL) {
      for (uint32_t r = 0; r < n; ++r)
        for (size_t p = 0; p < 3; ++p) {
          if (r % planes[p].rowDivisor) continue;
          uchar* row = bands.mutableRow(p, r);
          const size_t coded = bands.codedRowBytes(p);
          for (size_t x = 1; x < planes[p].rowBytes; ++x)
            if (x % coded) row[x] = uchar(row[x] + row[x - 1]);
        }
    }
    for (uint32_t r = 0; r < n; ++r) {
      const uchar* luma = bands.row(0, r);
      const uchar* cb = bands.row(1, r);
      const uchar* cr = bands.row(2, r);
      auto* o = reinterpret_cast<uint32_t*>(out.scanLine(int(y + r)));
      for (uint32_t x = 0; x < page.width; ++x) {
        uint32_t red, green, blue;
        TIFFYCbCrtoRGB(ycbcr, luma[x], int32_t(cb[x / h]), int32_t(cr[x / h]), &red, &green, &blue);
        o[x] = 0xff000000u | red << 16 | green << 8 | blue;
      }
    }
  }
}

}  // namespace codec::detail
