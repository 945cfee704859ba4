#pragma once
// The picture the end-to-end runs open, and how what the program shows or
// writes is compared with what it should be.

#include <QImage>
#include <QPoint>
#include <QRect>
#include <optional>
#include <string>

namespace e2e {

// Red grows to the right, green downwards, blue waves both ways: no two
// spots alike, so a shifted, mirrored, turned or wrongly scaled result shows,
// and smooth enough that an honest rescale stays close to the sampled
// expectation whatever filter the program uses.
QImage testPicture(QSize size = {900, 700});

struct Difference {
  int worst = 0;       // largest difference of one channel of one pixel
  double mean = 0;     // mean difference over all channels of all pixels
  QPoint worstAt;
  bool sizeDiffers = false;
};
Difference compare(const QImage& actual, const QImage& expected);
std::string describe(const Difference& d);

// source (in picture pixels) resampled to size, each pixel read bilinearly at its centre.
QImage resampled(const QImage& picture, const QRectF& source, QSize size);

// What a capture of the size x size square whose top-left corner is corner
// gives: the square stretched to 66 x 66, of which the icon keeps the
// top-left 64 x 64.
QImage expectedIcon(const QImage& picture, QPoint corner, int size);

// The first corner in area at which haystack holds needle exactly.
std::optional<QPoint> locate(const QImage& haystack, const QImage& needle, const QRect& area);

}  // namespace e2e
