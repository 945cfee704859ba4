/*
 * Finds a drawing again from the picture it went with, keyed by the picture's cache key, so an
 * edited copy no longer matches. Keys stay unique, and at most two entries live: alsoKept's and
 * the newest.
 */
#include "image/DrawnPictures.h"

#include <algorithm>

void DrawnPictures::remember(const QImage& picture, std::shared_ptr<const codec::Drawing> drawing,
                             const QImage& alsoKept) {
  const qint64 kept = alsoKept.isNull() ? 0 : alsoKept.cacheKey();
  std::erase_if(entries_, [&](const auto& e) { return e.first != kept || e.first == picture.cacheKey(); });
  if (drawing && !picture.isNull()) entries_.emplace_back(picture.cacheKey(), std::move(drawing));
}

std::shared_ptr<const codec::Drawing> DrawnPictures::drawingOf(const QImage& picture) const {
  if (picture.isNull()) return nullptr;
  const auto it = std::find_if(entries_.begin(), entries_.end(),
                               [&](const auto& e) { return e.first == picture.cacheKey(); });
  return it == entries_.end() ? nullptr : it->second;
}
