// Bitmaps of enhanced metafiles, whose header and bits lie apart in their
// records, blends with alpha, gradient fills, pattern brushes and painted
// regions.

#include "codec/metafile/Player.h"

#include <QLinearGradient>
#include <algorithm>
#include <cmath>

#include "codec/metafile/EmfRecords.h"
#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

namespace {

struct Blt {
  int xDest, yDest, cxDest, cyDest;
  uint32_t rop;
  int xSrc, ySrc, cxSrc, cySrc;
  uint32_t usage, offBmi, cbBmi, offBits, cbBits;
};

// The fields of BitBlt, StretchBlt, MaskBlt, AlphaBlend and TransparentBlt,
// which all start alike; the blends have the source size last, and `rop`
// holds their blend or transparent colour.
// Positions and sizes within the range windows are held to, so that a
// rectangle's far edge cannot overflow.
int held(ByteReader& r) { return clampWindow(r.s32()); }

Blt readBlt(const EmfRecord& rec) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  Blt b{};
  b.xDest = held(r), b.yDest = held(r), b.cxDest = held(r), b.cyDest = held(r);
  b.rop = r.u32();
  b.xSrc = held(r), b.ySrc = held(r);
  r.skip(24);  // the source's own transform: taken as none
  r.u32();     // the source's background colour
  b.usage = r.u32();
  b.offBmi = r.u32(), b.cbBmi = r.u32(), b.offBits = r.u32(), b.cbBits = r.u32();
  b.cxSrc = b.cxDest, b.cySrc = b.cyDest;
  if (rec.type == emf::kStretchBlt || rec.type == emf::kAlphaBlend || rec.type == emf::kTransparentBlt) {
    b.cxSrc = held(r);
    b.cySrc = held(r);
  }
  return b;
}

QRgb rgbOf(uint16_t r, uint16_t g, uint16_t b, uint16_t a) { return qRgba(r >> 8, g >> 8, b >> 8, a >> 8); }

}  // namespace

// The bitmap a record carries as one packed DIB, as the players of both
// kinds of metafile read it. Empty when the record has none.
QByteArray Player::packedDib(const EmfRecord& rec, uint32_t offBmi, uint32_t cbBmi, uint32_t offBits,
                             uint32_t cbBits) const {
  if (cbBmi == 0) return {};
  ByteReader header = rec.at(offBmi, cbBmi);
  ByteReader bits = rec.at(offBits, cbBits);
  QByteArray dib(reinterpret_cast<const char*>(header.current()), qsizetype(cbBmi));
  if (cbBits) dib.append(reinterpret_cast<const char*>(bits.current()), qsizetype(cbBits));
  return dib;
}

void Player::playEmfBlt(const EmfRecord& rec) {
  const Blt b = readBlt(rec);
  // The mask of a masked blit is not applied: its source is drawn whole
  // with the operation for where the mask is set.
  const uint32_t rop = rec.type == emf::kMaskBlt ? (b.rop & 0x00FFFFFF) : b.rop;
  const QRect dest(b.xDest, b.yDest, b.cxDest, b.cyDest);
  const QByteArray dib = packedDib(rec, b.offBmi, b.cbBmi, b.offBits, b.cbBits);
  if (dib.isEmpty()) {
    // No bitmap: the brush or the destination alone.
    blit(blitOp(rop).source == BlitOp::Bitmap ? kPatCopy : rop, dest, nullptr, {});
    return;
  }
  ByteReader r(reinterpret_cast<const uchar*>(dib.constData()), size_t(dib.size()));
  blitDib(rop, dest, r, int(b.usage), b.xSrc, b.ySrc, b.cxSrc, b.cySrc, false);
}

void Player::playEmfStretchDiBits(const EmfRecord& rec) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  const int xDest = held(r), yDest = held(r), xSrc = held(r), ySrc = held(r), cxSrc = held(r), cySrc = held(r);
  const uint32_t offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
  const uint32_t usage = r.u32(), rop = r.u32();
  const int cxDest = held(r), cyDest = held(r);
  const QRect dest(xDest, yDest, cxDest, cyDest);
  const QByteArray dib = packedDib(rec, offBmi, cbBmi, offBits, cbBits);
  if (dib.isEmpty()) {
    blit(blitOp(rop).source == BlitOp::Bitmap ? kPatCopy : rop, dest, nullptr, {});
    return;
  }
  ByteReader bits(reinterpret_cast<const uchar*>(dib.constData()), size_t(dib.size()));
  blitDib(rop, dest, bits, int(usage), xSrc, ySrc, cxSrc, cySrc, true);
}

void Player::playEmfSetDiBitsToDevice(const EmfRecord& rec) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  const int xDest = held(r), yDest = held(r), xSrc = held(r), ySrc = held(r), cx = held(r), cy = held(r);
  const uint32_t offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
  const uint32_t usage = r.u32(), startScan = r.u32(), scans = r.u32();
  const QByteArray dib = packedDib(rec, offBmi, cbBmi, offBits, cbBits);
  if (dib.isEmpty() || measuring_) return;
  // As the metafile record of the same name: the bits may hold a band.
  const Dib bitmap(reinterpret_cast<const uchar*>(dib.constData()), size_t(dib.size()), int(usage), state_.palette,
                   int(std::min<uint32_t>(scans, INT32_MAX)));
  const QImage band = decodeBitmap(bitmap);
  if (band.isNull()) return;
  const bool topDown = bitmap.topDown();
  const int64_t full = bitmap.fullHeight();
  const int64_t bandTop = topDown ? int64_t(startScan) : full - int64_t(startScan) - band.height();
  const int64_t sourceTop = topDown ? ySrc : full - int64_t(ySrc) - cy;
  if (std::abs(bandTop) > INT32_MAX / 2 || std::abs(sourceTop) > INT32_MAX / 2) return;
  const QRect source(xSrc, int(sourceTop), cx, cy);
  const QRect part = source & QRect(0, int(bandTop), band.width(), band.height());
  if (part.isEmpty()) return;
  const QRect dest(xDest + (part.x() - source.x()), yDest + (part.y() - source.y()), part.width(), part.height());
  blit(kSrcCopy, dest, &band, part.translated(0, -int(bandTop)));
}

void Player::drawBlended(QRect dest, const QImage& image, QRect sourceRect, double opacity) {
  if (painter_) painter_->setOpacity(opacity);
  blit(kSrcCopy, dest, &image, sourceRect);
  if (painter_) painter_->setOpacity(1);
}

// AlphaBlend, with the whole source's opacity and, when it says so, the
// alpha of each pixel; TransparentBlt, with one colour left out.
void Player::playEmfBlend(const EmfRecord& rec, bool alpha) {
  const Blt b = readBlt(rec);
  const QRect dest(b.xDest, b.yDest, b.cxDest, b.cyDest);
  const QByteArray dib = packedDib(rec, b.offBmi, b.cbBmi, b.offBits, b.cbBits);
  if (dib.isEmpty()) return;
  const Dib bitmap(reinterpret_cast<const uchar*>(dib.constData()), size_t(dib.size()), int(b.usage), state_.palette);
  if (measuring_) {
    reach(deviceBox(dest.left(), dest.top(), dest.left() + dest.width(), dest.top() + dest.height()), 0);
    return;
  }
  if (!bitmap.drawable() || !charge(kDecodedPixelCost * uint64_t(bitmap.width()) * uint64_t(bitmap.rows()))) return;
  QImage image;
  double opacity = 1;
  if (alpha) {
    const uint32_t blend = b.rop;
    opacity = ((blend >> 16) & 0xFF) / 255.0;
    image = (blend >> 24) & emf::kAcSrcAlpha ? bitmap.toImageWithAlpha() : bitmap.toImage();
  } else {
    image = bitmap.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (image.isNull()) throwOutOfMemory();
    const QRgb key = colorRef(b.rop) & 0xFFFFFF;
    for (int y = 0; y < image.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
      for (int x = 0; x < image.width(); ++x)
        if ((line[x] & 0xFFFFFF) == key) line[x] = 0;
    }
  }
  if (image.isNull()) return;
  drawBlended(dest, image, QRect(b.xSrc, b.ySrc, b.cxSrc, b.cySrc), opacity);
}

void Player::playGradientFill(const EmfRecord& rec) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  const uint32_t vertices = r.u32(), meshes = r.u32(), mode = r.u32();
  if (vertices > r.remaining() / 16) throwInvalid();
  struct Vertex {
    QPointF at;
    QRgb color;
  };
  const Mapping m = mapping();
  const QTransform t = m.transform();
  std::vector<Vertex> v(vertices);
  for (Vertex& vertex : v) {
    const int x = r.s32(), y = r.s32();
    const uint16_t red = r.u16(), green = r.u16(), blue = r.u16(), a = r.u16();
    const QPointF p = t.map(QPointF(x, y));
    vertex = {QPointF(std::clamp(p.x(), -kCoordLimit, kCoordLimit), std::clamp(p.y(), -kCoordLimit, kCoordLimit)),
              rgbOf(red, green, blue, a) | 0xFF000000u};
  }
  const bool triangles = mode == emf::kGradientTriangle;
  if (mode > emf::kGradientTriangle) return;
  const size_t meshSize = triangles ? 12 : 8;
  if (meshes > r.remaining() / meshSize) throwInvalid();
  for (uint32_t i = 0; i < meshes; ++i) {
    uint32_t index[3] = {r.u32(), r.u32(), triangles ? r.u32() : 0};
    if (index[0] >= vertices || index[1] >= vertices || index[2] >= vertices) continue;
    const Vertex &a = v[index[0]], &b = v[index[1]], &c = v[index[2]];
    if (!triangles) {
      const QRect box = QRectF(a.at, b.at).normalized().toAlignedRect();
      if (!reach(box, areaWork(box))) continue;
      const bool across = mode == emf::kGradientRectH;
      QLinearGradient g(across ? QPointF(a.at.x(), 0) : QPointF(0, a.at.y()),
                        across ? QPointF(b.at.x(), 0) : QPointF(0, b.at.y()));
      g.setColorAt(0, QColor(a.color));
      g.setColorAt(1, QColor(b.color));
      painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
      painter_->fillRect(box, g);
      continue;
    }
    // Each pixel of a triangle takes the colours of its corners in the
    // proportions of its distance from them. Row by row, the weights are
    // linear in x: the span where all three are positive is found first,
    // then walked adding the same steps.
    const QPolygonF triangle{QList<QPointF>{a.at, b.at, c.at}};
    const QRect box = triangle.boundingRect().toAlignedRect() & canvas_;
    if (box.isEmpty() || !reach(box, 8 * areaWork(box))) continue;
    const double det = (b.at.y() - c.at.y()) * (a.at.x() - c.at.x()) + (c.at.x() - b.at.x()) * (a.at.y() - c.at.y());
    if (std::abs(det) < 1e-9) continue;
    const double ax = (b.at.y() - c.at.y()) / det, ay = (c.at.x() - b.at.x()) / det;
    const double bx = (c.at.y() - a.at.y()) / det, by = (a.at.x() - c.at.x()) / det;
    const double channels[3][3] = {{double(qRed(a.color)), double(qGreen(a.color)), double(qBlue(a.color))},
                                   {double(qRed(b.color)), double(qGreen(b.color)), double(qBlue(b.color))},
                                   {double(qRed(c.color)), double(qGreen(c.color)), double(qBlue(c.color))}};
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    // Shaded a band of rows at a time: a triangle over the whole picture
    // would otherwise need a second picture's worth of memory.
    constexpr int kBandRows = 256;
    QImage shade(box.width(), std::min(box.height(), kBandRows), QImage::Format_ARGB32_Premultiplied);
    if (shade.isNull()) throwOutOfMemory();
    for (int top = 0; top < box.height(); top += kBandRows) {
      const int rows = std::min(kBandRows, box.height() - top);
      shade.fill(0);
      for (int y = 0; y < rows; ++y) {
        const double py = box.y() + top + y + 0.5;
        // Weights at pixel centre px: wa = ax px + ka, wb = bx px + kb, wc = 1 - wa - wb.
        const double ka = ay * (py - c.at.y()) - ax * c.at.x(), kb = by * (py - c.at.y()) - bx * c.at.x();
        double lo = box.left() + 0.5, hi = box.right() + 0.5;
        auto positive = [&](double slope, double k) {
          if (slope > 0)
            lo = std::max(lo, -k / slope);
          else if (slope < 0)
            hi = std::min(hi, -k / slope);
          else if (k < 0)
            hi = lo - 1;
        };
        positive(ax, ka);
        positive(bx, kb);
        positive(-(ax + bx), 1 - ka - kb);
        if (!(lo <= hi)) continue;
        const int first = std::max(0, int(std::ceil(lo - 0.5)) - box.x());
        const int last = std::min(box.width() - 1, int(std::floor(hi - 0.5)) - box.x());
        auto* line = reinterpret_cast<QRgb*>(shade.scanLine(y));
        // Each channel, a weighted sum of the corners, is linear in x too.
        const double wa = ax * (box.x() + first + 0.5) + ka, wb = bx * (box.x() + first + 0.5) + kb;
        double v[3], step[3];
        for (int k = 0; k < 3; ++k) {
          v[k] = wa * channels[0][k] + wb * channels[1][k] + (1 - wa - wb) * channels[2][k] + 0.5;
          step[k] = ax * (channels[0][k] - channels[2][k]) + bx * (channels[1][k] - channels[2][k]);
        }
        auto level = [](double c) { return !(c > 0) ? 0 : c >= 255 ? 255 : int(c); };
        for (int x = first; x <= last; ++x) {
          line[x] = qRgb(level(v[0]), level(v[1]), level(v[2]));
          v[0] += step[0];
          v[1] += step[1];
          v[2] += step[2];
        }
      }
      painter_->drawImage(QPoint(box.x(), box.y() + top), shade, QRect(0, 0, box.width(), rows));
    }
  }
}

void Player::playEmfPatternBrush(const EmfRecord& rec, bool mono) {
  ByteReader r = rec.params();
  const uint32_t index = r.u32(), usage = r.u32();
  const uint32_t offBmi = r.u32(), cbBmi = r.u32(), offBits = r.u32(), cbBits = r.u32();
  QByteArray dib = packedDib(rec, offBmi, cbBmi, offBits, cbBits);
  BrushSpec brush;
  brush.style = kBsDibPatternPt;
  brush.color = qRgb(128, 128, 128);
  if (!dib.isEmpty() && !measuring_) {
    if (mono && dib.size() >= 48 && uchar(dib[0]) == 40) {
      // A two-colour pattern shows the text colour for its zeros and the
      // background colour for its ones.
      const QRgb colours[2] = {state_.textColor, state_.bkColor};
      for (int i = 0; i < 2; ++i) {
        dib[40 + 4 * i] = char(qBlue(colours[i]));
        dib[41 + 4 * i] = char(qGreen(colours[i]));
        dib[42 + 4 * i] = char(qRed(colours[i]));
      }
    }
    brush.pattern = decodeBitmap(Dib(reinterpret_cast<const uchar*>(dib.constData()), size_t(dib.size()),
                                     mono ? kDibRgbColors : int(usage), state_.palette));
  }
  if (brush.pattern.isNull()) brush.style = kBsSolid;
  setObject(index, brush);
}

// FillRgn, FrameRgn, InvertRgn and PaintRgn: a region in logical units,
// filled with a brush, framed, or inverted.
void Player::playEmfRegionPaint(const EmfRecord& rec) {
  ByteReader r = rec.params();
  r.skip(16);  // bounds
  const uint32_t bytes = r.u32();
  std::optional<BrushSpec> brush;
  if (rec.type == emf::kFillRgn || rec.type == emf::kFrameRgn) {
    const uint32_t index = r.u32();
    if (index < objects_.size())
      if (const auto* b = std::get_if<BrushSpec>(&objects_[index])) brush = *b;
    if (!brush) return;
  }
  QSize frameSize;
  if (rec.type == emf::kFrameRgn) {
    const int w = r.s32(), h = r.s32();
    const Mapping m = mapping();
    frameSize = QSize(std::clamp(toInt(std::abs(w * m.xScale())), 1, kMaxPenPixels),
                      std::clamp(toInt(std::abs(h * m.yScale())), 1, kMaxPenPixels));
  }
  ByteReader data = r.rest();
  data.need(bytes);
  QRegion region = deviceRegion(data, true);
  if (rec.type == emf::kFrameRgn) {
    QRegion inner;
    for (const QRect& box : region) inner += box.adjusted(frameSize.width(), frameSize.height(), -frameSize.width(), -frameSize.height());
    region -= inner;
  }
  const QRect box = region.boundingRect();
  if (!reach(box, areaWork(box))) return;
  const BrushSpec saved = state_.brush;
  if (brush) state_.brush = *brush;
  const QBrush fill = rec.type == emf::kInvertRgn ? QBrush(Qt::black) : makeBrush();
  state_.brush = saved;
  setCompositionMode(rec.type == emf::kInvertRgn ? QPainter::RasterOp_NotDestination
                                                 : QPainter::CompositionMode_SourceOver);
  for (const QRect& part : region) painter_->fillRect(part, fill);
}

}  // namespace codec::wmf
