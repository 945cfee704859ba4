#pragma once
// Painting one picture's rectangle into another's, scaled: the kernel behind
// the surfaces' PaintPicture.

#include <QImage>

namespace forms {

// A picture as the surfaces hold it: RGB32, or premultiplied ARGB32 when it
// has an alpha channel. Anything else is converted once; nothing is
// flattened.
QImage surfacePicture(const QImage& picture);

// How a source with transparency meets what the destination holds: Copy
// replaces the destination's pixels, alpha and all (a premultiplied
// destination being made from it); Over composites it onto them. An opaque
// source is copied either way, and a destination without alpha (RGB32)
// always gets Over.
enum class Paint { Copy, Over };

// Paints the source rectangle (sx, sy, sw, sh) of src into the destination
// rectangle (dx, dy, dw, dh) of dst (an RGB32 or premultiplied image).
// A negative extent runs the rectangle backwards from its origin, so a
// destination extent whose sign differs from the source's mirrors on that
// axis. Reductions average the covered source area (nothing aliases), on
// premultiplied values where there is transparency, so that edges get no
// fringe; enlargements repeat pixels (a plain stretch); one-to-one copies are
// exact. Source pixels outside src read as `outside` for an opaque source and
// as transparent for one with transparency. The result is clipped to dst.
void paintPicture(QImage& dst, const QImage& src, int dx, int dy, int dw, int dh, int sx, int sy, int sw, int sh,
                  QRgb outside, Paint mode = Paint::Copy);

}  // namespace forms
