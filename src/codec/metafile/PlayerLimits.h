#pragma once
// What the player's parts share: the limits that keep a hostile picture from
// overflowing or running for hours, and the raster operation tables.

#include <QPainter>
#include <QSize>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>

#include "codec/metafile/ByteReader.h"

namespace codec::wmf::detail {

// Device coordinates are clamped well inside what the rasteriser handles, so
// that an absurd mapping cannot overflow an int or a fixed-point edge.
inline constexpr double kCoordLimit = double(1 << 22);
inline constexpr int kMaxPenPixels = 1 << 14;
inline constexpr int kMaxFontPixels = 4096;
inline constexpr int kMaxSavedStates = 4096;
inline constexpr int kMaxObjects = 65535;
inline constexpr int kMaxClipRects = 512;
// Work a picture may ask for before the player stops and keeps what it has:
// a few records can otherwise ask for hours of filling huge shapes. The unit
// is about a nanosecond here: a filled pixel costs one; a pixel of a thin
// line several dozen, as each is a span of its own; scan conversion grows
// with the square of the edges that cross the same row, since crossing
// edges are re-sorted row after row; a decoded bitmap pixel a dozen or so.
inline constexpr uint64_t kWorkBudget = uint64_t(1) << 31;
inline constexpr uint64_t kRecordCost = 64;
inline constexpr uint64_t kLinePixelCost = 64;
inline constexpr uint64_t kDecodedPixelCost = 16;
// Window origin and extent stay in this range whatever the offsets add up to.
inline constexpr int64_t kWindowLimit = int64_t(1) << 20;
inline constexpr uint32_t kPatCopy = 0x00F00021;
inline constexpr uint32_t kSrcCopy = 0x00CC0020;

// The largest picture a metafile may ask for: each side, and the whole.
inline constexpr int64_t kMaxSide = 16384;
inline constexpr int64_t kMaxArea = int64_t(1) << 25;

inline QSize checkedSize(int64_t width, int64_t height) {
  width = std::max<int64_t>(width, 1);
  height = std::max<int64_t>(height, 1);
  if (width > kMaxSide || height > kMaxSide || width * height > kMaxArea) throwInvalid();
  return QSize(int(width), int(height));
}

// The size for a metafile whose frame is mapped onto the whole picture: a
// drawing in fine units is scaled down to fit the limits, keeping its
// proportions, rather than refused.
inline QSize fittedSize(double width, double height) {
  width = std::max(width, 1.0);
  height = std::max(height, 1.0);
  const double scale = std::min({1.0, kMaxSide / width, kMaxSide / height, std::sqrt(double(kMaxArea) / (width * height))});
  return checkedSize(int64_t(std::floor(width * scale)), int64_t(std::floor(height * scale)));
}

inline int toInt(double v) {
  if (!(v == v)) return 0;
  return int(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

inline int clampWindow(int64_t v) { return int(std::clamp(v, -kWindowLimit, kWindowLimit)); }

// Qt's raster operation for a truth table over (source, destination), bit
// index source * 2 + destination; none leaves the destination alone.
inline std::optional<QPainter::CompositionMode> rasterMode(int table) {
  switch (table & 0xF) {
    case 0x0: return QPainter::RasterOp_ClearDestination;
    case 0x1: return QPainter::RasterOp_NotSourceAndNotDestination;
    case 0x2: return QPainter::RasterOp_NotSourceAndDestination;
    case 0x3: return QPainter::RasterOp_NotSource;
    case 0x4: return QPainter::RasterOp_SourceAndNotDestination;
    case 0x5: return QPainter::RasterOp_NotDestination;
    case 0x6: return QPainter::RasterOp_SourceXorDestination;
    case 0x7: return QPainter::RasterOp_NotSourceOrNotDestination;
    case 0x8: return QPainter::RasterOp_SourceAndDestination;
    case 0x9: return QPainter::RasterOp_NotSourceXorDestination;
    case 0xA: return std::nullopt;
    case 0xB: return QPainter::RasterOp_NotSourceOrDestination;
    case 0xC: return QPainter::CompositionMode_SourceOver;
    case 0xD: return QPainter::RasterOp_SourceOrNotDestination;
    case 0xE: return QPainter::RasterOp_SourceOrDestination;
    default: return QPainter::RasterOp_SetDestination;
  }
}

// A ternary raster operation reduced to what we can draw: which operand plays
// the source (the bitmap, the brush, or nothing) and the two-operand table.
struct BlitOp {
  enum Source { None, Bitmap, Brush } source = Bitmap;
  int table = 0xC;
};

inline BlitOp blitOp(uint32_t rop) {
  const int code = int((rop >> 16) & 0xFF);  // bit index: pattern * 4 + source * 2 + destination
  const bool usesSource = ((code >> 2) ^ code) & 0x33;
  const bool usesPattern = ((code >> 4) ^ code) & 0x0F;
  if (usesSource && usesPattern) return {BlitOp::Bitmap, 0xC};  // mixed operations: plain copy
  if (usesSource) return {BlitOp::Bitmap, code & 0x0F};
  if (usesPattern) return {BlitOp::Brush, (code & 0x3) | ((code >> 2) & 0xC)};
  return {BlitOp::None, (code & 0x3) | ((code & 0x3) << 2)};
}

}  // namespace codec::wmf::detail
