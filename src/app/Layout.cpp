// The layout pass that runs whenever the window changes size.

#include "app/Atelier.h"
#include "app/ScrollBars.h"
#include "forms/Geometry.h"
#include "forms/RuntimeError.h"
#include "forms/Screen.h"
#include "forms/Vb.h"

#include <QDate>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using namespace forms;

void Atelier::LayoutPass() {
  // Some heights and widths below are divided by these before they are set.
  const double tx = Screen::TwipsPerPixelX, ty = Screen::TwipsPerPixelY;
  Step([&] {
    // Keeps the window at least 16150 twips wide.
    if (WindowWidth(this) < 16150) setWindowWidth(this, 16150);
  });
  Step([&] {
    if (WindowHeight(this) < 11530) setWindowHeight(this, 11520);
  });
  Step([&] {
    // Centred only in the normal state: a 16150-twip window on a 19200-twip screen gets left 9600
    // - 8075 = 1525.
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen))) {
      setWindowLeft(this, Screen::Width() / 2 - WindowWidth(this) / 2);
      setWindowTop(this, Screen::Height() / 2 - WindowHeight(this) / 2);
    }
  });
  Step([&] { setWidth(Panel3, WindowWidth(this) - Left(Panel3) - 300); });
  Step([&] { Panel1->setText(FormatDate(QDate::currentDate())); });
  Step([&] { setLeft(List1, WindowWidth(this) - 5600); });
  // Depends on Command2's top, which the next two steps move.
  Step([&] { setHeight(List1, Top(Command2) - Top(List1) - 100); });
  Step([&] { setLeft(Command2, WindowWidth(this) - 5600); });
  Step([&] { setTop(Command2, WindowHeight(this) - 2000); });
  // Repeated now that Command2 has moved, since the first result used its old top.
  Step([&] { setHeight(List1, Top(Command2) - Top(List1) - 100); });
  // FONDO fills the space left of List1, 300 twips short of it.
  Step([&] { setWidth(FONDO, Left(List1) - Left(FONDO) - 300); });
  Step([&] { setHeight(FONDO, Top(Command2) - Top(FONDO) + 160); });
  Step([&] { setTop(Logo, Height(List1) / ty - 80); });
  Step([&] { setTop(lblWWW, Top(Logo) + Height(Logo)); });
  // Only before any picture is loaded does the work surface follow FONDO; after that its size is
  // the picture's.
  if (st.ImageLoaded == 0) {
    Step([&] { setHeight(Picture1, Height(FONDO) / ty); });
    Step([&] { setWidth(Picture1, Width(FONDO) / tx); });
  }
  // The bars sit 20 twips outside FONDO's right and bottom edges and span its sides.
  Step([&] { setLeft(VScroll1, Left(FONDO) + Width(FONDO) + 20); });
  Step([&] { setTop(HScroll1, Top(FONDO) + Height(FONDO) + 20); });
  Step([&] { setWidth(HScroll1, Width(FONDO)); });
  Step([&] { setHeight(VScroll1, Height(FONDO)); });
  // The same figures as after every change of the work image, but the view
  // stays where it is.
  RefitScrollRanges(st.ImageLoaded == -1, true);
  Step([&] {
    // The two helper surfaces are placed past the window's right and bottom edges, out of view.
    setTop(picSave, WindowHeight(this) + 100);
    setLeft(picSave, WindowWidth(this) + 100);
    setTop(picCopy, WindowHeight(this) + 100);
    setLeft(picCopy, WindowWidth(this) + 100);
  });
  // Only a bar with nothing to scroll is disabled; the ranges above have
  // enabled the others.
  for (QScrollBar* bar : {HScroll1, VScroll1})
    Step([&] {
      // A maximum of 0 or below means the picture fits the viewport, as SetScrollMax keeps it.
      if (ScrollMax(bar) <= 0) bar->setEnabled(false);
    });
}
