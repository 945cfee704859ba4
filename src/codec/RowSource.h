#pragma once
// Pictures handed to the writers a band of rows at a time, so that a picture
// read back from a file never has to be held whole in memory to be written.

#include <QImage>
#include <cstdint>

namespace codec {

class RowSource {
 public:
  virtual ~RowSource() = default;
  virtual int width() const = 0;
  virtual int height() const = 0;
  // Fills rows [y, y + count) into dst, each row width() pixels of 32-bit
  // premultiplied 0xAARRGGBB (QImage::Format_ARGB32_Premultiplied layout,
  // which for opaque pixels is RGB32's 0xffRRGGBB), rows dstStride bytes
  // apart. Throws forms::RuntimeError when the rows cannot be read.
  virtual void readRows(int y, int count, uint32_t* dst, qsizetype dstStride) = 0;
  // Whether any pixel is less than opaque; when not, every pixel is 0xffRRGGBB.
  virtual bool hasAlpha() const { return false; }
  // The whole picture when it is already in memory (lets writers skip
  // copying): RGB32, or premultiplied ARGB32 holding what readRows gives.
  virtual const QImage* image() const { return nullptr; }
};

// A picture in memory, any format; rows come out as RGB32 or premultiplied
// ARGB32. A picture that may have transparency is looked at once, here.
class ImageRowSource final : public RowSource {
 public:
  explicit ImageRowSource(QImage image);
  int width() const override { return image_.width(); }
  int height() const override { return image_.height(); }
  void readRows(int y, int count, uint32_t* dst, qsizetype dstStride) override;
  bool hasAlpha() const override { return alpha_; }
  const QImage* image() const override { return &image_; }

 private:
  QImage image_;  // RGB32 or premultiplied ARGB32
  bool alpha_ = false;
};

}  // namespace codec
