#include "codec/wmf/Player.h"

#include <QFontDatabase>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QPainterPath>
#include <QTransform>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <tuple>
#include <utility>

#include "codec/wmf/Dib.h"

namespace codec::wmf {

namespace {

// Device coordinates are clamped well inside what the rasteriser handles, so
// that an absurd mapping cannot overflow an int or a fixed-point edge.
constexpr double kCoordLimit = double(1 << 22);
constexpr int kMaxPenPixels = 1 << 14;
constexpr int kMaxFontPixels = 4096;
constexpr int kMaxSavedStates = 4096;
constexpr int kMaxObjects = 65535;
constexpr int kMaxClipRects = 512;
// Work a picture may ask for before the player stops and keeps what it has:
// a few records can otherwise ask for hours of filling huge shapes. The unit
// is about a nanosecond here: a filled pixel costs one; a pixel of a thin
// line several dozen, as each is a span of its own; scan conversion grows
// with the square of the edges that cross the same row, since crossing
// edges are re-sorted row after row; a decoded bitmap pixel a dozen or so.
constexpr uint64_t kWorkBudget = uint64_t(1) << 31;
constexpr uint64_t kRecordCost = 64;
constexpr uint64_t kLinePixelCost = 64;
constexpr uint64_t kDecodedPixelCost = 16;
// Window origin and extent stay in this range whatever the offsets add up to.
constexpr int64_t kWindowLimit = int64_t(1) << 20;
constexpr uint32_t kPatCopy = 0x00F00021;
constexpr uint32_t kSrcCopy = 0x00CC0020;

int toInt(double v) {
  if (!(v == v)) return 0;
  return int(std::lround(std::clamp(v, -kCoordLimit, kCoordLimit)));
}

int clampWindow(int64_t v) { return int(std::clamp(v, -kWindowLimit, kWindowLimit)); }

// Qt's raster operation for a truth table over (source, destination), bit
// index source * 2 + destination; none leaves the destination alone.
std::optional<QPainter::CompositionMode> rasterMode(int table) {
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

BlitOp blitOp(uint32_t rop) {
  const int code = int((rop >> 16) & 0xFF);  // bit index: pattern * 4 + source * 2 + destination
  const bool usesSource = ((code >> 2) ^ code) & 0x33;
  const bool usesPattern = ((code >> 4) ^ code) & 0x0F;
  if (usesSource && usesPattern) return {BlitOp::Bitmap, 0xC};  // mixed operations: plain copy
  if (usesSource) return {BlitOp::Bitmap, code & 0x0F};
  if (usesPattern) return {BlitOp::Brush, (code & 0x3) | ((code >> 2) & 0xC)};
  return {BlitOp::None, (code & 0x3) | ((code & 0x3) << 2)};
}

Qt::BrushStyle hatchStyle(int hatch) {
  switch (hatch) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    default: return Qt::DiagCrossPattern;
  }
}

// Text in a metafile is 8-bit; the western code page is by far the most
// common, and differs from Latin-1 only in 0x80..0x9F.
QString decodeText(const QByteArray& bytes) {
  static constexpr char16_t k1252[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  QString text(bytes.size(), Qt::Uninitialized);
  for (qsizetype i = 0; i < bytes.size(); ++i) {
    const uchar c = uchar(bytes[i]);
    text[i] = c >= 0x80 && c < 0xA0 ? QChar(k1252[c - 0x80]) : QChar(c);
  }
  return text;
}

struct Substitute {
  const char* face;
  const char* family;
};

// Faces metafiles name most, and the installed families that stand in for
// them (metric twins where there is one, so text keeps its layout).
constexpr Substitute kSubstitutes[] = {
    {"Arial", "Liberation Sans"},
    {"Helvetica", "Liberation Sans"},
    {"Arial Narrow", "Liberation Sans Narrow"},
    {"MS Sans Serif", "Liberation Sans"},
    {"Microsoft Sans Serif", "Liberation Sans"},
    {"Small Fonts", "Liberation Sans"},
    {"System", "Liberation Sans"},
    {"Tahoma", "DejaVu Sans"},
    {"Verdana", "DejaVu Sans"},
    {"Times New Roman", "Liberation Serif"},
    {"Times", "Liberation Serif"},
    {"MS Serif", "Liberation Serif"},
    {"Courier New", "Liberation Mono"},
    {"Courier", "Liberation Mono"},
    {"Lucida Console", "Liberation Mono"},
    {"Fixedsys", "Liberation Mono"},
    {"Terminal", "Liberation Mono"},
    {"Symbol", "Standard Symbols PS"},
};

}  // namespace

Player::Player(const uchar* records, size_t size, int objectCount, const Frame& frame)
    : records_(records), size_(size), headerObjects_(objectCount), frame_(frame) {
  fontsAvailable_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
}

std::optional<QRect> Player::measure() {
  measuring_ = true;
  painter_ = nullptr;
  picture_ = nullptr;
  run();
  if (!drewSomething_) return std::nullopt;
  const int64_t w = x1_ - x0_ + 1, h = y1_ - y0_ + 1;
  // The box lies within the clamped coordinate range, so it fits an int.
  return QRect(int(x0_), int(y0_), int(w), int(h));
}

void Player::paint(QImage& picture) {
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing, false);
  painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
  measuring_ = false;
  painter_ = &painter;
  picture_ = &picture;
  canvas_ = picture.rect();
  run();
  painter_ = nullptr;
  picture_ = nullptr;
}

void Player::run() {
  objects_.clear();
  freed_.clear();
  fresh_ = 0;
  saved_.clear();
  state_ = DcState{};
  if (frame_.windowFromBounds) {
    state_.windowOrg = frame_.bounds.topLeft();
    state_.windowExt = QPoint(std::max(1, frame_.bounds.width()), std::max(1, frame_.bounds.height()));
    state_.windowExtSet = true;
  }
  work_ = 0;
  exhausted_ = false;
  drewSomething_ = false;
  applyClip();
  walkRecords(records_, size_, [this](uint16_t function, ByteReader& r) { return play(function, r); });
}

// ---------------------------------------------------------------------------
// Records

bool Player::play(uint16_t function, ByteReader& r) {
  switch (function) {
    case kSetWindowOrg: {
      const int y = r.s16(), x = r.s16();
      state_.windowOrg = QPoint(x, y);
      break;
    }
    case kSetWindowExt: {
      const int y = r.s16(), x = r.s16();
      // A zero extent would divide by zero; the call fails and changes nothing.
      if (x != 0 && y != 0) {
        state_.windowExt = QPoint(x, y);
        state_.windowExtSet = true;
      }
      break;
    }
    case kOffsetWindowOrg: {
      const int y = r.s16(), x = r.s16();
      state_.windowOrg = QPoint(clampWindow(int64_t(state_.windowOrg.x()) + x),
                                clampWindow(int64_t(state_.windowOrg.y()) + y));
      break;
    }
    case kScaleWindowExt: {
      const int yDenom = r.s16(), yNum = r.s16(), xDenom = r.s16(), xNum = r.s16();
      if (!state_.windowExtSet || xDenom == 0 || yDenom == 0) break;
      const int64_t x = int64_t(state_.windowExt.x()) * xNum / xDenom;
      const int64_t y = int64_t(state_.windowExt.y()) * yNum / yDenom;
      if (x != 0 && y != 0) state_.windowExt = QPoint(clampWindow(x), clampWindow(y));
      break;
    }
    case kSetViewportOrg: {
      const int y = r.s16(), x = r.s16();
      state_.viewportOrg = QPoint(x, y);
      break;
    }
    case kOffsetViewportOrg: {
      const int y = r.s16(), x = r.s16();
      state_.viewportOrg = QPoint(clampWindow(int64_t(state_.viewportOrg.x()) + x),
                                  clampWindow(int64_t(state_.viewportOrg.y()) + y));
      break;
    }
    case kSetViewportExt: {
      const int y = r.s16(), x = r.s16();
      if (x != 0 && y != 0) state_.viewportExt = QPoint(x, y);
      break;
    }
    case kScaleViewportExt: break;  // the viewport is ours: the picture
    case kSetMapMode: state_.mapMode = r.u16(); break;
    case kSetBkMode: state_.bkMode = r.u16(); break;
    case kSetBkColor: state_.bkColor = colorRef(r.u32()); break;
    case kSetTextColor: state_.textColor = colorRef(r.u32()); break;
    case kSetTextAlign: state_.textAlign = r.u16(); break;
    case kSetPolyFillMode: state_.polyFill = r.u16(); break;
    case kSetRop2: state_.rop2 = r.u16(); break;
    case kSetStretchBltMode: state_.stretchMode = r.u16(); break;
    case kSetTextCharExtra: state_.charExtra = r.s16(); break;

    case kCreatePenIndirect: {
      PenSpec pen;
      pen.style = r.u16();
      pen.width = std::abs(int(r.s16()));
      r.s16();  // the height of the width point is not used
      pen.color = colorRef(r.u32());
      addObject(pen);
      break;
    }
    case kCreateBrushIndirect: {
      BrushSpec brush;
      brush.style = r.u16();
      brush.color = colorRef(r.u32());
      brush.hatch = r.u16();
      // A pattern named without its bitmap: the colour is all we have.
      if (brush.style == kBsPattern || brush.style == kBsDibPattern || brush.style == kBsDibPatternPt)
        brush.style = kBsSolid;
      addObject(brush);
      break;
    }
    case kCreatePatternBrush: {
      // Device-dependent pattern bitmaps: drawn as the mid grey they average to.
      BrushSpec brush;
      brush.color = qRgb(128, 128, 128);
      addObject(brush);
      break;
    }
    case kDibCreatePatternBrush: playDibCreatePatternBrush(r); break;
    case kCreateFontIndirect: playCreateFont(r); break;
    case kCreatePalette: playCreatePalette(r); break;
    case kCreateRegion: addObject(RegionSpec{}); break;
    case kSelectObject: selectObject(r.u16()); break;
    case kDeleteObject: deleteObject(r.u16()); break;
    case kSelectPalette: {
      const int index = r.u16();
      checkIndex(index);
      if (const auto* palette = std::get_if<PaletteSpec>(&objectAt(index))) state_.palette = palette->colors;
      break;
    }
    case kRealizePalette: break;

    case kSaveDc:
      if (int(saved_.size()) < kMaxSavedStates) saved_.push_back(state_);
      break;
    case kRestoreDc: playRestoreDc(r.s16()); break;

    case kIntersectClipRect: {
      const int bottom = r.s16(), right = r.s16(), top = r.s16(), left = r.s16();
      const QRect box = deviceBox(left, top, right, bottom);
      if (state_.clip)
        state_.clip = *state_.clip & QRegion(box);
      else
        state_.clip = measuring_ ? QRegion(box) : QRegion(box) & QRegion(canvas_);
      applyClip();
      break;
    }
    case kExcludeClipRect: {
      const int bottom = r.s16(), right = r.s16(), top = r.s16(), left = r.s16();
      // While measuring there is no whole picture to cut a hole in; the box
      // measured is then a little generous, which is harmless.
      if (measuring_ && !state_.clip) break;
      const QRegion base = state_.clip ? *state_.clip : QRegion(canvas_);
      const QRegion cut = base - QRegion(deviceBox(left, top, right, bottom));
      // Many scattered holes would make every later paint slow; past a point
      // the hole is left out.
      if (cut.rectCount() <= kMaxClipRects) {
        state_.clip = cut;
        applyClip();
      }
      break;
    }

    case kMoveTo: {
      const int y = r.s16(), x = r.s16();
      state_.current = QPoint(x, y);
      break;
    }
    case kLineTo: {
      const int y = r.s16(), x = r.s16();
      drawLine(state_.current, QPoint(x, y));
      state_.current = QPoint(x, y);
      break;
    }
    case kPolyline: playPolygon(r, false); break;
    case kPolygon: playPolygon(r, true); break;
    case kPolyPolygon: playPolyPolygon(r); break;
    case kRectangle:
    case kEllipse: {
      const int bottom = r.s16(), right = r.s16(), top = r.s16(), left = r.s16();
      drawShape(function == kRectangle ? Shape::Rectangle : Shape::Ellipse, left, top, right, bottom);
      break;
    }
    case kRoundRect: {
      const int height = r.s16(), width = r.s16();
      const int bottom = r.s16(), right = r.s16(), top = r.s16(), left = r.s16();
      drawShape(Shape::RoundRect, left, top, right, bottom, {}, {}, QSize(width, height));
      break;
    }
    case kArc:
    case kPie:
    case kChord: {
      const int yEnd = r.s16(), xEnd = r.s16(), yStart = r.s16(), xStart = r.s16();
      const int bottom = r.s16(), right = r.s16(), top = r.s16(), left = r.s16();
      const Shape shape = function == kArc ? Shape::Arc : function == kPie ? Shape::Pie : Shape::Chord;
      drawShape(shape, left, top, right, bottom, QPoint(xStart, yStart), QPoint(xEnd, yEnd));
      break;
    }
    case kSetPixel: {
      const QRgb color = colorRef(r.u32());
      const int y = r.s16(), x = r.s16();
      setPixel(QPoint(x, y), color);
      break;
    }
    case kTextOut: playTextOut(r); break;
    case kExtTextOut: playExtTextOut(r); break;

    case kPatBlt: {
      const uint32_t rop = r.u32();
      const int h = r.s16(), w = r.s16(), y = r.s16(), x = r.s16();
      // There is no source here; an operation that wants one paints the brush.
      blit(blitOp(rop).source == BlitOp::Bitmap ? kPatCopy : rop, QRect(x, y, w, h), nullptr, {});
      break;
    }
    case kStretchDib: playStretchDib(r); break;
    case kDibStretchBlt: playDibStretchBlt(r); break;
    case kDibBitBlt: playDibBitBlt(r); break;
    case kSetDibToDev: playSetDibToDev(r); break;

    default:
      // Everything else (escapes, palette animation, region painting, flood
      // fills, device-dependent blits) is skipped by its size.
      break;
  }
  return !exhausted_;
}

void Player::playRestoreDc(int which) {
  // Negative: that many levels back from the top. Positive: the level a
  // SaveDC returned (the first save is level 1). Anything else fails quietly.
  const int depth = int(saved_.size());
  const int target = which < 0 ? depth + which : which - 1;
  if (which == 0 || target < 0 || target >= depth) return;
  state_ = saved_[size_t(target)];
  saved_.resize(size_t(target));
  applyClip();
}

void Player::playPolygon(ByteReader& r, bool closed) {
  const int count = r.u16();
  r.need(size_t(count) * 4);
  const Mapping m = mapping();
  QPolygon points(count);
  for (int i = 0; i < count; ++i) {
    const int x = r.s16(), y = r.s16();
    points[i] = QPoint(toInt(x * m.sx + m.tx), toInt(y * m.sy + m.ty));
  }
  if (closed)
    drawPolygon(points);
  else
    drawPolyline(points);
}

void Player::playPolyPolygon(ByteReader& r) {
  const int polygons = r.u16();
  r.need(size_t(polygons) * 2);
  std::vector<int> counts(static_cast<size_t>(polygons));
  size_t total = 0;
  for (int& c : counts) {
    c = r.u16();
    total += size_t(c);
  }
  r.need(total * 4);
  const Mapping m = mapping();
  std::vector<QPolygon> shapes;
  shapes.reserve(counts.size());
  for (int c : counts) {
    QPolygon points(c);
    for (int i = 0; i < c; ++i) {
      const int x = r.s16(), y = r.s16();
      points[i] = QPoint(toInt(x * m.sx + m.tx), toInt(y * m.sy + m.ty));
    }
    shapes.push_back(std::move(points));
  }
  drawPolyPolygon(shapes);
}

void Player::playTextOut(ByteReader& r) {
  const int length = r.u16();
  QByteArray text(reinterpret_cast<const char*>(r.take(size_t(length))), length);
  if (length & 1) r.skip(std::min<size_t>(1, r.remaining()));
  const int y = r.s16(), x = r.s16();
  drawText(QPoint(x, y), text, nullptr, 0, nullptr);
}

void Player::playExtTextOut(ByteReader& r) {
  const int y = r.s16(), x = r.s16();
  const int length = r.u16();
  const int options = r.u16();
  QRect rect;
  const bool hasRect = options & (kEtoOpaque | kEtoClipped);
  if (hasRect) {
    const int left = r.s16(), top = r.s16(), right = r.s16(), bottom = r.s16();
    rect = QRect(QPoint(left, top), QPoint(right, bottom));
  }
  QByteArray text(reinterpret_cast<const char*>(r.take(size_t(length))), length);
  if (length & 1) r.skip(std::min<size_t>(1, r.remaining()));
  // The spacing array is optional; writers that leave it out still produce
  // a usable record.
  std::vector<int> dx;
  if (length > 0 && r.has(size_t(length) * 2)) {
    dx.resize(size_t(length));
    for (int& d : dx) d = r.s16();
  }
  drawText(QPoint(x, y), text, dx.empty() ? nullptr : &dx, options, hasRect ? &rect : nullptr);
}

void Player::playStretchDib(ByteReader& r) {
  const uint32_t rop = r.u32();
  const int usage = r.u16();
  const int hSrc = r.s16(), wSrc = r.s16(), ySrc = r.s16(), xSrc = r.s16();
  const int hDst = r.s16(), wDst = r.s16(), yDst = r.s16(), xDst = r.s16();
  blitDib(rop, QRect(xDst, yDst, wDst, hDst), r, usage, xSrc, ySrc, wSrc, hSrc, true);
}

void Player::playDibStretchBlt(ByteReader& r) {
  // Without a bitmap the record is eleven words and copies within the picture.
  const bool withBitmap = r.remaining() != 22;
  const uint32_t rop = r.u32();
  const int hSrc = r.s16(), wSrc = r.s16(), ySrc = r.s16(), xSrc = r.s16();
  if (!withBitmap) r.s16();
  const int hDst = r.s16(), wDst = r.s16(), yDst = r.s16(), xDst = r.s16();
  if (withBitmap)
    blitDib(rop, QRect(xDst, yDst, wDst, hDst), r, kDibRgbColors, xSrc, ySrc, wSrc, hSrc, false);
  else
    blitFromCanvas(rop, QRect(xDst, yDst, wDst, hDst), QRect(xSrc, ySrc, wSrc, hSrc));
}

void Player::playDibBitBlt(ByteReader& r) {
  const bool withBitmap = r.remaining() != 18;
  const uint32_t rop = r.u32();
  const int ySrc = r.s16(), xSrc = r.s16();
  if (!withBitmap) r.s16();
  const int h = r.s16(), w = r.s16(), yDst = r.s16(), xDst = r.s16();
  if (withBitmap)
    blitDib(rop, QRect(xDst, yDst, w, h), r, kDibRgbColors, xSrc, ySrc, w, h, false);
  else
    blitFromCanvas(rop, QRect(xDst, yDst, w, h), QRect(xSrc, ySrc, w, h));
}

void Player::playSetDibToDev(ByteReader& r) {
  const int usage = r.u16();
  const int scanCount = r.u16(), startScan = r.u16();
  const int yDib = r.s16(), xDib = r.s16();
  const int h = r.s16(), w = r.s16(), yDst = r.s16(), xDst = r.s16();
  if (measuring_) {
    reach(deviceBox(xDst, yDst, xDst + w, yDst + h), 0);
    return;
  }
  // The bits may hold only a band of the bitmap: scanCount scan lines from
  // startScan, counted from the bitmap's first row in the file (the bottom
  // one unless the bitmap is top-down). Only the part of the source
  // rectangle inside that band is drawn.
  const Dib dib(r.current(), r.remaining(), usage, state_.palette, scanCount);
  const QImage band = decodeBitmap(dib);
  if (band.isNull()) return;
  const bool topDown = dib.topDown();
  const int fullHeight = dib.fullHeight();
  const int bandTop = topDown ? startScan : fullHeight - startScan - band.height();
  const QRect source(xDib, topDown ? yDib : fullHeight - yDib - h, w, h);
  const QRect part = source & QRect(0, bandTop, band.width(), band.height());
  if (part.isEmpty()) return;
  const QRect dest(xDst + (part.x() - source.x()), yDst + (part.y() - source.y()), part.width(), part.height());
  blit(kSrcCopy, dest, &band, part.translated(0, -bandTop));
}

void Player::playDibCreatePatternBrush(ByteReader& r) {
  r.u16();  // style: the bits are a DIB either way
  const int usage = r.u16();
  BrushSpec brush;
  brush.style = kBsDibPatternPt;
  brush.color = qRgb(128, 128, 128);
  // The slot is taken whether or not the pattern is decoded, so both passes
  // number objects alike; measuring does not need the bits.
  if (!measuring_) brush.pattern = decodeBitmap(Dib(r.current(), r.remaining(), usage, state_.palette));
  if (brush.pattern.isNull()) brush.style = kBsSolid;
  addObject(brush);
}

void Player::playCreateFont(ByteReader& r) {
  FontSpec font;
  font.height = r.s16();
  font.width = r.s16();
  font.escapement = r.s16();
  r.s16();  // orientation: each glyph's own angle, not drawn
  font.weight = r.s16();
  font.italic = r.u8();
  font.underline = r.u8();
  font.strikeOut = r.u8();
  font.charset = r.u8();
  r.u8();  // output precision
  r.u8();  // clip precision
  font.quality = r.u8();
  font.pitchAndFamily = r.u8();
  // The face name runs to its terminating zero, at most 32 bytes; some
  // writers stop the record short of the full 32.
  const size_t available = std::min<size_t>(32, r.remaining());
  const char* face = reinterpret_cast<const char*>(r.current());
  size_t length = 0;
  while (length < available && face[length] != 0) ++length;
  font.face = decodeText(QByteArray(face, qsizetype(length))).trimmed();
  addObject(font);
}

void Player::playCreatePalette(ByteReader& r) {
  r.u16();  // version
  const int count = r.u16();
  r.need(size_t(count) * 4);
  PaletteSpec palette;
  palette.colors.reserve(count);
  for (int i = 0; i < count; ++i) {
    const uchar* e = r.take(4);
    palette.colors.push_back(qRgb(e[0], e[1], e[2]));
  }
  addObject(std::move(palette));
}

// ---------------------------------------------------------------------------
// Objects

void Player::addObject(DcObject object) {
  // The lowest free slot, as the recording program's table handed it out.
  int index;
  if (!freed_.empty()) {
    index = *freed_.begin();
    freed_.erase(freed_.begin());
  } else {
    if (fresh_ >= kMaxObjects) throwInvalid();
    index = fresh_++;
  }
  if (size_t(index) >= objects_.size()) objects_.resize(size_t(index) + 1);
  objects_[size_t(index)] = std::move(object);
}

const DcObject& Player::objectAt(int index) const {
  return size_t(index) < objects_.size() ? objects_[size_t(index)] : empty_;
}

void Player::checkIndex(int index) const {
  // The table is as large as the header says, or as large as it has grown
  // when a writer undercounted.
  if (index < 0 || index >= std::max(headerObjects_, fresh_)) throwInvalid();
}

void Player::selectObject(int index) {
  checkIndex(index);
  const DcObject& object = objectAt(index);
  if (const auto* pen = std::get_if<PenSpec>(&object))
    state_.pen = *pen;
  else if (const auto* brush = std::get_if<BrushSpec>(&object))
    state_.brush = *brush;
  else if (const auto* font = std::get_if<FontSpec>(&object))
    state_.font = *font;
  // Palettes are selected with their own record; regions are not played.
}

void Player::deleteObject(int index) {
  checkIndex(index);
  if (size_t(index) >= objects_.size() || std::holds_alternative<std::monostate>(objects_[size_t(index)])) return;
  objects_[size_t(index)] = std::monostate{};
  freed_.insert(index);
}

// ---------------------------------------------------------------------------
// Mapping

Player::Mapping Player::mapping() const {
  Mapping m;
  if (state_.windowExtSet) {
    // The window fills the picture, whatever the map mode says.
    m.sx = double(frame_.size.width()) / state_.windowExt.x();
    m.sy = double(frame_.size.height()) / state_.windowExt.y();
    m.tx = -state_.windowOrg.x() * m.sx;
    m.ty = -state_.windowOrg.y() * m.sy;
  } else {
    // No extent: units are pixels, or physical units with y upwards in the
    // metric and English modes.
    double unitsPerInch = 0;
    switch (state_.mapMode) {
      case kMmLoMetric: unitsPerInch = 254; break;
      case kMmHiMetric: unitsPerInch = 2540; break;
      case kMmLoEnglish: unitsPerInch = 100; break;
      case kMmHiEnglish: unitsPerInch = 1000; break;
      case kMmTwips: unitsPerInch = 1440; break;
      default: break;
    }
    const double k = unitsPerInch > 0 ? 96.0 / unitsPerInch : 1.0;
    m.sx = k;
    m.sy = unitsPerInch > 0 ? -k : k;
    m.tx = -state_.windowOrg.x() * m.sx + state_.viewportOrg.x();
    m.ty = -state_.windowOrg.y() * m.sy + state_.viewportOrg.y();
  }
  m.tx += frame_.offset.x();
  m.ty += frame_.offset.y();
  return m;
}

QPointF Player::toDeviceF(double x, double y) const {
  const Mapping m = mapping();
  return {std::clamp(x * m.sx + m.tx, -kCoordLimit, kCoordLimit),
          std::clamp(y * m.sy + m.ty, -kCoordLimit, kCoordLimit)};
}

QPoint Player::toDevice(int x, int y) const {
  const Mapping m = mapping();
  return {toInt(x * m.sx + m.tx), toInt(y * m.sy + m.ty)};
}

// The device pixels a figure bounded by (left, top, right, bottom) covers:
// like the recording system, right and bottom are just outside.
QRect Player::deviceBox(int left, int top, int right, int bottom) const {
  const QPoint a = toDevice(left, top), b = toDevice(right, bottom);
  const int x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
  const int y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
  return QRect(x0, y0, x1 - x0, y1 - y0);
}

QRgb Player::colorRef(uint32_t value) const {
  const int r = int(value & 0xFF), g = int((value >> 8) & 0xFF), b = int((value >> 16) & 0xFF);
  if ((value >> 24) == 0x01) {
    // An index into the selected logical palette.
    const QList<QRgb>& palette = state_.palette.isEmpty() ? defaultPalette() : state_.palette;
    const int index = int(value & 0xFFFF);
    return index < palette.size() ? palette[index] : qRgb(0, 0, 0);
  }
  return qRgb(r, g, b);
}

// ---------------------------------------------------------------------------
// Painting

// Accounts for a figure covering `box` (device pixels) that costs `work` to
// paint: grows the measured box, or charges the work budget. True when the
// caller should paint it.
bool Player::reach(QRect box, uint64_t work) {
  if (box.isEmpty()) return false;
  if (measuring_) {
    if (state_.clip) box &= state_.clip->boundingRect();
    if (box.isEmpty()) return false;
    if (!drewSomething_) {
      x0_ = box.left();
      y0_ = box.top();
      x1_ = box.right();
      y1_ = box.bottom();
      drewSomething_ = true;
    } else {
      x0_ = std::min<int64_t>(x0_, box.left());
      y0_ = std::min<int64_t>(y0_, box.top());
      x1_ = std::max<int64_t>(x1_, box.right());
      y1_ = std::max<int64_t>(y1_, box.bottom());
    }
    return false;
  }
  if (exhausted_ || !box.intersects(canvas_)) return false;
  return charge(work);
}

// Pays for a figure from what is left of the budget. A figure costing more
// than is left is left out, and the rest plays on; once nothing is left,
// playing stops.
bool Player::charge(uint64_t work) {
  work_ += kRecordCost;
  if (work_ >= kWorkBudget) {
    exhausted_ = true;
    return false;
  }
  if (work > kWorkBudget - work_) return false;
  work_ += work;
  return true;
}

uint64_t Player::areaWork(QRect box) const {
  const QRect visible = box & canvas_;
  return uint64_t(visible.width()) * uint64_t(visible.height());
}

// Scan conversion of edges, each given by the rows it spans: the sum over
// rows of the square of the edges active on that row.
uint64_t Player::edgeWork(std::vector<std::pair<int, int>>& events) const {
  if (events.empty()) return 0;
  std::sort(events.begin(), events.end());
  uint64_t work = 0;
  int64_t active = 0;
  int row = events.front().first;
  for (const auto& [at, delta] : events) {
    work += uint64_t(active * active) * uint64_t(at - row);
    active += delta;
    row = at;
  }
  return work;
}

// Adds an edge spanning rows y0..y1 (either order), widened by `margin`.
void Player::addEdge(std::vector<std::pair<int, int>>& events, int y0, int y1, int margin) const {
  const int top = std::max(std::min(y0, y1) - margin, canvas_.top());
  const int bottom = std::min(std::max(y0, y1) + margin, canvas_.bottom());
  if (top > bottom) return;
  events.emplace_back(top, 1);
  events.emplace_back(bottom + 1, -1);
}

// Stroking the outline through `points` with the current pen.
uint64_t Player::strokeWork(const QPolygon& points, bool closed) const {
  if (!hasPen() || points.size() < 2) return 0;
  const int pixels = penPixels();
  const qsizetype n = points.size();
  const qsizetype segments = closed ? n : n - 1;
  if (pixels <= 1) {
    uint64_t work = 0;
    for (qsizetype i = 0; i < segments; ++i) {
      const QRect span = QRect(points[i], points[(i + 1) % n]).normalized() & canvas_;
      if (!span.isEmpty()) work += kLinePixelCost * uint64_t(std::max(span.width(), span.height()));
    }
    return work;
  }
  // A wide stroke is an outline of its own: two edges a segment and a join
  // at each corner, filled.
  std::vector<std::pair<int, int>> events;
  events.reserve(size_t(segments) * 8);
  uint64_t area = 0;
  const uint64_t canvasArea = uint64_t(canvas_.width()) * uint64_t(canvas_.height());
  for (qsizetype i = 0; i < segments; ++i) {
    const QPoint a = points[i], b = points[(i + 1) % n];
    addEdge(events, a.y(), b.y(), pixels / 2 + 1);
    addEdge(events, a.y(), b.y(), pixels / 2 + 1);
    addEdge(events, a.y(), a.y(), pixels / 2 + 1);
    addEdge(events, a.y(), a.y(), pixels / 2 + 1);
    const uint64_t length = uint64_t(std::max(std::abs(int64_t(b.x()) - a.x()), std::abs(int64_t(b.y()) - a.y())));
    area += std::min(canvasArea, (length + 1) * uint64_t(pixels));
  }
  return edgeWork(events) + area;
}

// Filling the polygons (closed) with the current brush.
uint64_t Player::fillWork(const std::vector<const QPolygon*>& polygons) const {
  std::vector<std::pair<int, int>> events;
  QRect bounds;
  for (const QPolygon* p : polygons) {
    const qsizetype n = p->size();
    for (qsizetype i = 0; i < n; ++i) addEdge(events, (*p)[i].y(), (*p)[(i + 1) % n].y(), 0);
    bounds |= p->boundingRect();
  }
  return edgeWork(events) + areaWork(bounds);
}

int Player::penPixels() const {
  const double w = std::abs(state_.pen.width * mapping().sx);
  return int(std::clamp(std::lround(std::min(w, double(kMaxPenPixels))), 1L, long(kMaxPenPixels)));
}

// How far a stroke reaches beyond the geometry it follows.
int Player::penMargin() const {
  return (state_.pen.style & 0x0F) == kPsNull ? 0 : penPixels() / 2;
}

bool Player::hasPen() const { return (state_.pen.style & 0x0F) != kPsNull; }

QPen Player::makePen() const {
  const int style = state_.pen.style & 0x0F;
  if (style == kPsNull) return Qt::NoPen;
  const int pixels = penPixels();
  QPen pen{QColor(state_.pen.color)};
  if (pixels <= 1) {
    // One-pixel lines leave out their last pixel, as the recording system
    // drew them; dashes are in pixels.
    pen.setWidth(0);
    pen.setCapStyle(Qt::FlatCap);
    switch (style) {
      case kPsDash: pen.setDashPattern({18, 6}); break;
      case kPsDot: pen.setDashPattern({3, 3}); break;
      case kPsDashDot: pen.setDashPattern({9, 6, 3, 6}); break;
      case kPsDashDotDot: pen.setDashPattern({9, 3, 3, 3, 3, 3}); break;
      default: break;
    }
    return pen;
  }
  // Wide pens are always solid; their ends and joins are round unless asked.
  pen.setWidth(pixels);
  switch (state_.pen.style & 0x0F00) {
    case 0x0100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x0200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
  }
  switch (state_.pen.style & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000: pen.setJoinStyle(Qt::MiterJoin); break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
  }
  return pen;
}

QBrush Player::makeBrush() const {
  const BrushSpec& b = state_.brush;
  switch (b.style) {
    case kBsNull: return Qt::NoBrush;
    case kBsHatched: return QBrush(QColor(b.color), hatchStyle(b.hatch));
    case kBsPattern:
    case kBsDibPattern:
    case kBsDibPatternPt:
      if (!b.pattern.isNull()) return QBrush(b.pattern);
      return QBrush(QColor(b.color));
    default: return QBrush(QColor(b.color));
  }
}

// Sets the painter up for a figure; false when there is nothing to draw.
bool Player::preparePen(bool stroke, bool fill) {
  const auto mode = state_.rop2 >= 1 && state_.rop2 <= 16 ? rasterMode(state_.rop2 - 1)
                                                          : std::optional(QPainter::CompositionMode_SourceOver);
  if (!mode) return false;
  const QPen pen = stroke ? makePen() : QPen(Qt::NoPen);
  const QBrush brush = fill ? makeBrush() : QBrush(Qt::NoBrush);
  if (pen.style() == Qt::NoPen && brush.style() == Qt::NoBrush) return false;
  setCompositionMode(*mode);
  painter_->setPen(pen);
  painter_->setBrush(brush);
  // Hatches and dashes show the background colour in between when opaque.
  painter_->setBackgroundMode(state_.bkMode == kOpaque ? Qt::OpaqueMode : Qt::TransparentMode);
  painter_->setBackground(QColor(state_.bkColor));
  return true;
}

void Player::setCompositionMode(QPainter::CompositionMode mode) {
  if (mode != QPainter::CompositionMode_SourceOver) rasterOperations_ = true;
  painter_->setCompositionMode(mode);
}

void Player::applyClip() {
  if (!painter_) return;
  if (state_.clip)
    painter_->setClipRegion(*state_.clip);
  else
    painter_->setClipping(false);
}

void Player::drawLine(QPoint from, QPoint to) {
  if (!hasPen()) return;
  const QPolygon line{QList<QPoint>{toDevice(from.x(), from.y()), toDevice(to.x(), to.y())}};
  const int g = penMargin();
  if (!reach(line.boundingRect().adjusted(-g, -g, g, g), strokeWork(line, false)) || !preparePen(true, false))
    return;
  painter_->drawLine(line[0], line[1]);
}

void Player::drawPolyline(const QPolygon& points) {
  if (points.size() < 2 || !hasPen()) return;
  const int g = penMargin();
  if (!reach(points.boundingRect().adjusted(-g, -g, g, g), measuring_ ? 0 : strokeWork(points, false)) ||
      !preparePen(true, false))
    return;
  painter_->drawPolyline(points);
}

void Player::drawPolygon(const QPolygon& points) {
  if (points.size() < 2) return;
  const int g = penMargin();
  const uint64_t work = measuring_ ? 0 : fillWork({&points}) + strokeWork(points, true);
  if (!reach(points.boundingRect().adjusted(-g, -g, g, g), work) || !preparePen(true, true)) return;
  painter_->drawPolygon(points, state_.polyFill == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
}

void Player::drawPolyPolygon(const std::vector<QPolygon>& polygons) {
  QPainterPath path;
  path.setFillRule(state_.polyFill == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
  QRect bounds;
  std::vector<const QPolygon*> drawn;
  uint64_t work = 0;
  for (const QPolygon& p : polygons) {
    if (p.size() < 2) continue;
    path.addPolygon(QPolygonF(p));
    path.closeSubpath();
    bounds |= p.boundingRect();
    drawn.push_back(&p);
    if (!measuring_) work += strokeWork(p, true);
  }
  if (path.isEmpty()) return;
  if (!measuring_) work += fillWork(drawn);
  const int g = penMargin();
  if (!reach(bounds.adjusted(-g, -g, g, g), work) || !preparePen(true, true)) return;
  painter_->drawPath(path);
}

void Player::drawShape(Shape shape, int left, int top, int right, int bottom, QPoint radialStart,
                       QPoint radialEnd, QSize corner) {
  const QRect box = deviceBox(left, top, right, bottom);
  if (box.width() < 1 || box.height() < 1) return;
  const int g = penMargin();
  // Curves are charged as their box: the fill, and the outline as if square.
  const QPolygon outline(QRect(box.topLeft(), box.size() - QSize(1, 1)), true);
  const uint64_t work = measuring_ ? 0 : areaWork(box) + strokeWork(outline, true);
  if (!reach(box.adjusted(-g, -g, g, g), work)) return;
  if (!preparePen(true, shape != Shape::Arc)) return;
  // Qt strokes a rectangle one pixel wider than its size; one less keeps the
  // outline inside the box, and a fill without outline one pixel short of
  // the right and bottom edges, as the recording system has it.
  const QRect r(box.x(), box.y(), box.width() - 1, box.height() - 1);
  switch (shape) {
    case Shape::Rectangle: painter_->drawRect(r); return;
    case Shape::Ellipse: painter_->drawEllipse(r); return;
    case Shape::RoundRect: {
      const Mapping m = mapping();
      const double rx = std::min(std::abs(corner.width() * m.sx) / 2, r.width() / 2.0);
      const double ry = std::min(std::abs(corner.height() * m.sy) / 2, r.height() / 2.0);
      painter_->drawRoundedRect(QRectF(r), rx, ry, Qt::AbsoluteSize);
      return;
    }
    default: break;
  }
  // Arcs run counterclockwise from the radial through the start point to the
  // radial through the end point. Qt measures the parametric angle of the
  // ellipse, so each radial's polar angle is converted; a mapping that
  // mirrors the picture turns the direction around.
  const Mapping m = mapping();
  const QPointF c = QRectF(r).center();
  const double a = std::max(r.width() / 2.0, 0.5), b = std::max(r.height() / 2.0, 0.5);
  auto angleOf = [&](QPoint logical) {
    const QPointF p = toDeviceF(logical.x(), logical.y());
    const double degrees = std::atan2((c.y() - p.y()) * a, (p.x() - c.x()) * b) * 180.0 / std::numbers::pi;
    return std::isfinite(degrees) ? degrees : 0.0;
  };
  double start = angleOf(radialStart), end = angleOf(radialEnd);
  if (m.sx * m.sy < 0) std::swap(start, end);
  double span = end - start;
  while (span <= 0) span += 360;
  while (span > 360) span -= 360;
  const int a16 = int(std::lround(start * 16)), s16 = int(std::lround(span * 16));
  switch (shape) {
    case Shape::Arc: painter_->drawArc(r, a16, s16); break;
    case Shape::Pie: painter_->drawPie(r, a16, s16); break;
    default: painter_->drawChord(r, a16, s16); break;
  }
}

void Player::setPixel(QPoint at, QRgb color) {
  const QPoint p = toDevice(at.x(), at.y());
  if (!reach(QRect(p, QSize(1, 1)), 1)) return;
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->fillRect(QRect(p, QSize(1, 1)), QColor(color));
}

// ---------------------------------------------------------------------------
// Text

QString Player::family(const QString& face, int pitchAndFamily) {
  const QString key = face + QChar(0xFFFF) + QString::number(pitchAndFamily);
  const auto cached = families_.constFind(key);
  if (cached != families_.constEnd()) return *cached;
  QString result;
  for (const Substitute& s : kSubstitutes) {
    if (face.compare(QLatin1String(s.face), Qt::CaseInsensitive) == 0 &&
        QFontDatabase::hasFamily(QString::fromLatin1(s.family))) {
      result = QString::fromLatin1(s.family);
      break;
    }
  }
  if (result.isEmpty() && !face.isEmpty() && QFontDatabase::hasFamily(face)) result = face;
  if (result.isEmpty()) {
    const int familyBits = pitchAndFamily & 0xF0;
    if (familyBits == kFfRoman)
      result = QStringLiteral("Liberation Serif");
    else if (familyBits == kFfModern || (pitchAndFamily & 0x03) == kFixedPitch)
      result = QStringLiteral("Liberation Mono");
    else
      result = QStringLiteral("Liberation Sans");
  }
  families_.insert(key, result);
  return result;
}

QFont Player::makeFont() {
  const Mapping m = mapping();
  if (fontCached_ && cachedSpec_ == state_.font && cachedSx_ == m.sx && cachedSy_ == m.sy) {
    QFont f = cachedFont_;
    f.setLetterSpacing(QFont::AbsoluteSpacing, state_.charExtra * std::abs(m.sx));
    return f;
  }
  const FontSpec& desc = state_.font;
  QFont font(family(desc.face, desc.pitchAndFamily));
  const int familyBits = desc.pitchAndFamily & 0xF0;
  font.setStyleHint(familyBits == kFfRoman    ? QFont::Serif
                    : familyBits == kFfModern ? QFont::TypeWriter
                                              : QFont::SansSerif);
  const double scale = std::abs(m.sy);
  // Zero asks for the default size: twelve points.
  double pixels = desc.height == 0 ? frame_.unitsPerInch / 6.0 * scale : std::abs(desc.height) * scale;
  if (desc.height > 0) {
    // A positive height is the whole cell, internal leading included.
    QFont probe(font);
    probe.setPixelSize(100);
    const QFontMetricsF fm(probe);
    const double cell = fm.ascent() + fm.descent();
    if (cell > 0) pixels = pixels * 100 / cell;
  }
  font.setPixelSize(int(std::clamp(std::lround(std::min(pixels, double(kMaxFontPixels))), 1L, long(kMaxFontPixels))));
  if (desc.weight > 0) font.setWeight(QFont::Weight(std::clamp(desc.weight, 1, 1000)));
  font.setItalic(desc.italic);
  font.setUnderline(desc.underline);
  font.setStrikeOut(desc.strikeOut);
  if (desc.quality == kNonAntialiasedQuality) font.setStyleStrategy(QFont::NoAntialias);
  if (desc.width != 0) {
    // The average character width asked for, as a stretch of the natural one.
    const double wanted = std::abs(desc.width * m.sx);
    const double natural = QFontMetricsF(font).averageCharWidth();
    if (natural > 0) font.setStretch(int(std::clamp(std::lround(100 * wanted / natural), 1L, 4000L)));
  }
  fontCached_ = true;
  cachedSpec_ = desc;
  cachedSx_ = m.sx;
  cachedSy_ = m.sy;
  cachedFont_ = font;
  font.setLetterSpacing(QFont::AbsoluteSpacing, state_.charExtra * std::abs(m.sx));
  return font;
}

void Player::drawText(QPoint at, QByteArray bytes, const std::vector<int>* dx, int options, const QRect* rect) {
  // A terminating zero some writers count in is not text.
  while (!bytes.isEmpty() && bytes.back() == '\0') bytes.chop(1);
  const bool updateCp = state_.textAlign & kTaUpdateCp;
  const QPoint logical = updateCp ? state_.current : at;
  const Mapping m = mapping();
  const QPointF origin = toDeviceF(logical.x(), logical.y());

  if (rect && (options & kEtoOpaque) && !measuring_) {
    const QRect box = deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom());
    if (reach(box, areaWork(box))) {
      painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter_->fillRect(box, QColor(state_.bkColor));
    }
  } else if (rect && (options & kEtoOpaque)) {
    reach(deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom()), 0);
  }
  if (bytes.isEmpty()) return;
  const QString text = decodeText(bytes);

  // Layout in device pixels, relative to the reference point, before rotation.
  QFont font;
  double ascent, descent, width;
  std::vector<double> positions;
  if (fontsAvailable_) {
    font = makeFont();
    const QFontMetricsF fm(font);
    ascent = fm.ascent();
    descent = fm.descent();
    width = fm.horizontalAdvance(text);
  } else {
    // Without a font database only the extent can be guessed.
    const double px = std::max(1.0, std::abs((state_.font.height ? state_.font.height : 12) * m.sy));
    ascent = px * 0.8;
    descent = px * 0.2;
    width = px * 0.5 * text.size();
  }
  if (dx && dx->size() >= size_t(text.size())) {
    positions.reserve(size_t(text.size()));
    double x = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
      positions.push_back(x);
      x += (*dx)[size_t(i)] * std::abs(m.sx);
    }
    width = x;
  }
  double left = 0;
  switch (state_.textAlign & kTaHorizontalMask) {
    case kTaRight: left = -width; break;
    case kTaCenter: left = -width / 2; break;
    default: break;
  }
  double baseline = ascent;
  switch (state_.textAlign & kTaVerticalMask) {
    case kTaBottom: baseline = -descent; break;
    case kTaBaseline: baseline = 0; break;
    default: break;
  }
  if (updateCp && std::abs(m.sx) > 0) {
    const int advance = int(std::lround(std::clamp(width / std::abs(m.sx), -kCoordLimit, kCoordLimit)));
    const int sign = m.sx < 0 ? -1 : 1;
    const int h = state_.textAlign & kTaHorizontalMask;
    const int delta = h == kTaRight ? -advance : h == kTaCenter ? 0 : advance;
    state_.current.setX(clampWindow(int64_t(state_.current.x()) + int64_t(sign) * delta));
  }

  QTransform placement;
  placement.translate(origin.x(), origin.y());
  placement.rotate(-state_.font.escapement / 10.0);
  const QRectF cell(left, baseline - ascent, std::max(width, 0.0), ascent + descent);
  const QRect box = placement.mapRect(cell).toAlignedRect();
  // Large glyphs are filled as outlines, each as costly as its square.
  const uint64_t glyphArea = uint64_t(std::ceil(std::min(ascent + descent, double(kMaxFontPixels))));
  const uint64_t canvasArea = uint64_t(canvas_.width()) * uint64_t(canvas_.height());
  const uint64_t work = areaWork(box) + uint64_t(text.size()) * std::min(canvasArea, glyphArea * glyphArea);
  if (!reach(box.isEmpty() ? QRect(box.topLeft(), QSize(1, 1)) : box, work)) return;
  if (!fontsAvailable_) return;

  painter_->save();
  if (rect && (options & kEtoClipped)) {
    const QRegion limit(deviceBox(rect->left(), rect->top(), rect->right(), rect->bottom()));
    painter_->setClipRegion(state_.clip ? *state_.clip & limit : limit);
  }
  painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
  painter_->setBackgroundMode(Qt::TransparentMode);
  painter_->setTransform(placement);
  if (state_.bkMode == kOpaque) painter_->fillRect(cell, QColor(state_.bkColor));
  painter_->setFont(font);
  painter_->setPen(QColor(state_.textColor));
  if (positions.empty()) {
    painter_->drawText(QPointF(left, baseline), text);
  } else {
    for (qsizetype i = 0; i < text.size(); ++i)
      painter_->drawText(QPointF(left + positions[size_t(i)], baseline), QString(text[i]));
  }
  painter_->restore();
}

// ---------------------------------------------------------------------------
// Bitmaps

// Decoding counts as work too, paid before the pixels are unpacked:
// run-length bits can make a large bitmap of a few bytes.
QImage Player::decodeBitmap(const Dib& dib) {
  if (!dib.drawable() || !charge(kDecodedPixelCost * uint64_t(dib.width()) * uint64_t(dib.rows()))) return {};
  return dib.toImage();
}

void Player::blitDib(uint32_t rop, QRect dest, ByteReader& dib, int colorUsage, int xSrc, int ySrc, int wSrc,
                     int hSrc, bool sourceFromBottom) {
  if (measuring_) {
    blit(rop, dest, nullptr, {});
    return;
  }
  // Checked even when the operation ends up not using it.
  const Dib bitmap(dib.current(), dib.remaining(), colorUsage, state_.palette);
  if (blitOp(rop).source != BlitOp::Bitmap) {
    blit(rop, dest, nullptr, {});
    return;
  }
  const QRect box = deviceBox(dest.x(), dest.y(), dest.x() + dest.width(), dest.y() + dest.height());
  if (!box.intersects(canvas_)) return;
  const QImage image = decodeBitmap(bitmap);
  if (image.isNull()) return;
  // Bottom-up bitmaps count the source rectangle from their bottom edge when
  // the bits are handed over directly.
  const int top = sourceFromBottom && !bitmap.topDown() ? image.height() - ySrc - hSrc : ySrc;
  blit(rop, dest, &image, QRect(xSrc, top, wSrc, hSrc));
}

void Player::blitFromCanvas(uint32_t rop, QRect dest, QRect sourceLogical) {
  const BlitOp op = blitOp(rop);
  if (measuring_ || op.source != BlitOp::Bitmap) {
    blit(rop, dest, nullptr, {});
    return;
  }
  // The source is the picture itself, as painted so far.
  const QRect src = deviceBox(sourceLogical.x(), sourceLogical.y(), sourceLogical.x() + sourceLogical.width(),
                              sourceLogical.y() + sourceLogical.height()) &
                    canvas_;
  if (src.isEmpty() || !charge(areaWork(src))) return;
  const QImage copy = picture_->copy(src);
  blit(rop, dest, &copy, copy.rect());
}

// Transfers `source` (a part of it, top-down pixel coordinates; negative
// sizes mirror) to the logical rectangle `dest` (negative sizes mirror too)
// with a ternary raster operation.
void Player::blit(uint32_t rop, QRect dest, const QImage* source, QRect sourceRect) {
  const QPointF a = toDeviceF(dest.x(), dest.y());
  const QPointF b = toDeviceF(double(dest.x()) + dest.width(), double(dest.y()) + dest.height());
  bool mirrorX = b.x() < a.x(), mirrorY = b.y() < a.y();
  const QRect box = deviceBox(dest.x(), dest.y(), dest.x() + dest.width(), dest.y() + dest.height());
  if (!reach(box, areaWork(box))) return;
  const BlitOp op = blitOp(rop);
  const auto mode = rasterMode(op.table);
  if (!mode) return;
  painter_->setPen(Qt::NoPen);
  painter_->setBackgroundMode(Qt::TransparentMode);
  setCompositionMode(*mode);
  if (op.source != BlitOp::Bitmap) {
    // Without a source operand, the brush (or, when only the destination
    // counts, any colour at all) is what gets combined.
    painter_->fillRect(box, op.source == BlitOp::Brush ? makeBrush() : QBrush(Qt::black));
    return;
  }
  if (!source) return;
  QRect s = sourceRect;
  if (s.width() < 0) {
    s = QRect(s.x() + s.width(), s.y(), -s.width(), s.height());
    mirrorX = !mirrorX;
  }
  if (s.height() < 0) {
    s = QRect(s.x(), s.y() + s.height(), s.width(), -s.height());
    mirrorY = !mirrorY;
  }
  if (s.isEmpty()) return;
  // Only the part of the source inside the bitmap is drawn, onto the
  // matching part of the destination.
  const QRect inside = s & source->rect();
  if (inside.isEmpty()) return;
  double fx0 = double(inside.left() - s.left()) / s.width();
  double fx1 = double(inside.left() + inside.width() - s.left()) / s.width();
  double fy0 = double(inside.top() - s.top()) / s.height();
  double fy1 = double(inside.top() + inside.height() - s.top()) / s.height();
  if (mirrorX) std::tie(fx0, fx1) = std::pair(1 - fx1, 1 - fx0);
  if (mirrorY) std::tie(fy0, fy1) = std::pair(1 - fy1, 1 - fy0);
  const QRectF target(box.x() + fx0 * box.width(), box.y() + fy0 * box.height(), (fx1 - fx0) * box.width(),
                      (fy1 - fy0) * box.height());
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, state_.stretchMode == kHalftone);
  if (mirrorX || mirrorY)
    painter_->drawImage(target, source->copy(inside).mirrored(mirrorX, mirrorY));
  else
    painter_->drawImage(target, *source, QRectF(inside));
  painter_->setRenderHint(QPainter::SmoothPixmapTransform, false);
}

}  // namespace codec::wmf
