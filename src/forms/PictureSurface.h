#pragma once
// A picture surface: a control that shows a picture and, over it, a persistent
// drawing layer. Cls erases the drawing layer only. Its drawing area is its
// outer size less its frame (none, or one pixel on each side).

#include <QColor>
#include <QImage>
#include <QRegion>
#include <QWidget>
#include <vector>

namespace forms {

// Pointer shapes as the program names them.
enum MousePointer { PointerDefault = 0, PointerCross = 2, PointerSizeNWSE = 8, PointerHourglass = 11, PointerSizeAll = 15 };
Qt::CursorShape cursorFor(int pointer);

class PictureSurface : public QWidget {
  Q_OBJECT

 public:
  explicit PictureSurface(QWidget* parent = nullptr);

  // The picture shown at the drawing area's top-left, shared, never edited:
  // RGB32, or premultiplied ARGB32 when it has transparency.
  const QImage& Picture() const { return picture_; }
  void setPicture(const QImage& picture);

  // With automatic sizing the surface takes its picture's size (plus frame).
  bool AutoSize() const { return autoSize_; }
  void setAutoSize(bool on);

  int BorderStyle() const { return border_; }
  void setBorderStyle(int style);
  int frameWidth() const { return border_ ? 1 : 0; }

  QColor BackColor() const { return backColor_; }

  // Where the picture is transparent the surface shows its back colour, or
  // with this set a light-grey checkerboard, so that transparent can be told
  // from white.
  bool Checkerboard() const { return checkerboard_; }
  void setCheckerboard(bool on);
  void setBackColor(const QColor& c);

  // Outer size in pixels and the drawing area inside the frame.
  void setOuterSize(int width, int height);
  int ScaleWidth() const { return std::max(0, width() - 2 * frameWidth()); }
  int ScaleHeight() const { return std::max(0, height() - 2 * frameWidth()); }

  // Drawing state: 13 copy pen, 6 invert; 0 solid, 1 dash.
  int DrawMode() const { return drawMode_; }
  void setDrawMode(int mode) { drawMode_ = mode; }
  int DrawStyle() const { return drawStyle_; }
  void setDrawStyle(int style) { drawStyle_ = style; }

  void Cls();
  // A line from (x1, y1) to (x2, y2), or with box set the rectangle outline
  // with those opposite corners, in drawing-area pixels.
  void Line(double x1, double y1, double x2, double y2, QRgb color, bool box = false);

  // Paints a rectangle of a picture, scaled, into the persistent image (made
  // at the drawing area's size, filled with the back colour, when missing or
  // of another size). Arguments are pixels, rounded to whole pixels. A picture
  // with transparency makes a new persistent image transparent and keeps its
  // alpha there; onto an existing one it is composited.
  void PaintPicture(const QImage& picture, double dx, double dy, double dw, double dh, double sx, double sy, double sw,
                    double sh);
  // The drawing area as a picture: the persistent image when something was
  // painted into it, otherwise the picture with the drawing layer over it.
  QImage Image() const;

  int MousePointer() const { return pointer_; }
  void setMousePointer(int pointer);

  // The drawing layer, for tests and for painting.
  struct Primitive {
    QLineF line;
    bool box;
    bool invert;
    bool dashed;
    QRgb color;
  };
  const std::vector<Primitive>& primitives() const { return primitives_; }

 signals:
  // Button and shift masks: 1 left, 2 right, 4 middle; 1 Shift, 2 Ctrl, 4 Alt.
  void mouseDown(int button, int shift, float x, float y);
  void mouseMove(int button, int shift, float x, float y);
  void mouseUp(int button, int shift, float x, float y);
  void clicked();
  void keyDown(int keyCode, int shift);

 protected:
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void mouseMoveEvent(QMouseEvent* e) override;
  void mouseReleaseEvent(QMouseEvent* e) override;
  void keyPressEvent(QKeyEvent* e) override;

 private:
  QRegion regionOf(const Primitive& p) const;
  void fitToPicture();
  QImage& canvasForDrawingArea();
  void paintPrimitives(QPainter& p, const QPoint& origin) const;

  QImage picture_;
  QImage canvas_;               // persistent image; null until painted into
  std::vector<QImage> spares_;  // earlier canvases, reused once nobody else holds them
  std::vector<Primitive> primitives_;
  QColor backColor_{Qt::white};
  bool autoSize_ = false;
  bool checkerboard_ = false;
  int border_ = 0;
  int drawMode_ = 13;
  int drawStyle_ = 0;
  int pointer_ = 0;
};

// Masks of the pointer events.
int buttonMask(Qt::MouseButtons buttons);
int shiftMask(Qt::KeyboardModifiers modifiers);
// The key code the program's key handlers take (36 Home, 112.. F1.., 65.. letters).
int keyCodeOf(int qtKey);

}  // namespace forms
