// The device context: the passes over the records, the object table and the
// mapping from logical units to picture pixels.

#include "codec/metafile/Player.h"

#include <QGuiApplication>
#include <algorithm>
#include <cmath>
#include <utility>

#include "codec/metafile/ByteReader.h"
#include "codec/metafile/EmfRecords.h"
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

QImage Player::paintOnWhite(QSize target) {
  QImage picture(target, QImage::Format_RGB32);
  if (picture.isNull()) throwOutOfMemory();
  picture.fill(Qt::white);
  paint(picture);
  if (usedRasterOperations()) {
    for (int y = 0; y < picture.height(); ++y) {
      QRgb* line = reinterpret_cast<QRgb*>(picture.scanLine(y));
      for (int x = 0; x < picture.width(); ++x) line[x] |= 0xFF000000u;
    }
  }
  return picture;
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
  recordIndex_ = 0;
  pathOpen_ = figureOpen_ = false;
  path_ = QPainterPath();
  maskedOr_.reset();
  applyClip();
  if (frame_.device) {
    walkEmfRecords(records_, size_, [this](const EmfRecord& rec) {
      ++recordIndex_;
      return playEmf(rec);
    });
  } else {
    walkRecords(records_, size_, [this](uint16_t function, ByteReader& r) {
      ++recordIndex_;
      return play(function, r);
    });
  }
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
// Clipping

void Player::intersectClip(const QRegion& area) {
  if (state_.clip)
    state_.clip = *state_.clip & area;
  else
    state_.clip = measuring_ ? area : area & QRegion(canvas_);
  applyClip();
}

void Player::excludeClip(const QRect& box) {
  // While measuring there is no whole picture to cut a hole in; the box
  // measured is then a little generous, which is harmless.
  if (measuring_ && !state_.clip) return;
  const QRegion base = state_.clip ? *state_.clip : QRegion(canvas_);
  const QRegion cut = base - QRegion(box);
  // Many scattered holes would make every later paint slow; past a point
  // the hole is left out.
  if (cut.rectCount() <= kMaxClipRects) {
    state_.clip = cut;
    applyClip();
  }
}

// ---------------------------------------------------------------------------
// Mapping

Player::Mapping Player::mapping() const {
  if (frame_.device) return deviceMapping();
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

// An enhanced metafile's units: the world transform, then the window and
// viewport onto its reference device, then that device onto the picture.
Player::Mapping Player::deviceMapping() const {
  const DeviceFrame& d = *frame_.device;
  double sx = 1, sy = 1, mmPerUnit = 0;
  switch (state_.mapMode) {
    case kMmLoMetric: mmPerUnit = 0.1; break;
    case kMmHiMetric: mmPerUnit = 0.01; break;
    case kMmLoEnglish: mmPerUnit = 0.254; break;
    case kMmHiEnglish: mmPerUnit = 0.0254; break;
    case kMmTwips: mmPerUnit = 25.4 / 1440; break;
    case emf::kMmIsotropic:
    case emf::kMmAnisotropic:
      sx = double(state_.viewportExt.x()) / state_.windowExt.x();
      sy = double(state_.viewportExt.y()) / state_.windowExt.y();
      if (state_.mapMode == emf::kMmIsotropic) {
        // Units as large across as down: the smaller scale holds for both.
        const double s = std::min(std::abs(sx), std::abs(sy));
        sx = std::copysign(s, sx);
        sy = std::copysign(s, sy);
      }
      break;
    default: break;
  }
  if (mmPerUnit > 0) {
    sx = mmPerUnit * d.pixelsPerMmX;
    sy = -mmPerUnit * d.pixelsPerMmY;
  }
  const QTransform page(sx, 0, 0, sy, -state_.windowOrg.x() * sx + state_.viewportOrg.x(),
                        -state_.windowOrg.y() * sy + state_.viewportOrg.y());
  const double kx = d.scaleX * frame_.zoomX, ky = d.scaleY * frame_.zoomY;
  const QTransform onPicture(kx, 0, 0, ky, -d.origin.x() * kx, -d.origin.y() * ky);
  const QTransform t = state_.world * page * onPicture;
  Mapping m;
  m.sx = t.m11();
  m.shy = t.m12();
  m.shx = t.m21();
  m.sy = t.m22();
  m.tx = t.dx();
  m.ty = t.dy();
  return m;
}

QPointF Player::toDeviceF(double x, double y) const {
  const Mapping m = mapping();
  return {std::clamp(x * m.sx + y * m.shx + m.tx, -kCoordLimit, kCoordLimit),
          std::clamp(x * m.shy + y * m.sy + m.ty, -kCoordLimit, kCoordLimit)};
}

QPoint Player::toDevice(int x, int y) const {
  const Mapping m = mapping();
  return {toInt(x * m.sx + y * m.shx + m.tx), toInt(x * m.shy + y * m.sy + m.ty)};
}

// The device pixels a figure bounded by (left, top, right, bottom) covers:
// like the recording system, right and bottom are just outside. A turned
// mapping gives the box around the turned figure.
QRect Player::deviceBox(int left, int top, int right, int bottom) const {
  const QPoint a = toDevice(left, top), b = toDevice(right, bottom);
  int x0 = std::min(a.x(), b.x()), x1 = std::max(a.x(), b.x());
  int y0 = std::min(a.y(), b.y()), y1 = std::max(a.y(), b.y());
  if (!mapping().axisAligned()) {
    for (const QPoint c : {toDevice(left, bottom), toDevice(right, top)}) {
      x0 = std::min(x0, c.x()), x1 = std::max(x1, c.x());
      y0 = std::min(y0, c.y()), y1 = std::max(y1, c.y());
    }
  }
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
