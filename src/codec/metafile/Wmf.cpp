#include "codec/metafile/Wmf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <optional>
#include <vector>

#include "codec/metafile/ByteReader.h"
#include "codec/metafile/Emf.h"
#include "codec/metafile/Player.h"
#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

constexpr uint32_t kPlaceableKey = 0x9AC6CDD7;
constexpr size_t kPlaceableSize = 22;
constexpr size_t kHeaderSize = 18;

// Plain metafiles give their units no size. Writers of such files work in
// pixels or in twips, nearly always; twips are shown at 72 pixels an inch.
constexpr double kTwipsPerPixel = 20;

uint16_t u16At(const uchar* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t u32At(const uchar* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

bool plainHeader(const uchar* p, bool checkVersion) {
  const uint16_t type = u16At(p), words = u16At(p + 2), version = u16At(p + 4);
  if ((type != 1 && type != 2) || words != 9) return false;
  return !checkVersion || version == 0x0100 || version == 0x0300;
}

// The first usable window extent in the records, if any.
std::optional<QPoint> firstWindowExtent(const uchar* records, size_t size) {
  std::optional<QPoint> extent;
  walkRecords(records, size, [&](uint16_t function, ByteReader& r) {
    if (function != kSetWindowExt || !r.has(4)) return true;
    const int y = r.s16(), x = r.s16();
    if (x == 0 || y == 0) return true;
    extent = QPoint(std::abs(x), std::abs(y));
    return false;
  });
  return extent;
}

double median(std::vector<double> values) {
  const auto middle = values.begin() + std::ptrdiff_t(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// Which of the two the drawing looks like, at one unit a pixel: text about
// a dozen pixels high, pens a pixel or two wide, bitmaps drawn at their own
// size and a window a few hundred units across all say pixels; text a few
// hundred units high, pens of dozens and bitmaps stretched twentyfold say
// twips. Each measure votes by how far it lies, on a logarithmic scale,
// from the point halfway between what it would be in pixels and in twips;
// what the drawing itself shows outweighs the window.
double plainUnitsPerPixel(const UnitEvidence& evidence, QPoint windowExtent) {
  const double between = std::log(std::sqrt(kTwipsPerPixel));
  double vote = 0;
  auto weigh = [&](const std::vector<double>& values, double typicalInPixels, double weight) {
    if (values.empty()) return;
    const double lean = std::log(median(values) / typicalInPixels) - between;
    vote += weight * std::clamp(lean, -3.0, 3.0);
  };
  weigh(evidence.textHeights, 13, 3);
  weigh(evidence.bitmapScales, 1, 3);
  weigh(evidence.penWidths, 1.5, 2);
  const int across = std::max(std::abs(windowExtent.x()), std::abs(windowExtent.y()));
  if (across > 0) weigh({double(across)}, 224, 1);
  return vote > 0 ? kTwipsPerPixel : 1;
}

// A plain metafile is framed by what it draws, in units sized by what it
// draws. Without a window, units are pixels, or physical units in the
// metric and English map modes.
Frame plainFrame(const uchar* records, size_t size, int objectCount) {
  Frame frame;
  QRect window;  // in pixels, where a window in pixel units lies
  if (const auto extent = firstWindowExtent(records, size)) {
    frame.viewport = QSizeF(extent->x(), extent->y());
    UnitEvidence evidence;
    Player(records, size, objectCount, frame).survey(evidence);
    const double unitsPerPixel = plainUnitsPerPixel(evidence, *extent);
    frame.viewport /= unitsPerPixel;
    frame.unitsPerInch = unitsPerPixel == kTwipsPerPixel ? 1440 : 96;
    if (unitsPerPixel == 1) window = QRect(QPoint(0, 0), QSize(extent->x(), extent->y()));
  }
  for (int attempt = 0;; ++attempt) {
    const auto drawn = Player(records, size, objectCount, frame).measure();
    if (!drawn) return frame;
    // A window in pixels is the frame its writer drew in (a chart and its
    // labels), and what strays past it is left out, as other players leave
    // it; unless most of the drawing lies outside, when the window is not
    // what it was drawn in. Twips writers' windows are looser than what
    // they draw, which frames such pictures.
    const QRect inside = window & *drawn;
    if (!window.isEmpty() && window.width() <= kMaxSide && window.height() <= kMaxSide &&
        int64_t(window.width()) * window.height() <= kMaxArea &&
        2 * int64_t(inside.width()) * inside.height() >= int64_t(drawn->width()) * drawn->height()) {
      frame.size = window.size();
      return frame;
    }
    // A window in units finer still is scaled down to fit the limits, in
    // proportion, rather than refused.
    const double w = drawn->width(), h = drawn->height();
    const double fit = std::min({1.0, kMaxSide / w, kMaxSide / h, std::sqrt(double(kMaxArea) / (w * h))});
    if (fit < 1.0 && !frame.viewport.isEmpty() && attempt < 4) {
      frame.viewport *= fit * 0.999;
      continue;
    }
    frame.size = checkedSize(drawn->width(), drawn->height());
    frame.offset = -drawn->topLeft();
    return frame;
  }
}

QImage render(const uchar* data, size_t size, QSize target) {
  if (!data || size < kHeaderSize) throwInvalid();
  Frame frame;
  size_t offset = 0;
  const bool placeable = u32At(data) == kPlaceableKey;
  if (placeable) {
    if (size < kPlaceableSize + kHeaderSize) throwInvalid();
    const int left = int16_t(u16At(data + 6)), top = int16_t(u16At(data + 8));
    const int right = int16_t(u16At(data + 10)), bottom = int16_t(u16At(data + 12));
    const int inch = u16At(data + 14);
    if (inch == 0) throwInvalid();
    const int x0 = std::min(left, right), y0 = std::min(top, bottom);
    const int w = std::abs(right - left), h = std::abs(bottom - top);
    frame.windowFromBounds = true;
    frame.bounds = QRect(x0, y0, w, h);
    frame.unitsPerInch = inch;
    frame.size = fittedSize(std::round(w * 96.0 / inch), std::round(h * 96.0 / inch));
    offset = kPlaceableSize;
  }
  if (!plainHeader(data + offset, !placeable)) throwInvalid();
  const int objectCount = u16At(data + offset + 12);
  const uchar* records = data + offset + kHeaderSize;
  const size_t recordBytes = size - offset - kHeaderSize;

  // The framing of every record is checked before anything big is allocated.
  walkRecords(records, recordBytes, [](uint16_t, ByteReader&) { return true; });
  // A copy of the drawing as an enhanced metafile, carried whole, is what
  // the writer meant: its records can hold what these cannot (bitmaps with
  // alpha, finer coordinates). If it cannot be played, these records are.
  const QByteArray copy = embeddedEmf(records, recordBytes);
  if (!copy.isEmpty()) {
    try {
      const QSize size = target.isValid() ? target : placeable ? frame.size : QSize();
      return renderEmf(reinterpret_cast<const uchar*>(copy.constData()), size_t(copy.size()), size);
    } catch (const forms::RuntimeError&) {
    }
  }
  if (!placeable) frame = plainFrame(records, recordBytes, objectCount);
  if (target.isValid()) {
    frame.zoomX = double(target.width()) / frame.size.width();
    frame.zoomY = double(target.height()) / frame.size.height();
  } else {
    target = frame.size;
  }
  Player player(records, recordBytes, objectCount, frame);
  return player.paintOnWhite(target);
}

}  // namespace

bool looksLikeWmf(const uchar* data, size_t size) {
  if (!data) return false;
  if (size >= 4 && u32At(data) == kPlaceableKey) return true;
  return size >= kHeaderSize && plainHeader(data, true);
}

QImage renderWmf(const uchar* data, size_t size, QSize target) {
  try {
    return render(data, size, target);
  } catch (const std::bad_alloc&) {
    throwOutOfMemory();
  }
}

}  // namespace codec::wmf
