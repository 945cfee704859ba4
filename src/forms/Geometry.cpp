/*
 * Keeps each control's position and size twice: as a widget property holding the exact value set,
 * and as the widget's pixel geometry. A reader returns the stored value while it still rounds to
 * the current pixel figure; otherwise it converts the pixels, so a move or resize made elsewhere
 * beats a stale stored value. Units are pixels when the parent is marked with the pixel scale and
 * twips otherwise. Window sizes are always in twips and include the frame.
 */
#include "forms/Geometry.h"

#include "forms/Screen.h"

#include <QVariant>
#include <cmath>

namespace forms {

namespace {

// A widget with no parent is always measured in twips.
bool pixelUnits(const QWidget* w) { return w->parentWidget() && hasPixelScale(w->parentWidget()); }

double unitsPerPixel(const QWidget* w, bool horizontal) {
  if (pixelUnits(w)) return 1.0;
  return horizontal ? Screen::TwipsPerPixelX : Screen::TwipsPerPixelY;
}

// Rounds halves away from zero. At 15 twips per pixel, 16150 twips is 1076.67 pixels, which rounds
// to 1077.
int toPixels(const QWidget* w, double v, bool horizontal) { return int(std::lround(v / unitsPerPixel(w, horizontal))); }

// Stored value when it still matches the widget's pixel figure, else the pixel
// figure converted.
double read(const QWidget* w, const char* name, int actual, bool horizontal) {
  const QVariant stored = w->property(name);
  // For example, with 16150 stored and a width of 1077 the reader returns 16150. Once the widget
  // is resized to 1100, the two no longer match and the reader returns 1100 × 15 = 16500.
  if (stored.isValid() && toPixels(w, stored.toDouble(), horizontal) == actual) return stored.toDouble();
  return actual * unitsPerPixel(w, horizontal);
}

}  // namespace

void setPixelScale(QWidget* container, bool pixels) { container->setProperty("gsPixelScale", pixels); }
bool hasPixelScale(const QWidget* container) { return container->property("gsPixelScale").toBool(); }

double Left(const QWidget* w) { return read(w, "gsLeft", w->x(), true); }
double Top(const QWidget* w) { return read(w, "gsTop", w->y(), false); }
double Width(const QWidget* w) { return read(w, "gsWidth", w->width(), true); }
double Height(const QWidget* w) { return read(w, "gsHeight", w->height(), false); }

void setLeft(QWidget* w, double v) {
  // The property is stored before the move, so a read straight afterwards returns the exact value.
  w->setProperty("gsLeft", v);
  w->move(toPixels(w, v, true), w->y());
}
void setTop(QWidget* w, double v) {
  w->setProperty("gsTop", v);
  w->move(w->x(), toPixels(w, v, false));
}
void setWidth(QWidget* w, double v) {
  w->setProperty("gsWidth", v);
  // A value that rounds below zero is stored as given but resizes to 0 pixels. Because it then no
  // longer matches, Width reads back 0.
  w->resize(std::max(0, toPixels(w, v, true)), w->height());
}
void setHeight(QWidget* w, double v) {
  w->setProperty("gsHeight", v);
  w->resize(w->width(), std::max(0, toPixels(w, v, false)));
}
void place(QWidget* w, double left, double top, double width, double height) {
  setLeft(w, left);
  setTop(w, top);
  setWidth(w, width);
  setHeight(w, height);
}

namespace {
// The same rule as read, with a fixed twips-per-pixel ratio, because windows ignore any pixel
// scale.
double readWindow(const QWidget* w, const char* name, int actual, double tpp) {
  const QVariant stored = w->property(name);
  if (stored.isValid() && std::lround(stored.toDouble() / tpp) == actual) return stored.toDouble();
  return actual * tpp;
}
}  // namespace

double WindowWidth(const QWidget* w) { return readWindow(w, "gsWinWidth", w->frameGeometry().width(), Screen::TwipsPerPixelX); }
double WindowHeight(const QWidget* w) { return readWindow(w, "gsWinHeight", w->frameGeometry().height(), Screen::TwipsPerPixelY); }

void setWindowWidth(QWidget* w, double twips) {
  w->setProperty("gsWinWidth", twips);
  // The frame is the outer size minus the inner size. It is taken off so that the outer size comes
  // out at the twips asked: with a 16-pixel frame, 12000 twips at 15 per pixel gives 800 outer and
  // a resize to 784.
  const int frame = w->frameGeometry().width() - w->width();
  w->resize(int(std::lround(twips / Screen::TwipsPerPixelX)) - frame, w->height());
}
void setWindowHeight(QWidget* w, double twips) {
  w->setProperty("gsWinHeight", twips);
  const int frame = w->frameGeometry().height() - w->height();
  w->resize(w->width(), int(std::lround(twips / Screen::TwipsPerPixelY)) - frame);
}
// Window positions store no property, so no exact value is kept for them.
void setWindowLeft(QWidget* w, double twips) { w->move(int(std::lround(twips / Screen::TwipsPerPixelX)), w->y()); }
void setWindowTop(QWidget* w, double twips) { w->move(w->x(), int(std::lround(twips / Screen::TwipsPerPixelY))); }

}  // namespace forms
