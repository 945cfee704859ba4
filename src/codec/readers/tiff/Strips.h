#pragma once
// The two kinds of TIFF page opened most often, read on both cores straight
// into the picture: plain 8-bit grey and RGB photos in strips, and bilevel
// pages such as faxes and scans.

#include "codec/readers/tiff/Samples.h"

#include <functional>
#include <memory>

namespace codec::detail {

// One 1-bit row into 32-bit pixels, a table lookup per byte.
class BilevelWidener {
 public:
  explicit BilevelWidener(bool whiteIsZero);
  void row(const uchar* in, uint32_t width, uint32_t* out) const;

 private:
  alignas(16) uint32_t table_[256][8] = {};
};

// Another libtiff handle on the same bytes and with the same ceilings, for a
// second thread (a handle may only be used by one thread at a time); throws
// if it cannot be had.
using OpenAnotherHandle = std::function<std::shared_ptr<TIFF>()>;

// Contiguous 8-bit grey or RGB, alpha only where the file marks it, in
// strips: what libtiff's RGBA interface would give, without its second pass.
bool isPlainStripPage(const TiffPage& page);
// Fills `out` like decodeSamples; false, having done nothing, if a strip is
// too large for `maxBuffer` and the page must go the slow way.
bool decodePlainStrips(const TiffPage& page, QImage& out, uint64_t maxBuffer, const OpenAnotherHandle& another);

// Single-sample 1-bit pages in strips of any height.
bool isBilevelStripPage(const TiffPage& page);
// Fills `out` like decodeSamples, one thread decompressing while the other
// widens the rows done; false, having done nothing, if the packed page would
// not fit in `maxBuffer`.
bool decodeBilevelStrips(const TiffPage& page, QImage& out, uint64_t maxBuffer);

}  // namespace codec::detail
