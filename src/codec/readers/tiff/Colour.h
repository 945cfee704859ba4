#pragma once
// CIE L*a*b* to sRGB for TIFF's Lab pages: the file's white point (D50 unless
// it says otherwise) adapted to sRGB's D65 white, then sRGB's transfer curve.

#include <cstdint>

namespace codec::detail {

class LabToSrgb {
 public:
  LabToSrgb() : LabToSrgb(0.3457, 0.3585) {}
  // The white point as x, y chromaticity.
  LabToSrgb(double whiteX, double whiteY);
  // An opaque 0xffRRGGBB, out-of-gamut colours clipped.
  uint32_t convert(double L, double a, double b) const;

 private:
  double white_[3];
  double matrix_[3][3];  // XYZ relative to the file's white to linear sRGB
};

}  // namespace codec::detail
