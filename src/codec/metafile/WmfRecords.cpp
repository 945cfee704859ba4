// The records of Windows metafiles: each one played on the device context.

#include "codec/metafile/Player.h"

#include <algorithm>
#include <utility>

#include "codec/metafile/PlayerLimits.h"

namespace codec::wmf {

using namespace detail;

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
      intersectClip(deviceBox(left, top, right, bottom));
      break;
    }
    case kExcludeClipRect: {
      const int bottom = r.s16(), right = r.s16(), top = r.s16(), left = r.s16();
      excludeClip(deviceBox(left, top, right, bottom));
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

}  // namespace codec::wmf
