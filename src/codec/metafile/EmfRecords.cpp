// The records of enhanced metafiles: each one played on the device context
// that Windows metafiles play on too. Figures, bitmaps and text have files of
// their own (EmfFigures.cpp, EmfBitmaps.cpp, PlayerText.cpp).

#include "codec/metafile/Player.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "codec/metafile/EmfRecords.h"
#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

// A world transform holds only while its numbers are sane: huge or
// non-finite factors would overflow everything after them.
bool saneTransform(const QTransform& t) {
  // Every factor is checked, the translation too: a scale of 2e9 fails just as an offset of 2e9
  // does, while NaN or infinity fails the isfinite test before the size test is reached.
  for (const double v : {t.m11(), t.m12(), t.m21(), t.m22(), t.dx(), t.dy()})
    if (!std::isfinite(v) || std::abs(v) > 1e9) return false;
  return true;
}

// Reinterprets the record's 32 bits as an IEEE single-precision float through memcpy, so no
// aliasing rule is broken; the static_assert keeps the copy exact.
float floatOf(uint32_t bits) {
  float f;
  static_assert(sizeof f == sizeof bits);
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

}  // namespace

// Plays one record on the shared state_: each case reads its parameters in record order from r and
// either sets state or hands the record to a helper. The result tells the caller whether playing
// may continue, being false once exhausted_ is set.
bool Player::playEmf(const EmfRecord& rec) {
  ByteReader r = rec.params();
  switch (rec.type) {
    // --- Mapping
    case emf::kSetMapMode: state_.mapMode = int(r.u32()); break;
    // Window and viewport extents share one body; the ternary below picks which one is written,
    // and both coordinates are clamped before they are stored.
    case emf::kSetWindowExtEx:
    case emf::kSetViewportExtEx: {
      const int x = r.s32(), y = r.s32();
      // A zero extent would divide by zero; the call fails and changes nothing.
      if (x == 0 || y == 0) break;
      (rec.type == emf::kSetWindowExtEx ? state_.windowExt : state_.viewportExt) = QPoint(clampWindow(x), clampWindow(y));
      break;
    }
    case emf::kSetWindowOrgEx:
    case emf::kSetViewportOrgEx: {
      const int x = r.s32(), y = r.s32();
      (rec.type == emf::kSetWindowOrgEx ? state_.windowOrg : state_.viewportOrg) = QPoint(clampWindow(x), clampWindow(y));
      break;
    }
    case emf::kScaleWindowExtEx:
    case emf::kScaleViewportExtEx: {
      // Each extent is scaled by its own ratio, num over denom.
      const int xNum = r.s32(), xDenom = r.s32(), yNum = r.s32(), yDenom = r.s32();
      QPoint& ext = rec.type == emf::kScaleWindowExtEx ? state_.windowExt : state_.viewportExt;
      if (xDenom == 0 || yDenom == 0) break;
      // The product is taken in 64 bits so that a large extent times a large numerator cannot
      // overflow int. For example, an extent of 1000 scaled by 1/3 gives 333, while an extent of 1
      // scaled by 1/2 gives 0, so the extent is left as it was.
      const int64_t x = int64_t(ext.x()) * xNum / xDenom, y = int64_t(ext.y()) * yNum / yDenom;
      if (x != 0 && y != 0) ext = QPoint(clampWindow(x), clampWindow(y));
      break;
    }
    case emf::kSetWorldTransform: playWorldTransform(r, false); break;
    case emf::kModifyWorldTransform: playWorldTransform(r, true); break;

    // --- Drawing state
    case emf::kSetBkMode: state_.bkMode = int(r.u32()); break;
    case emf::kSetBkColor: state_.bkColor = colorRef(r.u32()); break;
    case emf::kSetTextColor: state_.textColor = colorRef(r.u32()); break;
    case emf::kSetTextAlign: state_.textAlign = int(r.u32()); break;
    case emf::kSetPolyFillMode: state_.polyFill = int(r.u32()); break;
    case emf::kSetRop2: state_.rop2 = int(r.u32()); break;
    case emf::kSetStretchBltMode: state_.stretchMode = int(r.u32()); break;
    // Any value but the clockwise one means counterclockwise; shapePath and playEmfArcTo read this
    // flag to turn a positive sweep into a negative one.
    case emf::kSetArcDirection: state_.clockwiseArcs = r.u32() == emf::kAdClockwise; break;
    case emf::kSetMiterLimit: {
      // Written as a float by some and as a whole number by others.
      const uint32_t bits = r.u32();
      // A float of 1 or more has bits far above 0x10000 (10.0f is 0x41200000), and a float whose
      // bits lie below that is tiny and fails the test below, so the two encodings cannot be
      // mistaken for each other.
      const double limit = bits < 0x10000 ? double(bits) : double(floatOf(bits));
      // NaN, infinity and limits under 1 leave the old limit in place; anything above 1000 is held
      // at 1000.
      if (std::isfinite(limit) && limit >= 1) state_.miterLimit = std::min(limit, 1000.0);
      break;
    }
    case emf::kSaveDc:
      // Past kMaxSavedStates, further saves are dropped without any error, so a later restore
      // reaches an older state.
      if (int(saved_.size()) < kMaxSavedStates) saved_.push_back(state_);
      break;
    case emf::kRestoreDc: {
      // Only relative levels exist here: -1 is the last saved.
      const int which = r.s32();
      // Zero and positive levels are ignored; a negative level is held at -kMaxSavedStates before
      // playRestoreDc pops.
      if (which < 0) playRestoreDc(std::max(which, -kMaxSavedStates));
      break;
    }

    // --- Objects
    case emf::kCreatePen: playEmfPen(rec, false); break;
    case emf::kExtCreatePen: playEmfPen(rec, true); break;
    // The record gives index, style, colour and hatch in that order; the object goes into the
    // table and is not selected until a SelectObject record names it.
    case emf::kCreateBrushIndirect: {
      const uint32_t index = r.u32();
      BrushSpec brush;
      brush.style = int(r.u32());
      brush.color = colorRef(r.u32());
      brush.hatch = int(r.u32());
      // A pattern named without its bitmap: the colour is all there is.
      if (brush.style == kBsPattern || brush.style == kBsDibPattern || brush.style == kBsDibPatternPt)
        brush.style = kBsSolid;
      setObject(index, brush);
      break;
    }
    case emf::kCreateDibPatternBrushPt: playEmfPatternBrush(rec, false); break;
    case emf::kCreateMonoBrush: playEmfPatternBrush(rec, true); break;
    case emf::kExtCreateFontIndirectW: playEmfFont(rec); break;
    case emf::kCreatePalette: playEmfPalette(rec, false); break;
    case emf::kSetPaletteEntries: playEmfPalette(rec, true); break;
    case emf::kSelectObject: selectEmfObject(r.u32()); break;
    case emf::kDeleteObject: deleteEmfObject(r.u32()); break;
    case emf::kSelectPalette: {
      const uint32_t index = r.u32();
      // This stock index empties the palette. For any other index, objectAt is given the index
      // held within int range, and an object that is not a palette leaves state_.palette as it
      // was.
      if (index == (emf::kStockObject | 15)) {
        state_.palette.clear();
      } else if (const auto* palette = std::get_if<PaletteSpec>(&objectAt(int(std::min<uint32_t>(index, INT32_MAX))))) {
        state_.palette = palette->colors;
      }
      break;
    }

    // --- Clipping
    case emf::kIntersectClipRect:
    case emf::kExcludeClipRect: {
      const int left = r.s32(), top = r.s32(), right = r.s32(), bottom = r.s32();
      // The box is given in logical units; deviceBox maps it to picture pixels before it is
      // combined with the clip.
      const QRect box = deviceBox(left, top, right, bottom);
      if (rec.type == emf::kIntersectClipRect)
        intersectClip(box);
      else
        excludeClip(box);
      break;
    }
    case emf::kExtSelectClipRgn: playClipRegion(rec); break;
    case emf::kSelectClipPath: {
      const int mode = int(r.u32());
      // The path is used up whether or not it made a clip, and the bracket is closed, so a later
      // FillPath or StrokePath finds nothing left to draw.
      if (!path_.isEmpty()) selectClip(pathRegion(), mode);
      path_ = QPainterPath();
      pathOpen_ = figureOpen_ = false;
      break;
    }
    case emf::kOffsetClipRgn: {
      const int x = r.s32(), y = r.s32();
      if (!state_.clip) break;
      const Mapping m = mapping();
      // The offset is a displacement, so only the linear part of the mapping applies and no origin
      // is added. With sx = sy = 2 and no shear, an offset of (3, 4) moves the clip by (6, 8)
      // pixels.
      state_.clip->translate(toInt(x * m.sx + y * m.shx), toInt(x * m.shy + y * m.sy));
      applyClip();
      break;
    }
    case emf::kSetMetaRgn:
      // The clip so far becomes the limit of every later one.
      if (state_.clip) state_.metaClip = state_.metaClip ? *state_.metaClip & *state_.clip : *state_.clip;
      state_.clip = state_.metaClip;
      applyClip();
      break;

    // --- Figures and paths
    case emf::kMoveToEx: {
      const int x = r.s32(), y = r.s32();
      state_.current = QPoint(clampWindow(x), clampWindow(y));
      // Inside a path bracket a move starts a new subpath at once and marks a figure open, so that
      // later lines continue from here.
      if (pathOpen_) {
        path_.moveTo(toDeviceF(state_.current.x(), state_.current.y()));
        figureOpen_ = true;
      }
      break;
    }
    case emf::kLineTo: {
      const int x = r.s32(), y = r.s32();
      // lineTo either adds the segment to the open path or draws it directly, and in both cases it
      // moves the current position.
      lineTo(QPoint(clampWindow(x), clampWindow(y)));
      break;
    }
    case emf::kPolygon: playEmfPoly(rec, Poly::Polygon, false); break;
    case emf::kPolygon16: playEmfPoly(rec, Poly::Polygon, true); break;
    case emf::kPolyline: playEmfPoly(rec, Poly::Line, false); break;
    case emf::kPolyline16: playEmfPoly(rec, Poly::Line, true); break;
    case emf::kPolyBezier: playEmfPoly(rec, Poly::Bezier, false); break;
    case emf::kPolyBezier16: playEmfPoly(rec, Poly::Bezier, true); break;
    case emf::kPolylineTo: playEmfPoly(rec, Poly::LineTo, false); break;
    case emf::kPolylineTo16: playEmfPoly(rec, Poly::LineTo, true); break;
    case emf::kPolyBezierTo: playEmfPoly(rec, Poly::BezierTo, false); break;
    case emf::kPolyBezierTo16: playEmfPoly(rec, Poly::BezierTo, true); break;
    case emf::kPolyPolygon: playEmfPolyPoly(rec, true, false); break;
    case emf::kPolyPolygon16: playEmfPolyPoly(rec, true, true); break;
    case emf::kPolyPolyline: playEmfPolyPoly(rec, false, false); break;
    case emf::kPolyPolyline16: playEmfPolyPoly(rec, false, true); break;
    case emf::kPolyDraw: playEmfPolyDraw(rec, false); break;
    case emf::kPolyDraw16: playEmfPolyDraw(rec, true); break;
    case emf::kRectangle:
    case emf::kEllipse: {
      const int left = r.s32(), top = r.s32(), right = r.s32(), bottom = r.s32();
      drawShape(rec.type == emf::kRectangle ? Shape::Rectangle : Shape::Ellipse, left, top, right, bottom);
      break;
    }
    case emf::kRoundRect: {
      const int left = r.s32(), top = r.s32(), right = r.s32(), bottom = r.s32();
      const int w = r.s32(), h = r.s32();
      drawShape(Shape::RoundRect, left, top, right, bottom, {}, {}, QSize(w, h));
      break;
    }
    case emf::kArc:
    case emf::kChord:
    case emf::kPie: {
      const int left = r.s32(), top = r.s32(), right = r.s32(), bottom = r.s32();
      const int xStart = r.s32(), yStart = r.s32(), xEnd = r.s32(), yEnd = r.s32();
      const Shape shape = rec.type == emf::kArc ? Shape::Arc : rec.type == emf::kPie ? Shape::Pie : Shape::Chord;
      drawShape(shape, left, top, right, bottom, QPoint(xStart, yStart), QPoint(xEnd, yEnd));
      break;
    }
    case emf::kArcTo: playEmfArcTo(rec, false); break;
    case emf::kAngleArc: playEmfArcTo(rec, true); break;
    case emf::kSetPixelV: {
      const int x = r.s32(), y = r.s32();
      setPixel(QPoint(clampWindow(x), clampWindow(y)), colorRef(r.u32()));
      break;
    }
    // Any path left from an earlier bracket is thrown away; no figure is open until a move or a
    // drawing record starts one.
    case emf::kBeginPath:
      pathOpen_ = true;
      figureOpen_ = false;
      path_ = QPainterPath();
      break;
    // Ending the bracket keeps path_ for the fill, stroke, clip or widen records that follow,
    // while drawing records go back to painting directly.
    case emf::kEndPath: pathOpen_ = figureOpen_ = false; break;
    case emf::kAbortPath:
      pathOpen_ = figureOpen_ = false;
      path_ = QPainterPath();
      break;
    case emf::kCloseFigure:
      // A close with no open figure does nothing, so two closes in a row add only one closing
      // segment.
      if (pathOpen_ && figureOpen_) {
        path_.closeSubpath();
        figureOpen_ = false;
      }
      break;
    case emf::kFillPath:
    case emf::kStrokePath:
    case emf::kStrokeAndFillPath: {
      // The path is taken and cleared before drawing. FillPath only fills, StrokePath only
      // strokes, and StrokeAndFillPath does both, filling first inside drawDevicePath.
      const QPainterPath path = std::exchange(path_, QPainterPath());
      pathOpen_ = figureOpen_ = false;
      drawDevicePath(path, rec.type != emf::kFillPath, rec.type != emf::kStrokePath);
      break;
    }
    case emf::kFlattenPath: break;  // curves are flattened when drawn anyway
    case emf::kWidenPath: {
      // The path becomes the outline its stroke with the current pen would fill.
      if (path_.isEmpty() || !hasPen()) break;
      // The stroke is at least one pixel wide, even for a cosmetic pen of width 0; pathOpen_ is
      // left untouched, so the widened outline can still be filled, stroked or made a clip.
      QPainterPathStroker stroker(makeEmfPen());
      stroker.setWidth(std::max(1, penPixels()));
      path_ = stroker.createStroke(path_);
      break;
    }
    case emf::kFillRgn:
    case emf::kFrameRgn:
    case emf::kInvertRgn:
    case emf::kPaintRgn: playEmfRegionPaint(rec); break;

    // --- Bitmaps and fills
    case emf::kBitBlt:
    case emf::kStretchBlt:
    case emf::kMaskBlt: playEmfBlt(rec); break;
    case emf::kStretchDiBits: playEmfStretchDiBits(rec); break;
    case emf::kSetDiBitsToDevice: playEmfSetDiBitsToDevice(rec); break;
    case emf::kAlphaBlend: playEmfBlend(rec, true); break;
    case emf::kTransparentBlt: playEmfBlend(rec, false); break;
    case emf::kGradientFill: playGradientFill(rec); break;

    // --- Text
    case emf::kExtTextOutW: playEmfText(rec, true); break;
    case emf::kExtTextOutA: playEmfText(rec, false); break;
    case emf::kPolyTextOutW: playEmfPolyText(rec, true); break;
    case emf::kPolyTextOutA: playEmfPolyText(rec, false); break;

    default:
      // Comments (among them the records of the extended format, which dual
      // files repeat as the records here), colour management, palettes'
      // animation, flood fills and device escapes are skipped.
      break;
  }
  // This is read after the record has played, so a record that exhausted the budget still counts
  // as played.
  return !exhausted_;
}

void Player::playWorldTransform(ByteReader& r, bool modify) {
  float f[6];
  for (float& v : f) v = floatOf(r.u32());
  // The floats are read in QTransform's order m11, m12, m21, m22, dx, dy.
  const QTransform x(f[0], f[1], f[2], f[3], f[4], f[5]);
  QTransform world = state_.world;
  // SetWorldTransform has no mode field, so it acts as a set of the whole transform.
  const uint32_t mode = modify ? r.u32() : uint32_t(emf::kMwtSet);
  switch (mode) {
    case emf::kMwtIdentity: world = QTransform(); break;
    // QTransform maps row vectors, so in x * world the record's transform applies to a point
    // before the current world transform does.
    case emf::kMwtLeftMultiply: world = x * world; break;
    case emf::kMwtRightMultiply: world = world * x; break;
    case emf::kMwtSet: world = x; break;
    // An unknown mode leaves the world transform unchanged.
    default: return;
  }
  // A transform that flattens everything to a line, or overflows, fails.
  if (!saneTransform(world) || std::abs(world.determinant()) < 1e-12) return;
  state_.world = world;
}

// ---------------------------------------------------------------------------
// Objects

void Player::setObject(uint32_t index, DcObject object) {
  // Slot 0 is the metafile itself.
  if (index == 0 || index >= uint32_t(kMaxObjects)) return;
  if (index >= objects_.size()) objects_.resize(size_t(index) + 1);
  objects_[index] = std::move(object);
}

void Player::selectEmfObject(uint32_t index) {
  // Stock objects are picked by the flag bit; the low bits choose the object.
  if (index & emf::kStockObject) {
    switch (index & ~emf::kStockObject) {
      case emf::kWhiteBrush: state_.brush = BrushSpec{kBsSolid, 0, qRgb(255, 255, 255), {}}; break;
      case emf::kLtGrayBrush: state_.brush = BrushSpec{kBsSolid, 0, qRgb(192, 192, 192), {}}; break;
      case emf::kGrayBrush: state_.brush = BrushSpec{kBsSolid, 0, qRgb(128, 128, 128), {}}; break;
      case emf::kDkGrayBrush: state_.brush = BrushSpec{kBsSolid, 0, qRgb(64, 64, 64), {}}; break;
      case emf::kBlackBrush: state_.brush = BrushSpec{kBsSolid, 0, qRgb(0, 0, 0), {}}; break;
      case emf::kNullBrush: state_.brush = BrushSpec{kBsNull, 0, qRgb(0, 0, 0), {}}; break;
      case emf::kDcBrush: state_.brush = BrushSpec{}; break;
      case emf::kWhitePen: state_.pen = PenSpec{kPsSolid, 0, qRgb(255, 255, 255), {}}; break;
      case emf::kBlackPen:
      case emf::kDcPen: state_.pen = PenSpec{}; break;
      case emf::kNullPen: state_.pen = PenSpec{kPsNull, 0, qRgb(0, 0, 0), {}}; break;
      default:
        // The stock fonts: the default face and size.
        if ((index & ~emf::kStockObject) >= 10 && (index & ~emf::kStockObject) <= 17) state_.font = FontSpec{};
        break;
    }
    return;
  }
  // An index past the table is ignored, and a deleted slot or a palette there leaves the selected
  // pen, brush and font as they were.
  if (index >= objects_.size()) return;
  const DcObject& object = objects_[index];
  if (const auto* pen = std::get_if<PenSpec>(&object))
    state_.pen = *pen;
  else if (const auto* brush = std::get_if<BrushSpec>(&object))
    state_.brush = *brush;
  else if (const auto* font = std::get_if<FontSpec>(&object))
    state_.font = *font;
}

void Player::deleteEmfObject(uint32_t index) {
  // Only the table slot is cleared; a pen, brush or font already selected stays in state_ as its
  // own copy.
  if (index < objects_.size()) objects_[index] = std::monostate{};
}

void Player::playEmfPen(const EmfRecord& rec, bool extended) {
  ByteReader r = rec.params();
  const uint32_t index = r.u32();
  PenSpec pen;
  if (!extended) {
    // The geometric bit is cleared, and the width, with its top bit dropped, is held at
    // kMaxPenPixels * 64.
    pen.style = int(r.u32() & ~emf::kPsGeometric);
    pen.width = int(std::min<uint32_t>(r.u32() & 0x7FFFFFFF, uint32_t(kMaxPenPixels) * 64));
    r.u32();  // the height of the width point is not used
    pen.color = colorRef(r.u32());
    setObject(index, pen);
    return;
  }
  // The 16 bytes skipped here are the pattern bitmap's offsets and sizes.
  r.skip(16);  // a pattern bitmap: the pen is drawn in its colour
  const uint32_t style = r.u32();
  const uint32_t width = r.u32();
  const uint32_t brushStyle = r.u32();
  pen.color = colorRef(r.u32());
  r.u32();  // hatch
  const uint32_t entries = r.u32();
  pen.style = int(style);
  // A cosmetic pen is a pixel wide whatever it says.
  pen.width = style & emf::kPsGeometric ? int(std::min<uint32_t>(width, uint32_t(kMaxPenPixels) * 64)) : 0;
  // With a null brush the style's low four bits are replaced, so the pen is null while its cap and
  // join bits stay.
  if (brushStyle == kBsNull) pen.style = (pen.style & ~0xF) | kPsNull;
  // User dashes are read only for 1 to 16 entries that are all present in the record; each length
  // is held at 2^20.
  if ((style & emf::kPsStyleMask) == emf::kPsUserStyle && entries > 0 && entries <= 16 && r.has(size_t(entries) * 4)) {
    for (uint32_t i = 0; i < entries; ++i) pen.dashes.push_back(double(std::min<uint32_t>(r.u32(), 1u << 20)));
  }
  setObject(index, pen);
}

void Player::playEmfPalette(const EmfRecord& rec, bool entries) {
  ByteReader r = rec.params();
  const uint32_t index = r.u32();
  uint32_t start = 0, count = 0;
  if (entries) {
    start = r.u32();
    count = r.u32();
  } else {
    r.u16();  // version
    count = r.u16();
  }
  // The record must hold count entries of 4 bytes; the count is held at 65536 first so the byte
  // count cannot overflow.
  r.need(size_t(std::min<uint32_t>(count, 1 << 16)) * 4);
  if (count > 4096 || start > 4096) return;
  PaletteSpec palette;
  if (entries) {
    // SetPaletteEntries edits only a palette that already exists, growing it with black as needed.
    // Starting at entry 250 with 10 entries on a 256-colour palette gives 260 colours.
    const auto* existing = index < objects_.size() ? std::get_if<PaletteSpec>(&objects_[index]) : nullptr;
    if (!existing) return;
    palette = *existing;
    if (palette.colors.size() < qsizetype(start + count)) palette.colors.resize(qsizetype(start + count), qRgb(0, 0, 0));
  }
  for (uint32_t i = 0; i < count; ++i) {
    const uchar* e = r.take(4);
    // Each entry is read as red, green, blue bytes; the fourth byte is ignored.
    const QRgb c = qRgb(e[0], e[1], e[2]);
    if (entries)
      palette.colors[qsizetype(start + i)] = c;
    else
      palette.colors.push_back(c);
  }
  setObject(index, std::move(palette));
}

// ---------------------------------------------------------------------------
// Clipping

// A region's rectangles, in reference device pixels or, for the records that
// fill one, logical units: its header, then the rectangles.
QRegion Player::deviceRegion(ByteReader& r, bool logical) {
  r.u32();  // header size
  r.u32();  // type
  const uint32_t count = r.u32();
  r.u32();  // size of the rectangles
  r.skip(16);  // bounds
  // Each rectangle takes 16 bytes, so a count the record cannot hold fails before any loop runs.
  if (count > r.remaining() / 16) throwInvalid();
  const DeviceFrame& d = *frame_.device;
  // For rectangles in device pixels, kx and ky take reference pixels to picture pixels.
  const double kx = d.scaleX * frame_.zoomX, ky = d.scaleY * frame_.zoomY;
  QRect bounds;
  QRegion region;
  bool simple = true;
  for (uint32_t i = 0; i < count; ++i) {
    const int left = r.s32(), top = r.s32(), right = r.s32(), bottom = r.s32();
    QRect box;
    if (logical) {
      box = deviceBox(left, top, right, bottom);
    } else {
      auto x = [&](int v) { return toInt((v - d.origin.x()) * kx); };
      auto y = [&](int v) { return toInt((v - d.origin.y()) * ky); };
      // Region rectangles exclude their right and bottom edges, while QRect includes them, hence
      // the minus one: left 0 and right 10 at a scale of 1 give x from 0 to 9, a width of 10.
      box = QRect(QPoint(x(left), y(top)), QPoint(x(right), y(bottom)) - QPoint(1, 1)).normalized();
    }
    // Empty rectangles are skipped, but they still count toward the limit below because i counts
    // every record.
    if (box.isEmpty()) continue;
    bounds |= box;
    // Past a point the region is its bounds: exact enough, and every paint
    // through it stays quick.
    if (simple && i < uint32_t(kMaxClipRects))
      region += box;
    else
      simple = false;
  }
  return simple ? region : QRegion(bounds);
}

void Player::playClipRegion(const EmfRecord& rec) {
  ByteReader r = rec.params();
  const uint32_t bytes = r.u32();
  const int mode = int(r.u32());
  // With no region bytes, only a copy matters, and it resets the clip to the meta clip, or to
  // none.
  if (bytes == 0) {
    // No region: only a copy means anything, and it takes the clip away.
    if (mode == emf::kRgnCopy) {
      state_.clip = state_.metaClip;
      applyClip();
    }
    return;
  }
  ByteReader data = r.rest();
  // The region must fit in the bytes the record gives it before deviceRegion reads it.
  data.need(bytes);
  selectClip(deviceRegion(data, false), mode);
}

// Combines the clip with a region in picture pixels, as the modes of the
// region records say; the meta region, if any, limits the result.
void Player::selectClip(const QRegion& area, int mode) {
  // While measuring, the canvas is not the limit, so the full coordinate square stands for
  // everything.
  const QRegion whole = measuring_ ? QRegion(QRect(-int(kCoordLimit), -int(kCoordLimit), 2 * int(kCoordLimit), 2 * int(kCoordLimit)))
                                   : QRegion(canvas_);
  // With no clip, everything is inside, so OR, XOR and DIFF work against the whole area.
  const QRegion current = state_.clip ? *state_.clip : whole;
  QRegion next;
  switch (mode) {
    case emf::kRgnAnd: next = current & area; break;
    case emf::kRgnOr: next = current | area; break;
    case emf::kRgnXor: next = current ^ area; break;
    case emf::kRgnDiff: next = current - area; break;
    case emf::kRgnCopy: next = area; break;
    // An unknown mode leaves the clip as it was.
    default: return;
  }
  if (state_.metaClip) next &= *state_.metaClip;
  // Many scattered pieces would make every later paint slow; past a point
  // the clip is its bounds.
  if (next.rectCount() > kMaxClipRects * 8) next = QRegion(next.boundingRect());
  state_.clip = next;
  applyClip();
}

}  // namespace codec::wmf
