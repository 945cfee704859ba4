/*
 * Converts CIE L*a*b* values to opaque sRGB pixels. The constructor folds the work into one
 * matrix: Bradford adaptation from the file's white to D65, then XYZ to linear sRGB. convert
 * undoes the Lab curve, applies that matrix once, and encodes each channel to 8 bits.
 */
#include "codec/readers/tiff/Colour.h"

#include <cmath>

namespace codec::detail {

namespace {

using Matrix = double[3][3];

// Row-major 3x3 product out = a·b. out must not alias a or b, because it is written while they are
// still being read.
void multiply(const Matrix a, const Matrix b, Matrix out) {
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) out[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
}

void apply(const Matrix m, const double v[3], double out[3]) {
  for (int i = 0; i < 3; ++i) out[i] = m[i][0] * v[0] + m[i][1] * v[1] + m[i][2] * v[2];
}

// A negative, zero or NaN value gives 0, since the negated test also catches NaN. Values of 1 and
// above give 255. Anything else goes through the sRGB curve, which is linear below the threshold.
uint32_t encode(double linear) {
  if (!(linear > 0)) return 0;
  if (linear >= 1) return 255;
  const double v = linear <= 0.0031308 ? 12.92 * linear : 1.055 * std::pow(linear, 1 / 2.4) - 0.055;
  return uint32_t(std::lround(v * 255));
}

}  // namespace

// Chromaticity to XYZ with Y = 1. For the default (0.3457, 0.3585) this gives X ≈ 0.964 and Z ≈
// 0.825.
LabToSrgb::LabToSrgb(double whiteX, double whiteY) {
  white_[0] = whiteX / whiteY;
  white_[1] = 1;
  white_[2] = (1 - whiteX - whiteY) / whiteY;
  // Bradford cone response, its inverse, and sRGB's primaries over D65.
  const Matrix bradford = {{0.8951, 0.2664, -0.1614}, {-0.7502, 1.7135, 0.0367}, {0.0389, -0.0685, 1.0296}};
  const Matrix bradfordInverse = {
      {0.9869929, -0.1470543, 0.1599627}, {0.4323053, 0.5183603, 0.0492912}, {-0.0085287, 0.0400428, 0.9684867}};
  const Matrix toSrgb = {{3.2404542, -1.5371385, -0.4985314},
                         {-0.9692660, 1.8760108, 0.0415560},
                         {0.0556434, -0.2040259, 1.0572252}};
  const double d65[3] = {0.95047, 1.0, 1.08883};
  double from[3], to[3];
  apply(bradford, white_, from);
  apply(bradford, d65, to);
  // Scales each cone response of the file's white onto that of D65.
  const Matrix scale = {{to[0] / from[0], 0, 0}, {0, to[1] / from[1], 0}, {0, 0, to[2] / from[2]}};
  Matrix adapt, t;
  // adapt = inverse·scale·bradford, then matrix_ = toSrgb·adapt, so each pixel needs a single
  // matrix product.
  multiply(scale, bradford, t);
  multiply(bradfordInverse, t, adapt);
  multiply(toSrgb, adapt, matrix_);
}

uint32_t LabToSrgb::convert(double L, double a, double b) const {
  // The inverse lambda is the Lab curve's inverse: cubic above 6/29, linear below. For example, L
  // = 100 with a = b = 0 gives fy = 1, so Y equals the white's Y of 1.
  const double fy = (L + 16) / 116, fx = fy + a / 500, fz = fy - b / 200;
  auto inverse = [](double f) {
    constexpr double delta = 6.0 / 29;
    return f > delta ? f * f * f : 3 * delta * delta * (f - 4.0 / 29);
  };
  const double xyz[3] = {white_[0] * inverse(fx), white_[1] * inverse(fy), white_[2] * inverse(fz)};
  double rgb[3];
  apply(matrix_, xyz, rgb);
  return 0xff000000u | encode(rgb[0]) << 16 | encode(rgb[1]) << 8 | encode(rgb[2]);
}

}  // namespace codec::detail
