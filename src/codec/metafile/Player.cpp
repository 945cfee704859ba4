// The device context: playing records in order, the object table, saved
// states and the mapping from logical units to picture pixels.

#include "codec/metafile/Player.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <utility>

#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

Player::Player(const uchar* records, size_t size, int objectCount, const Frame& frame)
    : records_(records), size_(size), headerObjects_(objectCount), frame_(frame) {
  fontsAvailable_ = qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr;
  // Filling costs grow with the area: a picture played larger may take
  // longer, within reason.
  const double area = std::clamp(frame_.zoomX * frame_.zoomY, 1.0, 64.0);
  budget_ = uint64_t(double(kWorkBudget) * area);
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

std::optional<QRect> Player::survey(UnitEvidence& evidence) {
  evidence_ = &evidence;
  const auto drawn = measure();
  evidence_ = nullptr;
  return drawn;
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
    // Extra space between characters is not drawn: the players these
    // pictures are made for and checked in leave it out, and text set with
    // it (turned text above all) runs far past the frame it was laid out in.
    case kSetTextCharExtra: break;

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
  if (state_.windowExtSet && frame_.windowFromBounds) {
    // The window fills the picture, whatever the map mode says.
    m.sx = double(frame_.size.width()) / state_.windowExt.x();
    m.sy = double(frame_.size.height()) / state_.windowExt.y();
    m.tx = -state_.windowOrg.x() * m.sx;
    m.ty = -state_.windowOrg.y() * m.sy;
  } else if (state_.windowExtSet && !frame_.viewport.isEmpty()) {
    // The first window spans a viewport of our choosing; later windows are
    // scaled against it, as a change of window extent does.
    m.sx = frame_.viewport.width() / state_.windowExt.x();
    m.sy = frame_.viewport.height() / state_.windowExt.y();
    m.tx = -state_.windowOrg.x() * m.sx + state_.viewportOrg.x();
    m.ty = -state_.windowOrg.y() * m.sy + state_.viewportOrg.y();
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
  m.sx *= frame_.zoomX;
  m.tx *= frame_.zoomX;
  m.sy *= frame_.zoomY;
  m.ty *= frame_.zoomY;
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

}  // namespace codec::wmf
