#pragma once
// Which of the pictures the program holds were rendered from a drawing (a
// metafile or an SVG opened from a file), so that resizing one renders the
// drawing again instead of scaling its pixels.
//
// A picture is known by its identity: every edit makes a new picture, so an
// edited picture is simply not known here and is a plain picture from then
// on, while the undo snapshot, which is the very picture that was shown,
// stays known.

#include "codec/Drawing.h"

#include <QImage>
#include <memory>
#include <utility>
#include <vector>

class DrawnPictures {
 public:
  // Notes that `picture` is `drawing` rendered (nothing when either is null),
  // and forgets every picture but it and `alsoKept`.
  void remember(const QImage& picture, std::shared_ptr<const codec::Drawing> drawing, const QImage& alsoKept);

  // The drawing a picture was rendered from; null for a plain picture.
  std::shared_ptr<const codec::Drawing> drawingOf(const QImage& picture) const;

 private:
  std::vector<std::pair<qint64, std::shared_ptr<const codec::Drawing>>> entries_;
};
