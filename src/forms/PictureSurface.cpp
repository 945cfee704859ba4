/*
 * A widget that shows a picture or a painted canvas and draws lines and boxes over them, reporting
 * mouse and key input as signals with button, shift and key codes. There are three layers:
 * picture_ from setPicture, canvas_ from PaintPicture (which is shown in place of the picture),
 * and primitives_ from Line, which Cls clears along with the canvas. paintEvent lays down the back
 * colour, the image, a checkerboard or back colour under a transparent image, the border and then
 * the primitives, all limited to the exposed area. Drawing-area coordinates sit frameWidth pixels
 * in from the widget's edge. Replaced canvases wait in spares_ for reuse.
 */
#include "forms/PictureSurface.h"

#include "forms/Blit.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QVariant>
#include <cmath>

namespace forms {

Qt::CursorShape cursorFor(int pointer) {
  switch (pointer) {
    case PointerCross: return Qt::CrossCursor;
    case PointerSizeNWSE: return Qt::SizeFDiagCursor;
    case PointerHourglass: return Qt::WaitCursor;
    case PointerSizeAll: return Qt::SizeAllCursor;
    default: return Qt::ArrowCursor;
  }
}

int buttonMask(Qt::MouseButtons buttons) {
  int m = 0;
  if (buttons & Qt::LeftButton) m |= 1;
  if (buttons & Qt::RightButton) m |= 2;
  if (buttons & Qt::MiddleButton) m |= 4;
  return m;
}

int shiftMask(Qt::KeyboardModifiers modifiers) {
  int m = 0;
  if (modifiers & Qt::ShiftModifier) m |= 1;
  if (modifiers & Qt::ControlModifier) m |= 2;
  if (modifiers & Qt::AltModifier) m |= 4;
  return m;
}

int keyCodeOf(int key) {
  // F1 becomes 112, F2 becomes 113, and so on.
  if (key >= Qt::Key_F1 && key <= Qt::Key_F24) return 112 + (key - Qt::Key_F1);
  if (key >= Qt::Key_A && key <= Qt::Key_Z) return key;  // same codes as ASCII capitals
  if (key >= Qt::Key_0 && key <= Qt::Key_9) return key;
  switch (key) {
    case Qt::Key_Backspace: return 8;
    case Qt::Key_Tab: return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter: return 13;
    case Qt::Key_Shift: return 16;
    case Qt::Key_Control: return 17;
    case Qt::Key_Alt: return 18;
    case Qt::Key_Escape: return 27;
    case Qt::Key_Space: return 32;
    case Qt::Key_PageUp: return 33;
    case Qt::Key_PageDown: return 34;
    case Qt::Key_End: return 35;
    case Qt::Key_Home: return 36;
    case Qt::Key_Left: return 37;
    case Qt::Key_Up: return 38;
    case Qt::Key_Right: return 39;
    case Qt::Key_Down: return 40;
    case Qt::Key_Insert: return 45;
    case Qt::Key_Delete: return 46;
    // Keys not listed report 0.
    default: return 0;
  }
}

namespace {
// Light grey squares of 8 pixels, as image editors show transparency.
const QBrush& checkerboardBrush() {
  static const QBrush brush = [] {
    QImage tile(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) tile.setPixel(x, y, ((x / 8) ^ (y / 8)) ? 0xffccccccu : 0xffffffffu);
    return QBrush(tile);
  }();
  return brush;
}
}  // namespace

PictureSurface::PictureSurface(QWidget* parent) : QWidget(parent) {
  // paintEvent fills every exposed pixel with the back colour or the image, so the toolkit need
  // not clear the widget first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Without tracking, mouseMove would fire only while a button is held.
  setMouseTracking(true);
}

void PictureSurface::setPicture(const QImage& picture) {
  // The picture is converted once here, so painting and Image see only RGB32 or premultiplied
  // ARGB32.
  picture_ = surfacePicture(picture);
  if (autoSize_) fitToPicture();
  update();
}

void PictureSurface::setAutoSize(bool on) {
  autoSize_ = on;
  if (on) fitToPicture();
}

void PictureSurface::setBorderStyle(int style) {
  border_ = style ? 1 : 0;
  if (autoSize_) fitToPicture();
  update();
}

void PictureSurface::setCheckerboard(bool on) {
  checkerboard_ = on;
  update();
}

void PictureSurface::setBackColor(const QColor& c) {
  backColor_ = c;
  update();
}

void PictureSurface::fitToPicture() {
  if (picture_.isNull()) return;
  // The picture decides the size now; sizes set earlier no longer hold.
  setProperty("gsWidth", QVariant());
  setProperty("gsHeight", QVariant());
  // The picture plus one frame width on each side.
  resize(picture_.width() + 2 * frameWidth(), picture_.height() + 2 * frameWidth());
}

void PictureSurface::setOuterSize(int width, int height) {
  // Sizing the surface starts a new drawing: what an earlier one painted must
  // never show through, so the persistent image is set aside.
  if (!canvas_.isNull()) spares_.push_back(std::move(canvas_));
  canvas_ = QImage();
  // At most two set-aside canvases are kept; the oldest are dropped from the front.
  if (spares_.size() > 2) spares_.erase(spares_.begin(), spares_.end() - 2);
  resize(std::max(0, width), std::max(0, height));
}

void PictureSurface::setMousePointer(int pointer) {
  // Pointer moves set the shape every time; only a change reaches the window system.
  if (pointer == pointer_ && testAttribute(Qt::WA_SetCursor)) return;
  pointer_ = pointer;
  setCursor(cursorFor(pointer));
}

QRegion PictureSurface::regionOf(const Primitive& p) const {
  const int f = frameWidth();
  // Primitives are held in drawing-area coordinates, while update takes widget coordinates, hence
  // the shift by the frame width.
  const QRectF r = QRectF(p.line.p1(), p.line.p2()).normalized().translated(f, f);
  // A margin of two pixels covers rounding of the end points and the pen.
  const QRect outer = r.toAlignedRect().adjusted(-2, -2, 2, 2);
  // A box of 8 pixels or less on a side is repainted whole. Larger boxes get four strips 5 pixels
  // thick, which is the 2-pixel margin on each side of a 1-pixel edge.
  if (!p.box || outer.width() <= 8 || outer.height() <= 8) return QRegion(outer);
  // An outline covers only its four edges: repaint those strips, not the inside.
  QRegion reg;
  reg += QRect(outer.left(), outer.top(), outer.width(), 5);
  // QRect's bottom() is inclusive, so a 5-row strip starting at bottom() − 4 ends exactly on the
  // bottom row.
  reg += QRect(outer.left(), outer.bottom() - 4, outer.width(), 5);
  reg += QRect(outer.left(), outer.top(), 5, outer.height());
  reg += QRect(outer.right() - 4, outer.top(), 5, outer.height());
  return reg;
}

void PictureSurface::Cls() {
  QRegion dirty;
  // The regions are collected before clearing, because regionOf needs the primitives.
  for (const Primitive& p : primitives_) dirty += regionOf(p);
  primitives_.clear();
  if (!canvas_.isNull()) {
    canvas_ = QImage();
    // A canvas covers the whole area, so the whole widget repaints; with the canvas gone, picture_
    // shows again.
    dirty = rect();
  }
  if (!dirty.isEmpty()) update(dirty);
}

void PictureSurface::Line(double x1, double y1, double x2, double y2, QRgb color, bool box) {
  // Draw mode 6 becomes an inverting stroke, and draw style 1 becomes a dashed one.
  Primitive p{QLineF(x1, y1, x2, y2), box, drawMode_ == 6, drawStyle_ == 1, color};
  primitives_.push_back(p);
  update(regionOf(p));
}

QImage& PictureSurface::canvasForDrawingArea() {
  const QSize want(ScaleWidth(), ScaleHeight());
  // isDetached means no other QImage shares the pixel data, so writing into it costs no copy and
  // leaves untouched any image that Image() handed out.
  if (!canvas_.isNull() && canvas_.size() == want && canvas_.isDetached()) return canvas_;
  // The canvas handed out last is usually still shown elsewhere; a spare that
  // nobody holds any more saves touching fresh memory.
  QImage fresh;
  for (auto it = spares_.begin(); it != spares_.end(); ++it) {
    if (it->size() == want && it->isDetached()) {
      fresh = std::move(*it);
      spares_.erase(it);
      break;
    }
  }
  if (!canvas_.isNull()) spares_.push_back(std::move(canvas_));
  // Keep one spare at most, and only those that may still be reused.
  std::erase_if(spares_, [&](const QImage& s) { return s.size() != want; });
  if (spares_.size() > 1) spares_.erase(spares_.begin(), spares_.end() - 1);
  if (fresh.isNull()) {
    fresh = QImage(want, QImage::Format_RGB32);
    // A null image here means the allocation failed; an empty size gives a null image legitimately
    // and is not an error.
    if (fresh.isNull() && !want.isEmpty()) throw RuntimeError(ErrOutOfMemory, QStringLiteral("Memoria insufficiente"));
  }
  canvas_ = std::move(fresh);
  return canvas_;
}

void PictureSurface::PaintPicture(const QImage& picture, double dx, double dy, double dw, double dh, double sx,
                                  double sy, double sw, double sh) {
  if (picture.isNull()) throw RuntimeError(ErrInvalidPicture, QStringLiteral("Immagine non valida"));
  // This must be worked out before canvasForDrawingArea runs, since afterwards the canvas always
  // fits. It uses the same test that decides whether canvas_ is reused.
  const bool fresh = canvas_.isNull() || canvas_.size() != QSize(ScaleWidth(), ScaleHeight()) || !canvas_.isDetached();
  QImage& canvas = canvasForDrawingArea();
  const int DX = CLng(dx), DY = CLng(dy), DW = CLng(dw), DH = CLng(dh);
  const int SX = CLng(sx), SY = CLng(sy), SW = CLng(sw), SH = CLng(sh);
  const QImage source = surfacePicture(picture);
  const bool transparent = source.format() == QImage::Format_ARGB32_Premultiplied;
  // A fresh canvas shows the back colour wherever this painting does not
  // reach; made from a picture with transparency, it is itself transparent
  // there and keeps the picture's alpha.
  if (fresh) {
    // Both formats use four bytes per pixel, so this only relabels the pixel data that is already
    // there.
    canvas.reinterpretAsFormat(transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
    const QRect covered = QRect(QPoint(std::min(DX, DX + DW), std::min(DY, DY + DH)), QSize(std::abs(DW), std::abs(DH)));
    // The fill is skipped only when the painting covers the whole canvas with nonzero source
    // extents. For example, on a 200×100 canvas, DX=200, DW=−200 still covers x from 0 to 199.
    if (!covered.contains(canvas.rect()) || SW == 0 || SH == 0) canvas.fill(transparent ? 0u : backColor_.rgb());
  }
  // Painted onto an earlier painting, a picture with transparency lets it show through.
  paintPicture(canvas, source, DX, DY, DW, DH, SX, SY, SW, SH, backColor_.rgb(), fresh ? Paint::Copy : Paint::Over);
  update();
}

QImage PictureSurface::Image() const {
  const QSize area(ScaleWidth(), ScaleHeight());
  // The canvas is returned sharing its data, which is why canvasForDrawingArea checks isDetached
  // before drawing into it again.
  if (!canvas_.isNull() && primitives_.empty()) return canvas_;
  if (canvas_.isNull() && primitives_.empty() && picture_.size() == area) return picture_;
  QImage img(area, QImage::Format_RGB32);
  // If the allocation fails, the caller gets a null image.
  if (img.isNull()) return img;
  // The back colour shows wherever the image is transparent or does not reach; drawImage blends
  // the image over it.
  img.fill(backColor_.rgb());
  QPainter p(&img);
  if (!canvas_.isNull())
    p.drawImage(0, 0, canvas_);
  else if (!picture_.isNull())
    p.drawImage(0, 0, picture_);
  paintPrimitives(p, QPoint(0, 0));
  return img;
}

void PictureSurface::paintPrimitives(QPainter& p, const QPoint& origin) const {
  // Pen width 0 gives crisp one-pixel cosmetic lines that ignore any scaling.
  p.setRenderHint(QPainter::Antialiasing, false);
  p.setBrush(Qt::NoBrush);
  for (const Primitive& prim : primitives_) {
    QPen pen(QColor::fromRgb(prim.color));
    pen.setWidth(0);
    pen.setStyle(prim.dashed ? Qt::DashLine : Qt::SolidLine);
    p.setPen(pen);
    // RasterOp_NotDestination inverts the pixels under the stroke whatever the pen colour is.
    p.setCompositionMode(prim.invert ? QPainter::RasterOp_NotDestination : QPainter::CompositionMode_SourceOver);
    const QLineF l = prim.line.translated(origin);
    if (prim.box)
      p.drawRect(QRectF(l.p1(), l.p2()).normalized());
    else
      p.drawLine(l);
  }
  // The mode is restored so that later drawing with this painter is not inverted.
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

void PictureSurface::paintEvent(QPaintEvent* e) {
  QPainter p(this);
  const QRect area(frameWidth(), frameWidth(), ScaleWidth(), ScaleHeight());
  const QRect exposed = e->rect();
  const QImage& shown = canvas_.isNull() ? picture_ : canvas_;
  // Clipped to the drawing area, so an image larger than the area never covers the border.
  const QRect picRect = shown.isNull() ? QRect() : QRect(area.topLeft(), shown.size()).intersected(area);
  // Only the exposed part is painted: on a huge picture a pointer move
  // repaints a few strips, never the whole surface.
  const QRegion back = QRegion(exposed) - QRegion(picRect);
  for (const QRect& r : back) p.fillRect(r, backColor_);
  const QRect draw = exposed.intersected(picRect);
  if (!draw.isEmpty()) {
    // An RGB32 image covers every pixel it draws, so only a premultiplied one needs something
    // underneath.
    if (shown.format() == QImage::Format_ARGB32_Premultiplied) {
      // What the picture's transparency lets through.
      if (checkerboard_) {
        // The brush origin is anchored to the area, so the squares line up with picture pixels
        // whatever rectangle is exposed.
        p.setBrushOrigin(area.topLeft());
        p.fillRect(draw, checkerboardBrush());
        p.setBrushOrigin(0, 0);
      } else {
        p.fillRect(draw, backColor_);
      }
    }
    // The exposed rectangle is shifted back into image coordinates to pick the source pixels.
    p.drawImage(draw.topLeft(), shown, draw.translated(-area.topLeft()));
  }
  if (border_) {
    p.setPen(QColor(64, 64, 64));
    p.setBrush(Qt::NoBrush);
    // With a one-pixel pen, drawRect reaches one pixel further right and down, hence the −1
    // adjustment.
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
  if (!primitives_.empty()) {
    // Primitives are clipped to the drawing area so that they never cross the border.
    p.setClipRect(area.intersected(exposed));
    paintPrimitives(p, area.topLeft());
  }
}

void PictureSurface::mousePressEvent(QMouseEvent* e) {
  const QPointF pos = e->position() - QPointF(frameWidth(), frameWidth());
  // button() is the single button that changed, while mouseMove reports buttons(), everything
  // held. Positions are relative to the drawing area.
  emit mouseDown(buttonMask(e->button()), shiftMask(e->modifiers()), float(pos.x()), float(pos.y()));
}

void PictureSurface::mouseMoveEvent(QMouseEvent* e) {
  const QPointF pos = e->position() - QPointF(frameWidth(), frameWidth());
  emit mouseMove(buttonMask(e->buttons()), shiftMask(e->modifiers()), float(pos.x()), float(pos.y()));
}

void PictureSurface::mouseReleaseEvent(QMouseEvent* e) {
  const QPointF pos = e->position() - QPointF(frameWidth(), frameWidth());
  emit mouseUp(buttonMask(e->button()), shiftMask(e->modifiers()), float(pos.x()), float(pos.y()));
  // clicked fires only for a left-button release inside the widget.
  if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit clicked();
}

void PictureSurface::keyPressEvent(QKeyEvent* e) {
  emit keyDown(keyCodeOf(e->key()), shiftMask(e->modifiers()));
  // The event is then passed on to QWidget's own key handling.
  QWidget::keyPressEvent(e);
}

}  // namespace forms
