#pragma once
// Pictures the windows carry as design data, drawn here once.

#include <QImage>

namespace art {

QImage logo();             // 138 x 48, the maker's logo
QImage appIcon(int size);  // size x size, the program's icon: the logo's glyph on its field
QImage errorSymbol();      // 64 x 64, red square with a white circled cross
QImage questionSymbol();   // 64 x 64, blue square with a white question mark
QImage infoSymbol();       // 32 x 32, the information window's icon
QImage grid();             // 1600 x 1600 grid the work surface starts with
QImage whiteSheet();       // 256 x 256 white, the index sheet template

}  // namespace art

// The maker's web address shown under the logo and in the help window.
inline constexpr const char* kWebAddress = "glyphsmith.example";
