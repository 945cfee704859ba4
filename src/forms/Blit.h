#pragma once
// Painting one picture's rectangle into another's, scaled: the kernel behind
// the surfaces' PaintPicture.

#include <QImage>

namespace forms {

// A picture as the surfaces hold it: opaque 32-bit. Transparent pixels are
// put over white; anything not 32-bit is converted once.
QImage opaquePicture(const QImage& picture);

// Paints the source rectangle (sx, sy, sw, sh) of src into the destination
// rectangle (dx, dy, dw, dh) of dst (an RGB32 or premultiplied image).
// A negative extent runs the rectangle backwards from its origin, so a
// destination extent whose sign differs from the source's mirrors on that
// axis. Reductions average the covered source area (nothing aliases);
// enlargements repeat pixels (a plain stretch); one-to-one copies are exact.
// Source pixels outside src read as `outside`. The result is clipped to dst.
void paintPicture(QImage& dst, const QImage& src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                  QRgb outside);

}  // namespace forms
