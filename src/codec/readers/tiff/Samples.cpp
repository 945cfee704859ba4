#include "codec/readers/tiff/Samples.h"

#include "codec/readers/tiff/Colour.h"
#include "codec/readers/tiff/Rows.h"
#include "codec/readers/tiff/Strips.h"
#include "codec/readers/tiff/Unpack.h"
#include "codec/readers/tiff/YCbCr.h"
#include "codec/readers/ReadUtil.h"

#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

namespace codec::detail {

namespace {

bool planarSubsampledYcbcr(const TiffPage& p) {
  return p.photometric == PHOTOMETRIC_YCBCR && p.planar == PLANARCONFIG_SEPARATE &&
         (p.subsampling[0] > 1 || p.subsampling[1] > 1);
}

// Samples that make the colour; 0 for photometrics left to libtiff.
int colourSamples(const TiffPage& p) {
  switch (p.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_PALETTE:
      return 1;
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_CIELAB:
    case PHOTOMETRIC_ICCLAB:
    case PHOTOMETRIC_ITULAB:
    case PHOTOMETRIC_YCBCR:
      return 3;
    case PHOTOMETRIC_SEPARATED:
      return p.inkSet == INKSET_CMYK ? 4 : 0;
    default:
      return 0;
  }
}

// The one extra sample that is alpha, if the file says so: an extra sample of
// unspecified meaning is not, whatever the number of samples suggests.
int alphaSample(const TiffPage& p, bool* associated) {
  const int colour = colourSamples(p);
  if (p.extraSamples.empty() || colour >= p.samplesPerPixel) return -1;
  const uint16_t kind = p.extraSamples.front();
  // Except on a palette page: its one extra sample, whatever it is called,
  // holds the coverage of the picture's edges, and the common decoders show
  // it as alpha.
  if (kind == EXTRASAMPLE_UNSPECIFIED && p.photometric == PHOTOMETRIC_PALETTE && p.samplesPerPixel == 2) {
    *associated = false;
    return colour;
  }
  if (kind != EXTRASAMPLE_ASSOCALPHA && kind != EXTRASAMPLE_UNASSALPHA) return -1;
  *associated = kind == EXTRASAMPLE_ASSOCALPHA;
  return colour;
}

// Pages libtiff's RGBA interface decodes right and quickly: plain 8-bit
// samples, alpha only where the file marks it.
bool rgbaInterfaceSuffices(const TiffPage& p) {
  if (p.sampleFormat != SAMPLEFORMAT_UINT || p.bitsPerSample != 8) return false;
  switch (p.photometric) {
    case PHOTOMETRIC_MINISWHITE:
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_RGB:
    case PHOTOMETRIC_PALETTE:
    case PHOTOMETRIC_SEPARATED:
      break;
    default:
      return false;
  }
  const int extra = p.samplesPerPixel - colourSamples(p);
  if (extra == 0) return true;
  bool associated = false;
  return p.photometric == PHOTOMETRIC_RGB && extra == 1 && alphaSample(p, &associated) == 3;
}

// ---- signed samples -----------------------------------------------------

// How signed integer samples become levels. They are read whichever way
// their picture is smoother: as two's complement, or as plain unsigned
// numbers where a writer stored those under the signed label (its picture
// read as signed breaks into bands where values cross the middle). Read so,
// samples that use at least half of their range are shown over all of it;
// samples that use less, as wide samples from instruments and scientific
// writers do, are stretched from their smallest to their largest value.
struct SignedReading {
  bool twosComplement = true;
  double low = 0, high = 1;  // the values shown black and white
};

// Colour samples only; alpha and Lab keep their own meaning.
bool readsSignedColour(const TiffPage& p) {
  if (p.sampleFormat != SAMPLEFORMAT_INT) return false;
  return p.photometric == PHOTOMETRIC_MINISBLACK || p.photometric == PHOTOMETRIC_MINISWHITE ||
         p.photometric == PHOTOMETRIC_RGB || p.photometric == PHOTOMETRIC_SEPARATED;
}

// ---- colours ------------------------------------------------------------

class Converter {
 public:
  Converter(const TiffPage& page, const SignedReading& reading = {}) : page_(page), reading_(reading) {
    const int bits = page.bitsPerSample;
    isFloat_ = page.sampleFormat == SAMPLEFORMAT_IEEEFP;
    if (isFloat_ ? (bits != 16 && bits != 24 && bits != 32 && bits != 64) : (bits < 1 || bits > 32))
      throwInvalidPicture();
    signed_ = page.sampleFormat == SAMPLEFORMAT_INT;
    planar_ = page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1;
    if (!isFloat_) {
      max_ = double((uint64_t(1) << bits) - 1);
      signBit_ = uint64_t(1) << (bits - 1);
    }
    colour_ = colourSamples(page);
    if (colour_ == 0 || page.samplesPerPixel < colour_) throwInvalidPicture();
    alpha_ = alphaSample(page, &associated_);
    used_ = size_t(std::max(colour_, alpha_ + 1));
    samples_.resize(size_t(page.width) * page.samplesPerPixel);

    if (page.photometric == PHOTOMETRIC_PALETTE) loadPalette();
    if (page.photometric == PHOTOMETRIC_CIELAB || page.photometric == PHOTOMETRIC_ICCLAB ||
        page.photometric == PHOTOMETRIC_ITULAB) {
      float* white = nullptr;
      TIFFGetFieldDefaulted(page.tif, TIFFTAG_WHITEPOINT, &white);
      if (!white || !(white[1] > 0) || !(white[0] > 0) || white[0] + white[1] >= 1) throwInvalidPicture();
      lab_ = LabToSrgb(white[0], white[1]);
    }
    const bool greyOrRgb = page.photometric == PHOTOMETRIC_MINISBLACK || page.photometric == PHOTOMETRIC_MINISWHITE ||
                           page.photometric == PHOTOMETRIC_RGB;
    if (!isFloat_ && (bits == 8 || bits == 16) && greyOrRgb && alpha_ < 0) {
      // Photos in 16 bits: one table lookup a sample.
      levels_.resize(size_t(1) << bits);
      for (size_t v = 0; v < levels_.size(); ++v) {
        const uint8_t level = to8(unit(double(v)));
        levels_[v] = page.photometric == PHOTOMETRIC_MINISWHITE ? uint8_t(255 - level) : level;
      }
    }
    if (bits == 1 && colour_ == 1 && page.samplesPerPixel == 1 && page.photometric != PHOTOMETRIC_PALETTE)
      bilevel_ = std::make_unique<BilevelWidener>(page.photometric == PHOTOMETRIC_MINISWHITE);
  }

  // Converts one stored row; planes[p] is that row's bytes in plane p.
  void row(const uchar* const* planes, size_t planeCount, uint32_t* out) {
    const uint32_t width = page_.width;
    if (bilevel_) {
      bilevel_->row(planes[0], width, out);
      return;
    }
    if (!levels_.empty()) {
      if (page_.bitsPerSample == 8) tabled<uint8_t>(planes, out);
      else tabled<uint16_t>(planes, out);
      return;
    }
    const size_t spp = page_.samplesPerPixel;
    if (!planar_) {
      unpackInterleaved(planes[0], width, spp, used_, page_.bitsPerSample, isFloat_, samples_.data());
    } else {
      for (size_t p = 0; p < planeCount; ++p) unpack(planes[p], 0, 1, width, page_.bitsPerSample, isFloat_, &samples_[p], spp);
    }
    const double* s = samples_.data();
    for (uint32_t x = 0; x < width; ++x, s += spp) out[x] = pixel(s);
  }

 private:
  template <typename Sample>
  void tabled(const uchar* const* planes, uint32_t* out) const {
    const uint32_t width = page_.width;
    const uint8_t* level = levels_.data();
    // libtiff has put the samples in the machine's byte order.
    auto sample = [&](size_t plane, size_t i) {
      Sample v;
      std::memcpy(&v, planes[plane] + i * sizeof(Sample), sizeof v);
      return v;
    };
    const size_t spp = planar_ ? 1 : page_.samplesPerPixel;
    if (colour_ == 1) {
      for (uint32_t x = 0; x < width; ++x) out[x] = 0xff000000u | level[sample(0, x * spp)] * 0x010101u;
    } else if (planar_) {
      for (uint32_t x = 0; x < width; ++x)
        out[x] = 0xff000000u | uint32_t(level[sample(0, x)]) << 16 | uint32_t(level[sample(1, x)]) << 8 |
                 level[sample(2, x)];
    } else {
      for (uint32_t x = 0; x < width; ++x)
        out[x] = 0xff000000u | uint32_t(level[sample(0, x * spp)]) << 16 |
                 uint32_t(level[sample(0, x * spp + 1)]) << 8 | level[sample(0, x * spp + 2)];
    }
  }

  // A colour sample, 0 to 1: integers from their own maximum (signed ones as
  // read, see SignedReading), floats clamped.
  double unit(double v) const {
    if (isFloat_) return v > 0 ? (v < 1 ? v : 1) : 0;
    if (signed_) {
      const double value = reading_.twosComplement ? signedValue(v) : v;
      const double level = (value - reading_.low) / (reading_.high - reading_.low);
      return level > 0 ? (level < 1 ? level : 1) : 0;
    }
    return v / max_;
  }
  // An alpha sample, 0 to 1, over its whole range.
  double alphaUnit(double v) const {
    if (signed_ && !isFloat_) return double(uint64_t(v) ^ signBit_) / max_;
    return unit(v);
  }
  // Lab's a and b: two's complement in CIE Lab whatever the sample format.
  double signedValue(double v) const {
    if (isFloat_) return v;
    const uint64_t u = uint64_t(v);
    return (u & signBit_) ? double(int64_t(u) - int64_t(signBit_ << 1)) : double(u);
  }

  uint32_t pixel(const double* s) const {
    double r = 0, g = 0, b = 0;
    switch (page_.photometric) {
      case PHOTOMETRIC_MINISWHITE:
        r = g = b = 1 - unit(s[0]);
        break;
      case PHOTOMETRIC_MINISBLACK:
        r = g = b = unit(s[0]);
        break;
      case PHOTOMETRIC_RGB:
        r = unit(s[0]), g = unit(s[1]), b = unit(s[2]);
        break;
      case PHOTOMETRIC_PALETTE: {
        const size_t i = size_t(s[0]);
        return composite(palette_[i], s);
      }
      case PHOTOMETRIC_SEPARATED: {
        const double k = 1 - unit(s[3]);
        r = (1 - unit(s[0])) * k, g = (1 - unit(s[1])) * k, b = (1 - unit(s[2])) * k;
        break;
      }
      default:
        return composite(lab(s), s);
    }
    return composite(0xff000000u | uint32_t(to8(r)) << 16 | uint32_t(to8(g)) << 8 | to8(b), s);
  }

  uint32_t lab(const double* s) const {
    const double depthScale = std::ldexp(1.0, page_.bitsPerSample - 8);
    double L, a, b;
    if (isFloat_) {
      L = s[0], a = s[1], b = s[2];
      if (page_.photometric == PHOTOMETRIC_ICCLAB) a -= 128, b -= 128;
    } else if (page_.photometric == PHOTOMETRIC_CIELAB) {
      L = s[0] / max_ * 100, a = signedValue(s[1]) / depthScale, b = signedValue(s[2]) / depthScale;
      // The decoder users compare 8-bit Lab pages with takes a and b half a
      // step nearer neutral; invisible (0.5 of a unit), but at the edge of the
      // gamut it moves a channel by several levels, so do as it does.
      if (page_.bitsPerSample == 8) a -= a > 0 ? 0.5 : a < 0 ? -0.5 : 0, b -= b > 0 ? 0.5 : b < 0 ? -0.5 : 0;
    } else if (page_.photometric == PHOTOMETRIC_ICCLAB) {
      L = s[0] / max_ * 100, a = s[1] / depthScale - 128, b = s[2] / depthScale - 128;
    } else {  // ITU: unsigned over the default ranges of its Decode
      L = s[0] / max_ * 100, a = -85 + s[1] / max_ * 170, b = -75 + s[2] / max_ * 200;
    }
    return lab_.convert(L, a, b);
  }

  // Gives the colour the alpha sample, if there is one: premultiplied, as the
  // picture is held.
  uint32_t composite(uint32_t rgb, const double* s) const {
    if (alpha_ < 0) return rgb;
    const double alpha = alphaUnit(s[alpha_]);
    const uint32_t a = to8(alpha);
    // Premultiplied colour already holds its alpha; only RGB and grey are stored so.
    const bool premultiplied = associated_ && (page_.photometric == PHOTOMETRIC_RGB ||
                                               page_.photometric == PHOTOMETRIC_MINISBLACK ||
                                               page_.photometric == PHOTOMETRIC_MINISWHITE);
    const double keep = premultiplied ? 1 : alpha;
    // A premultiplied channel never exceeds alpha, but files can lie.
    auto c = [&](uint32_t v) { return std::min(uint32_t(std::lround(v * keep)), a); };
    return a << 24 | c((rgb >> 16) & 0xff) << 16 | c((rgb >> 8) & 0xff) << 8 | c(rgb & 0xff);
  }

  void loadPalette() {
    if (isFloat_ || page_.bitsPerSample > 16) throwInvalidPicture();
    uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
    if (!TIFFGetField(page_.tif, TIFFTAG_COLORMAP, &red, &green, &blue) || !red || !green || !blue)
      throwInvalidPicture();
    const size_t n = size_t(1) << page_.bitsPerSample;
    // Some writers store 8-bit values in the 16-bit map; read those as they meant them.
    bool eightBit = true;
    for (size_t i = 0; i < n && eightBit; ++i) eightBit = red[i] < 256 && green[i] < 256 && blue[i] < 256;
    auto c = [eightBit](uint16_t v) { return eightBit ? uint32_t(v) : uint32_t(v) * 255 / 65535; };
    palette_.resize(n);
    for (size_t i = 0; i < n; ++i) palette_[i] = 0xff000000u | c(red[i]) << 16 | c(green[i]) << 8 | c(blue[i]);
  }

  const TiffPage& page_;
  SignedReading reading_;
  bool isFloat_ = false;
  bool signed_ = false;
  bool planar_ = false;
  double max_ = 255;
  uint64_t signBit_ = 0x80;
  int colour_ = 0;
  int alpha_ = -1;
  size_t used_ = 0;  // leading samples of a pixel that are shown
  bool associated_ = false;
  std::vector<double> samples_;
  std::vector<uint32_t> palette_;
  LabToSrgb lab_;
  std::vector<uint8_t> levels_;  // sample value to 8 bits, for plain grey and RGB
  std::unique_ptr<BilevelWidener> bilevel_;
};

size_t rowBytes(uint32_t width, uint32_t samples, uint32_t bits) {
  return size_t((uint64_t(width) * samples * bits + 7) / 8);
}

// Reads the page once to see how its signed colour samples are meant: the
// sum of the steps between neighbours along each row, and the smallest and
// largest value, both ways of reading them.
SignedReading surveySigned(const TiffPage& page, TiffRows& bands, size_t planeCount) {
  const int bits = page.bitsPerSample;
  if (bits < 1 || bits > 32) throwInvalidPicture();
  const int colour = colourSamples(page);
  const size_t spp = page.samplesPerPixel;
  if (colour == 0 || spp < size_t(colour)) throwInvalidPicture();
  const bool planar = planeCount > 1;
  const int64_t half = int64_t(1) << (bits - 1);
  auto twos = [half](double v) { return v >= double(half) ? v - double(2 * half) : v; };
  std::vector<double> samples(size_t(page.width) * spp);
  double stepsTwos = 0, stepsPlain = 0;
  double lowTwos = INFINITY, highTwos = -INFINITY, lowPlain = INFINITY, highPlain = -INFINITY;
  for (uint32_t y = 0; y < page.height; y += bands.bandRows()) {
    bands.read(y);
    const uint32_t n = std::min(bands.bandRows(), page.height - y);
    for (uint32_t r = 0; r < n; ++r) {
      if (!planar) {
        unpackInterleaved(bands.row(0, r), page.width, spp, size_t(colour), bits, false, samples.data());
      } else {
        for (int c = 0; c < colour; ++c) unpack(bands.row(size_t(c), r), 0, 1, page.width, bits, false, &samples[size_t(c)], spp);
      }
      for (uint32_t x = 0; x < page.width; ++x) {
        for (int c = 0; c < colour; ++c) {
          const double v = samples[x * spp + size_t(c)], t = twos(v);
          lowPlain = std::min(lowPlain, v), highPlain = std::max(highPlain, v);
          lowTwos = std::min(lowTwos, t), highTwos = std::max(highTwos, t);
          if (x == 0) continue;
          const double before = samples[(x - 1) * spp + size_t(c)];
          stepsPlain += std::abs(v - before);
          stepsTwos += std::abs(t - twos(before));
        }
      }
    }
  }
  SignedReading reading;
  // As labelled unless reading them unsigned is smoother.
  reading.twosComplement = stepsTwos <= stepsPlain;
  const double rangeLow = reading.twosComplement ? double(-half) : 0;
  const double rangeHigh = rangeLow + double(2 * half - 1);
  const double low = reading.twosComplement ? lowTwos : lowPlain;
  const double high = reading.twosComplement ? highTwos : highPlain;
  if (high > low && high - low < (rangeHigh - rangeLow) / 2) {
    reading.low = low, reading.high = high;
  } else {
    reading.low = rangeLow, reading.high = rangeHigh;
  }
  return reading;
}

void decodeInterleavedOrPlanar(const TiffPage& page, QImage& out, uint64_t maxBuffer) {
  // One row of samples, unpacked, is the converter's; a page of thousands of
  // samples a pixel gets none.
  if (uint64_t(page.width) * page.samplesPerPixel * sizeof(double) > maxBuffer) throwOutOfMemory();
  std::vector<TiffPlane> planes;
  if (page.planar == PLANARCONFIG_SEPARATE && page.samplesPerPixel > 1) {
    // Only the planes that make the colour and its alpha are read.
    bool associated = false;
    const int used = std::max(colourSamples(page), alphaSample(page, &associated) + 1);
    planes.assign(size_t(used), TiffPlane{rowBytes(page.width, 1, page.bitsPerSample), page.bitsPerSample});
  } else {
    planes.push_back(TiffPlane{rowBytes(page.width, page.samplesPerPixel, page.bitsPerSample),
                               uint32_t(page.samplesPerPixel) * page.bitsPerSample});
  }
  TiffRows bands(page, planes, maxBuffer);
  SignedReading reading;
  if (readsSignedColour(page)) reading = surveySigned(page, bands, planes.size());
  Converter converter(page, reading);
  std::vector<const uchar*> rows(planes.size());
  for (uint32_t y = 0; y < page.height; y += bands.bandRows()) {
    bands.read(y);
    const uint32_t n = std::min(bands.bandRows(), page.height - y);
    for (uint32_t r = 0; r < n; ++r) {
      for (size_t p = 0; p < planes.size(); ++p) rows[p] = bands.row(p, r);
      converter.row(rows.data(), rows.size(), reinterpret_cast<uint32_t*>(out.scanLine(int(y + r))));
    }
  }
}

}  // namespace

bool TiffPage::ownDecoding() const {
  if (compression == COMPRESSION_OJPEG) return false;
  if (photometric == PHOTOMETRIC_YCBCR) return planarSubsampledYcbcr(*this);
  return colourSamples(*this) > 0 && !rgbaInterfaceSuffices(*this);
}

TiffPage describeTiffPage(TIFF* tif) {
  TiffPage p;
  p.tif = tif;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &p.width);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &p.height);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &p.bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &p.samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &p.sampleFormat);
  TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &p.planar);
  TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &p.compression);
  TIFFGetFieldDefaulted(tif, TIFFTAG_INKSET, &p.inkSet);
  if (!TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &p.photometric))
    p.photometric = p.samplesPerPixel >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
  if (p.sampleFormat == SAMPLEFORMAT_VOID) p.sampleFormat = SAMPLEFORMAT_UINT;
  if (p.photometric == PHOTOMETRIC_YCBCR)
    TIFFGetFieldDefaulted(tif, TIFFTAG_YCBCRSUBSAMPLING, &p.subsampling[0], &p.subsampling[1]);
  uint16_t count = 0;
  uint16_t* kinds = nullptr;
  if (TIFFGetField(tif, TIFFTAG_EXTRASAMPLES, &count, &kinds) && kinds) p.extraSamples.assign(kinds, kinds + count);
  return p;
}

void decodeSamples(const TiffPage& page, QImage& out, uint64_t maxBuffer) {
  if (planarSubsampledYcbcr(page)) decodePlanarYcbcr(page, out, maxBuffer);
  else decodeInterleavedOrPlanar(page, out, maxBuffer);
}

}  // namespace codec::detail
