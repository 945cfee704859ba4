#pragma once
// Which pictures the program takes on: held as 32-bit pixels, a picture must
// fit in half of the machine's physical memory (the rest is for its undo copy,
// the scratch surface and everything else), and no side may pass 100,000
// pixels. The same ceiling holds for a picture opened, pasted or made by the
// program itself.

#include <cstdint>

namespace forms {

inline constexpr int64_t kMaxPictureSide = 100000;

// Half of physical memory in bytes (2 GiB when the system cannot tell).
int64_t pictureCeilingBytes();

// Whether a width x height picture lies within the ceiling; false for sizes
// that are not positive.
bool canHoldPicture(int64_t width, int64_t height);

}  // namespace forms
