#pragma once
// A picture that was drawn rather than stored as pixels: what a reader keeps
// of a vector file so that the drawing can be rendered again at another size,
// sharp, instead of having its pixels scaled.

#include <QImage>
#include <QSize>

namespace codec {

class Drawing {
 public:
  virtual ~Drawing() = default;

  // The size the file asks for, which its first picture was rendered at.
  virtual QSize naturalSize() const = 0;

  // The whole drawing fitted to exactly `size` pixels, finished as its reader
  // finishes a picture. Throws forms::RuntimeError when that size cannot be
  // had (out of memory) or the drawing cannot be played at it.
  virtual QImage render(QSize size) const = 0;
};

}  // namespace codec
