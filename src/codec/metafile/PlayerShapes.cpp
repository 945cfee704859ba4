// Lines, polygons and curves: the pen and brush they are drawn with, and the
// work each costs before it is painted.

#include "codec/metafile/Player.h"

#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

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

}  // namespace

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
  if (work_ >= budget_) {
    exhausted_ = true;
    return false;
  }
  if (work > budget_ - work_) return false;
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
  const Mapping m = mapping();
  // Enhanced metafiles may stretch a pen unevenly; its width is taken at
  // the mean of the two scales.
  const double w = std::abs(state_.pen.width * (frame_.device ? std::sqrt(std::abs(m.det())) : m.sx));
  return int(std::clamp(std::lround(std::min(w, double(kMaxPenPixels))), 1L, long(kMaxPenPixels)));
}

// How far a stroke reaches beyond the geometry it follows.
int Player::penMargin() const {
  return (state_.pen.style & 0x0F) == kPsNull ? 0 : penPixels() / 2;
}

bool Player::hasPen() const { return (state_.pen.style & 0x0F) != kPsNull; }

void Player::notePen() {
  if (evidence_ && hasPen() && state_.pen.width > 0)
    UnitEvidence::add(evidence_->penWidths, state_.pen.width * std::abs(mapping().sx));
}

QPen Player::makePen() const {
  if (frame_.device) return makeEmfPen();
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
  notePen();
  const int g = penMargin();
  if (!reach(line.boundingRect().adjusted(-g, -g, g, g), strokeWork(line, false)) || !preparePen(true, false))
    return;
  painter_->drawLine(line[0], line[1]);
}

void Player::drawPolyline(const QPolygon& points) {
  if (points.size() < 2 || !hasPen()) return;
  notePen();
  const int g = penMargin();
  if (!reach(points.boundingRect().adjusted(-g, -g, g, g), measuring_ ? 0 : strokeWork(points, false)) ||
      !preparePen(true, false))
    return;
  painter_->drawPolyline(points);
}

void Player::drawPolygon(const QPolygon& points) {
  if (points.size() < 2) return;
  notePen();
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
  notePen();
  if (!measuring_) work += fillWork(drawn);
  const int g = penMargin();
  if (!reach(bounds.adjusted(-g, -g, g, g), work) || !preparePen(true, true)) return;
  painter_->drawPath(path);
}

void Player::drawShape(Shape shape, int left, int top, int right, int bottom, QPoint radialStart,
                       QPoint radialEnd, QSize corner) {
  if (pathOpen_ || !mapping().axisAligned()) {
    // Added to the path bracket of an enhanced metafile, or drawn as the
    // outline a turning mapping makes of it.
    const QPainterPath outline = shapePath(shape, left, top, right, bottom, radialStart, radialEnd, corner);
    if (!pathOpen_) {
      drawDevicePath(outline, true, shape != Shape::Arc);
      return;
    }
    path_.addPath(outline);
    figureOpen_ = false;
    return;
  }
  const QRect box = deviceBox(left, top, right, bottom);
  if (box.width() < 1 || box.height() < 1) return;
  notePen();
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
  if (m.det() < 0) std::swap(start, end);
  if (state_.clockwiseArcs) std::swap(start, end);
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

}  // namespace codec::wmf
