#pragma once
// Positions and sizes of controls in their container's scale: twips for
// controls on the window (and inside twips containers), pixels inside
// containers with a pixel scale. Values are kept exactly as set (16150 twips
// stays 16150 although it is no whole number of pixels) as long as the
// control keeps the pixel geometry they gave.

#include <QWidget>

namespace forms {

// Marks a container whose children are placed in pixels.
void setPixelScale(QWidget* container, bool pixels = true);
bool hasPixelScale(const QWidget* container);

double Left(const QWidget* w);
double Top(const QWidget* w);
double Width(const QWidget* w);
double Height(const QWidget* w);
void setLeft(QWidget* w, double v);
void setTop(QWidget* w, double v);
void setWidth(QWidget* w, double v);
void setHeight(QWidget* w, double v);
void place(QWidget* w, double left, double top, double width, double height);

// The outer size of a top-level window, in twips.
double WindowWidth(const QWidget* window);
double WindowHeight(const QWidget* window);
void setWindowWidth(QWidget* window, double twips);
void setWindowHeight(QWidget* window, double twips);
void setWindowLeft(QWidget* window, double twips);
void setWindowTop(QWidget* window, double twips);

}  // namespace forms
