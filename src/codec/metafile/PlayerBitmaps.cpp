// Bitmap records: device-independent bitmaps and copies within the picture,
// combined with raster operations.

#include "codec/metafile/Player.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

#include "codec/metafile/Dib.h"

#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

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
    if (evidence_ && wSrc != 0 && hSrc != 0) {
      const Mapping m = mapping();
      UnitEvidence::add(evidence_->bitmapScales, std::sqrt(std::abs(dest.width() * m.sx / wSrc) *
                                                            std::abs(dest.height() * m.sy / hSrc)));
    }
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
  const bool smooth = state_.stretchMode == kHalftone;
  const Mapping m = mapping();
  if (!m.axisAligned()) {
    // A turning mapping: the bitmap drawn in logical units through it, when
    // its numbers are within what the rasteriser handles.
    for (const double v : {m.sx, m.shx, m.shy, m.sy, m.tx, m.ty})
      if (!(std::abs(v) < kCoordLimit)) return;
    const QRectF logical = QRectF(dest).normalized();
    const QRectF part(logical.x() + fx0 * logical.width(), logical.y() + fy0 * logical.height(),
                      (fx1 - fx0) * logical.width(), (fy1 - fy0) * logical.height());
    painter_->save();
    painter_->setTransform(m.transform());
    painter_->setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    painter_->drawImage(part, source->copy(inside).mirrored(mirrorX, mirrorY));
    painter_->restore();
    return;
  }
  const QRectF target(box.x() + fx0 * box.width(), box.y() + fy0 * box.height(), (fx1 - fx0) * box.width(),
                      (fy1 - fy0) * box.height());
  auto draw = [&](QPainter& p, QPointF shift) {
    p.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
    if (mirrorX || mirrorY)
      p.drawImage(target.translated(shift), source->copy(inside).mirrored(mirrorX, mirrorY));
    else
      p.drawImage(target.translated(shift), *source, QRectF(inside));
    p.setRenderHint(QPainter::SmoothPixmapTransform, false);
  };

  // A bitmap combined with or, then a bitmap of the same place combined
  // with and, is how writers without alpha paint a bitmap through a mask:
  // the or whitens where the bitmap shows, the and leaves the bitmap there
  // and the picture elsewhere. With masks of more than two levels the bits
  // mix colours, so the pair is drawn as what it stands for: the second
  // bitmap over the picture, as opaque as the first is light.
  const int code = int((rop >> 16) & 0xFF);
  const QRect area = box & canvas_;
  if (code == 0xEE && !area.isEmpty()) {
    MaskedOr pending{recordIndex_, area, picture_->copy(area), QImage(area.size(), QImage::Format_ARGB32_Premultiplied)};
    pending.mask.fill(0);
    QPainter p(&pending.mask);
    draw(p, -QPointF(area.topLeft()));
    p.end();
    maskedOr_ = std::move(pending);
  } else if (code == 0x88 && maskedOr_ && maskedOr_->record + 1 == recordIndex_ && maskedOr_->box == area &&
             charge(areaWork(area))) {
    MaskedOr pair = std::move(*maskedOr_);
    maskedOr_.reset();
    QImage layer(area.size(), QImage::Format_ARGB32_Premultiplied);
    layer.fill(0);
    QPainter p(&layer);
    draw(p, -QPointF(area.topLeft()));
    p.end();
    for (int y = 0; y < layer.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(layer.scanLine(y));
      const auto* mask = reinterpret_cast<const QRgb*>(pair.mask.constScanLine(y));
      for (int x = 0; x < layer.width(); ++x) {
        // Where the mask was not drawn, nothing shows.
        const int a = (qRed(mask[x]) + qGreen(mask[x]) + qBlue(mask[x])) / 3 * qAlpha(mask[x]) / 255;
        const QRgb c = line[x];
        line[x] = qRgba(qRed(c) * a / 255, qGreen(c) * a / 255, qBlue(c) * a / 255, qAlpha(c) * a / 255);
      }
    }
    painter_->setCompositionMode(QPainter::CompositionMode_Source);
    painter_->drawImage(area.topLeft(), pair.under);
    painter_->setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter_->drawImage(area.topLeft(), layer);
    return;
  }
  draw(*painter_, QPointF());
}

}  // namespace codec::wmf
