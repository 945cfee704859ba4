// Figures of enhanced metafiles: points in 32 or 16 bits, Bézier curves, the
// path bracket that gathers figures to fill, stroke or clip with, and the
// pens that stroke them.

#include "codec/metafile/Player.h"

#include <QPainterPathStroker>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "codec/metafile/EmfRecords.h"
#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

// Points as a record stores them, mapped to picture pixels.
struct PointReader {
  ByteReader& r;
  bool small;
  QPointF next(const QTransform& t) {
    const double x = small ? r.s16() : r.s32(), y = small ? r.s16() : r.s32();
    const QPointF p = t.map(QPointF(x, y));
    return {std::clamp(p.x(), -kCoordLimit, kCoordLimit), std::clamp(p.y(), -kCoordLimit, kCoordLimit)};
  }
  QPoint logical() {
    const int x = small ? r.s16() : r.s32(), y = small ? r.s16() : r.s32();
    return {clampWindow(x), clampWindow(y)};
  }
  size_t size() const { return small ? 4 : 8; }
};

QPoint rounded(QPointF p) { return {toInt(p.x()), toInt(p.y())}; }

// Every point held within the range the rasteriser handles: an absurd
// transform cannot overflow its fixed-point edges.
QPainterPath clamped(QPainterPath path) {
  const QRectF bounds = path.controlPointRect();
  if (bounds.left() >= -kCoordLimit && bounds.right() <= kCoordLimit && bounds.top() >= -kCoordLimit &&
      bounds.bottom() <= kCoordLimit)
    return path;
  for (int i = 0; i < path.elementCount(); ++i) {
    const QPainterPath::Element e = path.elementAt(i);
    path.setElementPositionAt(i, std::clamp(e.x, -kCoordLimit, kCoordLimit), std::clamp(e.y, -kCoordLimit, kCoordLimit));
  }
  return path;
}

// The polygon cut to a box, one side of the box at a time. Points inside the
// box keep their winding numbers, so either fill rule fills the same there;
// what lay outside becomes runs along the box's edges.
QPolygonF cutToBox(QPolygonF polygon, const QRectF& box) {
  auto cut = [&](auto inside, auto cross) {
    QPolygonF out;
    for (qsizetype i = 0; i < polygon.size(); ++i) {
      const QPointF a = polygon[i], b = polygon[(i + 1) % polygon.size()];
      const bool ina = inside(a), inb = inside(b);
      if (ina) out << a;
      if (ina != inb) out << cross(a, b);
    }
    polygon = out;
  };
  auto atX = [](QPointF a, QPointF b, double x) { return QPointF(x, a.y() + (b.y() - a.y()) * (x - a.x()) / (b.x() - a.x())); };
  auto atY = [](QPointF a, QPointF b, double y) { return QPointF(a.x() + (b.x() - a.x()) * (y - a.y()) / (b.y() - a.y()), y); };
  cut([&](QPointF p) { return p.x() >= box.left(); }, [&](QPointF a, QPointF b) { return atX(a, b, box.left()); });
  cut([&](QPointF p) { return p.x() <= box.right(); }, [&](QPointF a, QPointF b) { return atX(a, b, box.right()); });
  cut([&](QPointF p) { return p.y() >= box.top(); }, [&](QPointF a, QPointF b) { return atY(a, b, box.top()); });
  cut([&](QPointF p) { return p.y() <= box.bottom(); }, [&](QPointF a, QPointF b) { return atY(a, b, box.bottom()); });
  return polygon;
}

}  // namespace

// Starts a figure at the current position unless one is open: lines and
// curves added to a path continue from there.
void Player::beginFigure() {
  if (figureOpen_) return;
  path_.moveTo(toDeviceF(state_.current.x(), state_.current.y()));
  figureOpen_ = true;
}

void Player::lineTo(QPoint to) {
  if (pathOpen_) {
    beginFigure();
    path_.lineTo(toDeviceF(to.x(), to.y()));
  } else {
    drawLine(state_.current, to);
  }
  state_.current = to;
}

void Player::playEmfPoly(const EmfRecord& rec, Poly kind, bool small) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  const uint32_t count = r.u32();
  PointReader points{r, small};
  if (count > r.remaining() / points.size()) throwInvalid();
  if (count == 0) return;
  const QTransform t = mapping().transform();
  const bool to = kind == Poly::LineTo || kind == Poly::BezierTo;
  const bool bezier = kind == Poly::Bezier || kind == Poly::BezierTo;

  // Read once as logical points: the last one becomes the current position.
  std::vector<QPoint> logical(count);
  for (QPoint& p : logical) p = points.logical();
  auto device = [&](QPoint p) {
    const QPointF d = t.map(QPointF(p));
    return QPointF(std::clamp(d.x(), -kCoordLimit, kCoordLimit), std::clamp(d.y(), -kCoordLimit, kCoordLimit));
  };

  if (pathOpen_ || bezier) {
    QPainterPath local;
    QPainterPath& path = pathOpen_ ? path_ : local;
    size_t i = 0;
    if (to) {
      if (pathOpen_)
        beginFigure();
      else
        path.moveTo(toDeviceF(state_.current.x(), state_.current.y()));
    } else {
      path.moveTo(device(logical[0]));
      i = 1;
      if (pathOpen_) figureOpen_ = true;
    }
    if (bezier) {
      for (; i + 2 < logical.size(); i += 3) path.cubicTo(device(logical[i]), device(logical[i + 1]), device(logical[i + 2]));
    } else {
      for (; i < logical.size(); ++i) path.lineTo(device(logical[i]));
    }
    if (kind == Poly::Polygon) {
      path.closeSubpath();
      if (pathOpen_) figureOpen_ = false;
    }
    if (!pathOpen_) drawDevicePath(local, true, false);
  } else {
    QPolygon polygon;
    polygon.reserve(qsizetype(count) + 1);
    if (to) polygon << rounded(toDeviceF(state_.current.x(), state_.current.y()));
    for (const QPoint& p : logical) polygon << rounded(device(p));
    if (kind == Poly::Polygon)
      drawPolygon(polygon);
    else
      drawPolyline(polygon);
  }
  if (to) state_.current = logical.back();
}

void Player::playEmfPolyPoly(const EmfRecord& rec, bool polygons, bool small) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  const uint32_t figures = r.u32();
  const uint32_t total = r.u32();
  if (figures > r.remaining() / 4) throwInvalid();
  std::vector<uint32_t> counts(figures);
  uint64_t sum = 0;
  for (uint32_t& c : counts) sum += (c = r.u32());
  PointReader points{r, small};
  if (sum != total || total > r.remaining() / points.size()) throwInvalid();
  const QTransform t = mapping().transform();
  if (pathOpen_) {
    for (uint32_t c : counts) {
      for (uint32_t i = 0; i < c; ++i) {
        const QPointF p = points.next(t);
        if (i == 0)
          path_.moveTo(p);
        else
          path_.lineTo(p);
      }
      if (polygons && c > 0) path_.closeSubpath();
    }
    figureOpen_ = !polygons && !counts.empty();
    return;
  }
  std::vector<QPolygon> shapes;
  shapes.reserve(counts.size());
  for (uint32_t c : counts) {
    QPolygon shape(static_cast<qsizetype>(c));
    for (QPoint& p : shape) p = rounded(points.next(t));
    shapes.push_back(std::move(shape));
  }
  if (polygons) {
    drawPolyPolygon(shapes);
  } else {
    for (const QPolygon& shape : shapes) drawPolyline(shape);
  }
}

void Player::playEmfPolyDraw(const EmfRecord& rec, bool small) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  const uint32_t count = r.u32();
  PointReader points{r, small};
  if (count > r.remaining() / (points.size() + 1)) throwInvalid();
  std::vector<QPoint> logical(count);
  for (QPoint& p : logical) p = points.logical();
  const uchar* types = r.take(count);
  const QTransform t = mapping().transform();
  QPainterPath local;
  QPainterPath& path = pathOpen_ ? path_ : local;
  bool open = pathOpen_ && figureOpen_;
  if (!open) {
    path.moveTo(toDeviceF(state_.current.x(), state_.current.y()));
    open = true;
  }
  for (uint32_t i = 0; i < count; ++i) {
    const QPointF p = t.map(QPointF(logical[i]));
    switch (types[i] & ~emf::kPtCloseFigure) {
      case emf::kPtMoveTo: path.moveTo(p); break;
      case emf::kPtLineTo: path.lineTo(p); break;
      case emf::kPtBezierTo:
        if (i + 2 < count) {
          path.cubicTo(p, t.map(QPointF(logical[i + 1])), t.map(QPointF(logical[i + 2])));
          i += 2;
        }
        break;
      default: break;
    }
    if (types[i] & emf::kPtCloseFigure) path.closeSubpath();
    state_.current = logical[i];
  }
  if (pathOpen_)
    figureOpen_ = true;
  else
    drawDevicePath(local, true, false);
}

// ArcTo and AngleArc: a line from the current position to where the arc
// starts, then the arc; the current position ends where the arc does.
void Player::playEmfArcTo(const EmfRecord& rec, bool angle) {
  ByteReader r = rec.params();
  QPointF centre;
  double rx, ry, start, sweep;
  if (angle) {
    const int x = r.s32(), y = r.s32();
    const double radius = r.u32();
    const uint32_t a = r.u32(), b = r.u32();
    float s, w;
    std::memcpy(&s, &a, 4);
    std::memcpy(&w, &b, 4);
    if (!std::isfinite(s) || !std::isfinite(w) || radius > kCoordLimit) return;
    centre = QPointF(x, y);
    rx = ry = radius;
    start = s;
    sweep = std::clamp(double(w), -3600.0, 3600.0);
  } else {
    const int left = r.s32(), top = r.s32(), right = r.s32(), bottom = r.s32();
    const int xs = r.s32(), ys = r.s32(), xe = r.s32(), ye = r.s32();
    centre = QPointF((double(left) + right) / 2, (double(top) + bottom) / 2);
    rx = std::abs(double(right) - left) / 2;
    ry = std::abs(double(bottom) - top) / 2;
    auto angleOf = [&](double px, double py) {
      const double d = std::atan2(-(py - centre.y()) * rx, (px - centre.x()) * ry) * 180 / std::numbers::pi;
      return std::isfinite(d) ? d : 0.0;
    };
    start = angleOf(xs, ys);
    sweep = angleOf(xe, ye) - start;
    while (sweep <= 0) sweep += 360;
    if (state_.clockwiseArcs) sweep -= 360;
  }
  // Logical units, y down: counterclockwise on the page is a positive sweep.
  QPainterPath arc;
  const QRectF box(centre.x() - rx, centre.y() - ry, 2 * rx, 2 * ry);
  arc.arcMoveTo(box, start);
  arc.arcTo(box, start, sweep);
  const QTransform t = mapping().transform();
  const QPainterPath mapped = t.map(arc);
  const QPointF startDevice = mapped.elementCount() ? QPointF(mapped.elementAt(0)) : QPointF();
  const QPointF endLogical = arc.currentPosition();
  if (pathOpen_) {
    beginFigure();
    path_.lineTo(startDevice);
    path_.connectPath(mapped);
  } else {
    QPainterPath line;
    line.moveTo(toDeviceF(state_.current.x(), state_.current.y()));
    line.lineTo(startDevice);
    line.connectPath(mapped);
    drawDevicePath(line, true, false);
  }
  state_.current = QPoint(clampWindow(toInt(endLogical.x())), clampWindow(toInt(endLogical.y())));
}

// A shape in logical units, mapped to picture pixels: what rectangles,
// ellipses and arcs add to a path, and how they are drawn under a mapping
// that turns or shears.
QPainterPath Player::shapePath(Shape shape, int left, int top, int right, int bottom, QPoint radialStart,
                               QPoint radialEnd, QSize corner) const {
  const QRectF box = QRectF(QPointF(left, top), QPointF(right, bottom)).normalized();
  QPainterPath p;
  switch (shape) {
    case Shape::Rectangle: p.addRect(box); break;
    case Shape::Ellipse: p.addEllipse(box); break;
    case Shape::RoundRect:
      p.addRoundedRect(box, std::min(std::abs(corner.width()) / 2.0, box.width() / 2),
                       std::min(std::abs(corner.height()) / 2.0, box.height() / 2));
      break;
    default: {
      const QPointF c = box.center();
      const double a = std::max(box.width() / 2, 0.5), b = std::max(box.height() / 2, 0.5);
      auto angleOf = [&](QPoint q) {
        const double d = std::atan2(-(q.y() - c.y()) * a, (q.x() - c.x()) * b) * 180 / std::numbers::pi;
        return std::isfinite(d) ? d : 0.0;
      };
      const double start = angleOf(radialStart);
      double span = angleOf(radialEnd) - start;
      while (span <= 0) span += 360;
      if (state_.clockwiseArcs) span -= 360;
      if (shape == Shape::Pie) p.moveTo(c);
      else p.arcMoveTo(box, start);
      p.arcTo(box, start, span);
      if (shape != Shape::Arc) p.closeSubpath();
      break;
    }
  }
  return clamped(mapping().transform().map(p));
}

void Player::drawDevicePath(const QPainterPath& figure, bool stroke, bool fill) {
  if (figure.isEmpty()) return;
  const QPainterPath path = clamped(figure);
  const int g = stroke ? penMargin() : 0;
  const QRectF bounds = path.controlPointRect();
  const QRect box = QRectF(bounds.topLeft(), bounds.size() + QSizeF(1, 1)).toAlignedRect().adjusted(-g, -g, g, g);
  uint64_t work = 0;
  if (!measuring_) {
    const QList<QPolygonF> parts = path.toSubpathPolygons();
    std::vector<QPolygon> polygons;
    polygons.reserve(size_t(parts.size()));
    for (const QPolygonF& part : parts) polygons.push_back(part.toPolygon());
    std::vector<const QPolygon*> pointers;
    for (const QPolygon& polygon : polygons) {
      pointers.push_back(&polygon);
      if (stroke) work += strokeWork(polygon, false);
    }
    if (fill) work += fillWork(pointers);
  }
  if (!reach(box, work)) return;
  QPainterPath shape(path);
  shape.setFillRule(state_.polyFill == kWinding ? Qt::WindingFill : Qt::OddEvenFill);
  if (fill && preparePen(false, true)) painter_->drawPath(shape);
  if (stroke && preparePen(true, false)) {
    // A line a pixel wide along whole coordinates runs between two rows of
    // pixels; the recording system draws the row below and the column to
    // the right, as Qt does for whole-numbered figures but not for paths.
    const bool thin = painter_->pen().widthF() == 0;
    if (thin) painter_->translate(0.5, 0.5);
    painter_->drawPath(shape);
    if (thin) painter_->translate(-0.5, -0.5);
  }
}

// The path as a clip region; curves are flattened, and the polygon fill mode
// decides what is inside.
QRegion Player::pathRegion() const {
  const Qt::FillRule rule = state_.polyFill == kWinding ? Qt::WindingFill : Qt::OddEvenFill;
  QPainterPath path = clamped(path_);
  path.setFillRule(rule);
  // Only what lies on the picture can clip anything; cut there, the outline
  // stays within what region building handles.
  const QPolygon outline = cutToBox(path.toFillPolygon(), QRectF(canvas_).adjusted(-2, -2, 2, 2)).toPolygon();
  // An outline of very many points makes a region of very many pieces, and
  // every paint through it slow: past a point the clip is its bounds.
  if (outline.size() > kMaxClipRects * 8) return QRegion(outline.boundingRect());
  return QRegion(outline, rule);
}

QPen Player::makeEmfPen() const {
  const PenSpec& chosen = state_.pen;
  const int style = chosen.style & emf::kPsStyleMask;
  if (style == kPsNull) return Qt::NoPen;
  const int pixels = penPixels();
  const bool geometric = chosen.style & emf::kPsGeometric;
  QPen pen{QColor(chosen.color)};
  pen.setCapStyle(Qt::FlatCap);
  // Dash lengths for a pen a pixel wide, in pixels; a geometric pen's in
  // widths of the pen.
  QList<qreal> dashes;
  switch (style) {
    case kPsDash: dashes = geometric ? QList<qreal>{3, 1} : QList<qreal>{18, 6}; break;
    case kPsDot: dashes = geometric ? QList<qreal>{1, 1} : QList<qreal>{3, 3}; break;
    case kPsDashDot: dashes = geometric ? QList<qreal>{3, 1, 1, 1} : QList<qreal>{9, 6, 3, 6}; break;
    case kPsDashDotDot: dashes = geometric ? QList<qreal>{3, 1, 1, 1, 1, 1} : QList<qreal>{9, 3, 3, 3, 3, 3}; break;
    case emf::kPsAlternate: dashes = {1, 1}; break;
    case emf::kPsUserStyle: {
      // Lengths in logical units for a geometric pen, in pixels otherwise.
      const Mapping m = mapping();
      const double unit = geometric ? std::sqrt(std::abs(m.det())) / std::max(pixels, 1) : 1.0;
      for (const double d : chosen.dashes) dashes.push_back(std::max(d * unit, 0.1));
      if (dashes.size() % 2) dashes += dashes;
      break;
    }
    default: break;
  }
  if (pixels <= 1 && !geometric) {
    pen.setWidth(0);
    if (!dashes.isEmpty()) pen.setDashPattern(dashes);
    return pen;
  }
  pen.setWidth(pixels);
  // A wide pen of the older kind is solid whatever its style says.
  if (geometric && !dashes.isEmpty()) pen.setDashPattern(dashes);
  switch (chosen.style & 0x0F00) {
    case 0x0100: pen.setCapStyle(Qt::SquareCap); break;
    case 0x0200: pen.setCapStyle(Qt::FlatCap); break;
    default: pen.setCapStyle(Qt::RoundCap); break;
  }
  switch (chosen.style & 0xF000) {
    case 0x1000: pen.setJoinStyle(Qt::BevelJoin); break;
    case 0x2000:
      pen.setJoinStyle(Qt::MiterJoin);
      pen.setMiterLimit(state_.miterLimit);
      break;
    default: pen.setJoinStyle(Qt::RoundJoin); break;
  }
  return pen;
}

}  // namespace codec::wmf
