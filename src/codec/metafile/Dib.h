#pragma once
// Device-independent bitmaps as metafiles embed them: a header, a colour
// table and the bits, packed together inside one record.

#include <QImage>
#include <QList>
#include <QSize>
#include <cstddef>
#include <cstdint>

namespace codec::wmf {

enum ColorUsage { kDibRgbColors = 0, kDibPalColors = 1, kDibPalIndices = 2 };

// The logical palette a metafile starts with: the twenty static colours.
const QList<QRgb>& defaultPalette();

// A packed DIB found in a record, its header, colour table and the extent of
// its bits all checked on construction; the pixels are only decoded on
// request. Throws RuntimeError 481 for a malformed DIB: a header size of 0
// or one no bitmap uses, sizes out of range, a colour table or bits longer
// than the record.
class Dib {
 public:
  // `palette` is the selected logical palette, for colour tables that hold
  // palette indices. `rowsPresent` limits how many scan lines the bits hold
  // (banded output); negative means all of them.
  Dib(const uchar* data, size_t size, int colorUsage, const QList<QRgb>& palette, int rowsPresent = -1);

  int width() const { return width_; }
  int fullHeight() const { return fullHeight_; }  // as declared
  int rows() const { return rows_; }              // scan lines the bits hold
  bool topDown() const { return topDown_; }
  // Embedded JPEG and PNG bits are not drawn.
  bool drawable() const { return drawable_ && rows_ > 0; }

  // The rows present as a top-down Format_RGB32 picture; null if not drawable.
  QImage toImage() const;
  // The same, but 32-bit bits keep their fourth byte as premultiplied alpha
  // (Format_ARGB32_Premultiplied), as blending with alpha reads them.
  QImage toImageWithAlpha() const;

 private:
  const uchar* bits_ = nullptr;
  size_t bitsSize_ = 0;
  int width_ = 0, fullHeight_ = 0, rows_ = 0;
  int bitCount_ = 0;
  uint32_t compression_ = 0;
  uint32_t masks_[3] = {0, 0, 0};
  bool topDown_ = false;
  bool drawable_ = true;
  QRgb colors_[256] = {};
};

}  // namespace codec::wmf
