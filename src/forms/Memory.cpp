#include "forms/Memory.h"

#include <unistd.h>

namespace forms {

bool canHoldPicture(int64_t width, int64_t height) {
  if (width <= 0 || height <= 0) return false;
  // Sides the surfaces and scroll ranges can take.
  if (width > 32767 || height > 32767) return false;
  const int64_t bytes = width * height * 4;
  const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
  const int64_t physical = (pages > 0 && pageSize > 0) ? int64_t(pages) * pageSize : (int64_t(4) << 30);
  // The work image, its undo snapshot and a scratch copy must fit together.
  return bytes <= physical / 4;
}

}  // namespace forms
