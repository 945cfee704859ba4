#pragma once
// The screen as the program's layout sees it: twips per pixel and its size.

#include <QtGlobal>

namespace forms {

struct Screen {
  // 15 at the usual setting (96 dots per inch). Tests may change them.
  static double TwipsPerPixelX;
  static double TwipsPerPixelY;
  // Screen size in twips.
  static double Width();
  static double Height();

  static int toPixelsX(double twips) { return qRound(twips / TwipsPerPixelX); }
  static int toPixelsY(double twips) { return qRound(twips / TwipsPerPixelY); }
};

}  // namespace forms
