#include "codec/metafile/Emf.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <new>

#include "codec/metafile/ByteReader.h"
#include "codec/metafile/EmfRecords.h"
#include "codec/metafile/Player.h"
#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

// The header record up to the reference device's size in millimetres; later
// versions add the size in micrometres.
constexpr size_t kHeaderSize = 88;
constexpr size_t kHeaderWithMicrometres = 108;

// An escape record's comment: a copy of an enhanced metafile, in pieces.
constexpr uint16_t kMfComment = 0x000F;
constexpr uint32_t kCopyIdentifier = 0x43464D57;  // "WMFC"
constexpr size_t kCopyHeader = 34;

uint32_t u32At(const uchar* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
int32_t s32At(const uchar* p) { return int32_t(u32At(p)); }

struct Header {
  QRect bounds;  // reference device pixels, inclusive
  QRect frame;   // hundredths of a millimetre, inclusive
  uint32_t bytes = 0;
  int handles = 0;
  double pixelsPerMmX = 0, pixelsPerMmY = 0;
};

QRect rectAt(const uchar* p) {
  const int left = s32At(p), top = s32At(p + 4), right = s32At(p + 8), bottom = s32At(p + 12);
  return QRect(QPoint(std::min(left, right), std::min(top, bottom)), QPoint(std::max(left, right), std::max(top, bottom)));
}

Header readHeader(const uchar* data, size_t size) {
  if (!looksLikeEmf(data, size)) throwInvalid();
  const size_t length = u32At(data + 4);
  if (length < kHeaderSize || length > size) throwInvalid();
  Header h;
  h.bounds = rectAt(data + 8);
  h.frame = rectAt(data + 24);
  h.bytes = u32At(data + 48);
  h.handles = int(data[56] | (data[57] << 8));
  const int32_t devX = s32At(data + 72), devY = s32At(data + 76);
  double mmX = s32At(data + 80), mmY = s32At(data + 84);
  if (length >= kHeaderWithMicrometres) {
    const int32_t umX = s32At(data + 100), umY = s32At(data + 104);
    if (umX > 0 && umY > 0) mmX = umX / 1000.0, mmY = umY / 1000.0;
  }
  if (devX > 0 && devY > 0 && mmX > 0 && mmY > 0) {
    h.pixelsPerMmX = devX / mmX;
    h.pixelsPerMmY = devY / mmY;
  }
  // A reference device of absurd density is taken as an ordinary screen.
  auto sane = [](double v) { return std::isfinite(v) && v >= 0.01 && v <= 1e5; };
  if (!sane(h.pixelsPerMmX) || !sane(h.pixelsPerMmY)) h.pixelsPerMmX = h.pixelsPerMmY = 96 / 25.4;
  return h;
}

// The picture shows the frame at 96 pixels an inch; a frame of nothing is
// replaced by the bounds of what was drawn.
Frame frameOf(const Header& h) {
  Frame frame;
  DeviceFrame device;
  device.pixelsPerMmX = h.pixelsPerMmX;
  device.pixelsPerMmY = h.pixelsPerMmY;
  double left, top, width, height;  // reference device pixels
  // Measured in doubles: the corners may be any 32-bit numbers, whose
  // differences an int cannot hold.
  const double frameWide = double(h.frame.right()) - h.frame.left();
  const double frameHigh = double(h.frame.bottom()) - h.frame.top();
  if (frameWide > 0 && frameHigh > 0) {
    left = h.frame.left() / 100.0 * h.pixelsPerMmX;
    top = h.frame.top() / 100.0 * h.pixelsPerMmY;
    width = frameWide / 100.0 * h.pixelsPerMmX;
    height = frameHigh / 100.0 * h.pixelsPerMmY;
  } else {
    left = h.bounds.left();
    top = h.bounds.top();
    width = double(h.bounds.right()) - h.bounds.left() + 1;
    height = double(h.bounds.bottom()) - h.bounds.top() + 1;
  }
  const double wide = width / h.pixelsPerMmX * 96 / 25.4, high = height / h.pixelsPerMmY * 96 / 25.4;
  frame.size = fittedSize(std::round(wide), std::round(high));
  device.origin = QPointF(left, top);
  device.scaleX = frame.size.width() / std::max(width, 1e-9);
  device.scaleY = frame.size.height() / std::max(height, 1e-9);
  frame.device = device;
  frame.unitsPerInch = 96;
  return frame;
}

QImage render(const uchar* data, size_t size, QSize target) {
  const Header h = readHeader(data, size);
  // Bytes past what the header counts are not the metafile's.
  if (h.bytes >= kHeaderSize && h.bytes < size) size = h.bytes;
  // The framing of every record is checked before anything big is allocated.
  walkEmfRecords(data, size, [](const EmfRecord&) { return true; });
  Frame frame = frameOf(h);
  if (target.isValid()) {
    frame.zoomX = double(target.width()) / frame.size.width();
    frame.zoomY = double(target.height()) / frame.size.height();
  } else {
    target = frame.size;
  }
  Player player(data, size, h.handles, frame);
  return player.paintOnWhite(target);
}

}  // namespace

bool looksLikeEmf(const uchar* data, size_t size) {
  return data && size >= kHeaderSize && u32At(data) == emf::kHeader && u32At(data + 40) == emf::kSignature;
}

QSize emfSize(const uchar* data, size_t size) { return frameOf(readHeader(data, size)).size; }

QImage renderEmf(const uchar* data, size_t size, QSize target) {
  try {
    return render(data, size, target);
  } catch (const std::bad_alloc&) {
    throwOutOfMemory();
  }
}

// The pieces are numbered by their order; each says how many there are, how
// large the whole is and how much of it is still to come after it. Pieces
// that disagree, are missing or add up to something else leave no copy.
QByteArray embeddedEmf(const uchar* records, size_t size) {
  QByteArray copy;
  uint32_t count = 0, total = 0, seen = 0;
  bool broken = false;
  walkRecords(records, size, [&](uint16_t function, ByteReader& r) {
    if (function != kEscape || !r.has(4)) return true;
    const uint16_t escape = r.u16(), bytes = r.u16();
    if (escape != kMfComment || bytes < kCopyHeader + 4 || !r.has(bytes)) return true;
    const uchar* p = r.take(bytes);
    if (u32At(p) != kCopyIdentifier) return true;
    const uint32_t pieces = u32At(p + 18), length = u32At(p + 22), remaining = u32At(p + 26), whole = u32At(p + 30);
    if (seen == 0) {
      count = pieces;
      total = whole;
      // The copy lies within this file, so it cannot be larger.
      if (total > size) broken = true;
    }
    if (broken || pieces != count || whole != total || length > bytes - kCopyHeader ||
        uint64_t(copy.size()) + length > total || remaining != total - uint32_t(copy.size()) - length) {
      broken = true;
      return false;
    }
    copy.append(reinterpret_cast<const char*>(p + kCopyHeader), qsizetype(length));
    ++seen;
    return true;
  });
  if (broken || seen == 0 || seen != count || uint32_t(copy.size()) != total ||
      !looksLikeEmf(reinterpret_cast<const uchar*>(copy.constData()), size_t(copy.size())))
    return {};
  return copy;
}

}  // namespace codec::wmf
