/*
 * Builds the test picture and judges the program's pictures against it. testPicture makes the
 * source image. resampled and expectedIcon derive what a rescale or capture should give, reading
 * pixels bilinearly through sample. compare measures per-channel differences into a Difference,
 * which describe turns into a message. locate finds an exact copy of one image inside another by
 * calling compare at each candidate corner.
 */
#include "Pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <sstream>

namespace e2e {

QImage testPicture(QSize size) {
  QImage img(size, QImage::Format_RGB32);
  const int w = size.width(), h = size.height();
  for (int y = 0; y < h; ++y) {
    auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
    for (int x = 0; x < w; ++x) {
      // Red runs from 30 at the left column to 230 at the right one; for a width of 900, x = 899
      // gives 30 + 200.
      const int r = 30 + x * 200 / (w - 1);
      const int g = 30 + y * 200 / (h - 1);
      // Blue stays within 128 ± 90, so 38 to 218, and never clips.
      const int b = int(std::lround(128 + 90 * std::sin(2 * M_PI * x / 150.0) * std::cos(2 * M_PI * y / 110.0)));
      line[x] = qRgb(r, g, b);
    }
  }
  return img;
}

Difference compare(const QImage& actual, const QImage& expected) {
  Difference d;
  // Any size mismatch or a null actual reports the worst case in every field, without looking at
  // any pixel.
  if (actual.size() != expected.size() || actual.isNull()) {
    d.sizeDiffers = true;
    d.worst = 255;
    d.mean = 255;
    return d;
  }
  // Both images are converted to RGB32 so that each scan line can be read as QRgb values, whatever
  // format either image arrived in.
  const QImage a = actual.convertToFormat(QImage::Format_RGB32);
  const QImage e = expected.convertToFormat(QImage::Format_RGB32);
  double sum = 0;
  for (int y = 0; y < a.height(); ++y) {
    const auto* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
    const auto* le = reinterpret_cast<const QRgb*>(e.constScanLine(y));
    for (int x = 0; x < a.width(); ++x) {
      const int dr = std::abs(qRed(la[x]) - qRed(le[x]));
      const int dg = std::abs(qGreen(la[x]) - qGreen(le[x]));
      const int db = std::abs(qBlue(la[x]) - qBlue(le[x]));
      sum += dr + dg + db;
      const int m = std::max({dr, dg, db});
      if (m > d.worst) {
        d.worst = m;
        d.worstAt = QPoint(x, y);
      }
    }
  }
  // The mean is per channel: one pixel off by 3 in one channel of a 1 x 1 image gives 1.
  d.mean = sum / (3.0 * a.width() * a.height());
  return d;
}

std::string describe(const Difference& d) {
  std::ostringstream s;
  if (d.sizeDiffers) return "the sizes differ";
  s << "worst channel difference " << d.worst << " at (" << d.worstAt.x() << "," << d.worstAt.y()
    << "), mean " << d.mean;
  return s.str();
}

namespace {
QRgb sample(const QImage& img, double fx, double fy) {
  // Clamping repeats the edge pixels for points just outside the image, and x1/y1 stop at the last
  // column and row.
  fx = std::clamp(fx, 0.0, double(img.width() - 1));
  fy = std::clamp(fy, 0.0, double(img.height() - 1));
  const int x0 = int(fx), y0 = int(fy);
  const int x1 = std::min(x0 + 1, img.width() - 1), y1 = std::min(y0 + 1, img.height() - 1);
  const double ax = fx - x0, ay = fy - y0;
  // Each channel is blended from its four neighbours, with shift 16, 8 or 0 picking red, green or
  // blue; at fx = 2.25, column 2 weighs 0.75 and column 3 weighs 0.25.
  auto mix = [&](int shift) {
    auto c = [&](int x, int y) { return double((img.pixel(x, y) >> shift) & 0xff); };
    const double top = c(x0, y0) * (1 - ax) + c(x1, y0) * ax;
    const double bottom = c(x0, y1) * (1 - ax) + c(x1, y1) * ax;
    return int(std::lround(top * (1 - ay) + bottom * ay));
  };
  return qRgb(mix(16), mix(8), mix(0));
}
}  // namespace

QImage resampled(const QImage& picture, const QRectF& source, QSize size) {
  QImage out(size, QImage::Format_RGB32);
  // Each output pixel's centre maps back to source coordinates. For a 256-wide source scaled to
  // 66, sx ≈ 3.88, so output x = 0 reads at about 1.44.
  const double sx = source.width() / size.width(), sy = source.height() / size.height();
  for (int y = 0; y < size.height(); ++y)
    for (int x = 0; x < size.width(); ++x)
      out.setPixel(x, y, sample(picture, source.x() + (x + 0.5) * sx - 0.5, source.y() + (y + 0.5) * sy - 0.5));
  return out;
}

QImage expectedIcon(const QImage& picture, QPoint corner, int size) {
  return resampled(picture, QRectF(corner, QSizeF(size, size)), QSize(66, 66)).copy(0, 0, 64, 64);
}

std::optional<QPoint> locate(const QImage& haystack, const QImage& needle, const QRect& area) {
  const QImage h = haystack.convertToFormat(QImage::Format_RGB32);
  const int w = needle.width(), ht = needle.height();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x) {
      // Corners where the needle would stick out of the haystack are skipped, so area may reach
      // past its edges.
      if (x < 0 || y < 0 || x + w > h.width() || y + ht > h.height()) continue;
      // Not QImage's ==: it also weighs the colour space a screenshot carries.
      if (compare(h.copy(x, y, w, ht), needle).worst == 0) return QPoint(x, y);
    }
  return std::nullopt;
}

}  // namespace e2e
