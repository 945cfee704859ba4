#pragma once
// Playing enhanced metafiles written in the tests, and the boxes and rows
// their checks are made of.

#include <gtest/gtest.h>

#include <QImage>
#include <vector>

#include "codec/metafile/Emf.h"
#include "forms/RuntimeError.h"
#include "wmf/EmfWriter.h"
#include "wmf/WmfTestSupport.h"

namespace wmftest {

inline QImage play(const QByteArray& bytes, QSize target = {}) {
  return codec::wmf::renderEmf(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), target);
}

inline int refusal(const QByteArray& bytes) {
  try {
    play(bytes);
  } catch (const forms::RuntimeError& e) {
    return e.number();
  }
  return 0;
}

// A red rectangle, 10 to 30 across and 20 to 40 down, in logical units.
inline EmfWriter& redBox(EmfWriter& w) { return w.nullPen(1).brush(2, kRed).select(1).select(2).rectangle(10, 20, 30, 40); }

// Where red is drawn, as a box of picture pixels.
inline QRect redArea(const QImage& image) {
  QRect r;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (px(image, x, y) == kRed) r |= QRect(x, y, 1, 1);
  return r;
}

// Boxes equal to a pixel on each side: rounding of fractional units.
#define EXPECT_BOX(got, want)                                             \
  do {                                                                    \
    const QRect g_ = (got), w_ = (want);                                  \
    EXPECT_NEAR(g_.left(), w_.left(), 1) << "left";                       \
    EXPECT_NEAR(g_.top(), w_.top(), 1) << "top";                          \
    EXPECT_NEAR(g_.right(), w_.right(), 1) << "right";                    \
    EXPECT_NEAR(g_.bottom(), w_.bottom(), 1) << "bottom";                 \
  } while (0)

// A rectangle drawn without a pen leaves out its right and bottom edges and
// one pixel more: (10, 20)-(30, 40) fills 10 to 28 and 20 to 38.
inline const QRect kRedBoxPixels(QPoint(10, 20), QPoint(28, 38));

// Bottom-up 24-bit rows, each a list of colours, padded.
inline QByteArray rows24(std::initializer_list<std::vector<QRgb>> rowsTopFirst, int* width = nullptr) {
  std::vector<QByteArray> rows;
  for (const auto& row : rowsTopFirst) {
    QByteArray b;
    for (QRgb c : row) b.append(char(qBlue(c))).append(char(qGreen(c))).append(char(qRed(c)));
    while (b.size() % 4) b.append('\0');
    rows.push_back(b);
    if (width) *width = int(row.size());
  }
  QByteArray out;
  for (auto it = rows.rbegin(); it != rows.rend(); ++it) out += *it;
  return out;
}

}  // namespace wmftest
