/*
 * Gives the primary screen's size in twips: its pixel size times the shared per-pixel factors, or
 * 1024 by 768 pixels when there is no primary screen.
 */
#include "forms/Screen.h"

#include <QGuiApplication>
#include <QScreen>

namespace forms {

double Screen::TwipsPerPixelX = 15;
double Screen::TwipsPerPixelY = 15;

double Screen::Width() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return (s ? s->geometry().width() : 1024) * TwipsPerPixelX;
}

double Screen::Height() {
  const QScreen* s = QGuiApplication::primaryScreen();
  return (s ? s->geometry().height() : 768) * TwipsPerPixelY;
}

}  // namespace forms
