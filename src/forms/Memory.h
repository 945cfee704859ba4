#pragma once
// Whether a picture of a given size can be held: pictures are 4 bytes a pixel
// and must leave room for the undo copy and the rest of the program.

#include <cstdint>

namespace forms {

bool canHoldPicture(int64_t width, int64_t height);

}  // namespace forms
