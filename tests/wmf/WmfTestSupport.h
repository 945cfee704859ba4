/*
 * Gives the metafile tests one way to play bytes and one way to judge the result. `render` hands a
 * byte array straight to `codec::wmf::renderWmf`. `px`, `hex` and `EXPECT_PIXEL` compare colours
 * as six-digit hex strings, so a failure prints both colours and the point. `darkPixels` counts
 * ink in an area. `stretchDib` appends a StretchDIBits record through `MetafileWriter::record`.
 */
#pragma once
// What the metafile tests share: rendering bytes, and checking pixels.

#include <gtest/gtest.h>

#include <QImage>
#include <QString>
#include <cstdint>
#include <string>

#include "codec/metafile/Wmf.h"
#include "wmf/MetafileWriter.h"

namespace wmftest {

inline const QRgb kWhite = qRgb(255, 255, 255);
inline const QRgb kBlack = qRgb(0, 0, 0);
inline const QRgb kRed = qRgb(255, 0, 0);
inline const QRgb kGreen = qRgb(0, 255, 0);
inline const QRgb kBlue = qRgb(0, 0, 255);

inline QImage render(const QByteArray& bytes) {
  return codec::wmf::renderWmf(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()));
}

// Alpha is forced to opaque, so a pixel compares by its red, green and blue alone, whatever alpha
// the image holds.
inline QRgb px(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000u; }

// Alpha is masked off and the number padded to six digits: kBlue, 0xFF0000FF, becomes "0000ff".
inline std::string hex(QRgb c) { return QString::number(c & 0xFFFFFF, 16).rightJustified(6, '0').toStdString(); }

#define EXPECT_PIXEL(image, x, y, color) \
  EXPECT_EQ(wmftest::hex(wmftest::px(image, x, y)), wmftest::hex(color)) << "at (" << (x) << ", " << (y) << ")"

inline int darkPixels(const QImage& image, QRect area) {
  int count = 0;
  // The area is clipped to the image first, so a rectangle reaching past an edge counts only
  // pixels inside it, and one wholly outside counts zero.
  area &= image.rect();
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (qGray(image.pixel(x, y)) < 128) ++count;
  return count;
}

// A StretchDIBits of `packedDib` onto the logical rectangle.
inline MetafileWriter& stretchDib(MetafileWriter& w, QRect dest, QRect src, const QByteArray& packedDib,
                                  uint32_t rop = 0x00CC0020) {
  // Fields go in stored order, the reverse of the arguments: the 32-bit operation, a zero word,
  // then the source height, width, y and x, then the destination's, and the packed DIB last.
  return w.record(0x0F43, Params()
                              .d(rop)
                              .w(0)
                              .w(src.height())
                              .w(src.width())
                              .w(src.y())
                              .w(src.x())
                              .w(dest.height())
                              .w(dest.width())
                              .w(dest.y())
                              .w(dest.x())
                              .raw(packedDib));
}

}  // namespace wmftest
