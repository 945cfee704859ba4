/*
 * Works out the picture ceiling once from the physical page count and page size, then checks
 * requested sizes against it at four bytes per pixel.
 */
#include "forms/Memory.h"

#include <unistd.h>

namespace forms {

int64_t pictureCeilingBytes() {
  // The ceiling is computed on the first call and cached.
  static const int64_t ceiling = [] {
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0) return int64_t(2) << 30;
    return int64_t(pages) * pageSize / 2;
  }();
  return ceiling;
}

bool canHoldPicture(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  // With both sides capped at 100,000, the product reaches at most 4×10^10, which fits in int64_t.
  return width * height * 4 <= pictureCeilingBytes();
}

}  // namespace forms
