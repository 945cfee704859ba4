// The canvas refit after every change of the work image's size.

#include "app/Atelier.h"
#include "app/ScrollBars.h"
#include "forms/Geometry.h"
#include "forms/RuntimeError.h"
#include "forms/Screen.h"
#include "forms/Vb.h"

#include <QLabel>

using namespace forms;

namespace {
// One step of the refit under the caller's error mode: skipped when it fails,
// or let through to end the caller.
void attempt(bool skipFailures, const std::function<void()>& step) {
  if (skipFailures)
    Step(step);
  else
    step();
}
}  // namespace

double Atelier::Picture1ScaleWidth() const { return Width(Picture1) - 2 * Picture1->frameWidth(); }
double Atelier::Picture1ScaleHeight() const { return Height(Picture1) - 2 * Picture1->frameWidth(); }

void Atelier::RefitScrollRanges(bool sizePanel, bool skipFailures) {
  auto run = [skipFailures](const std::function<void()>& step) { attempt(skipFailures, step); };
  const double tx = Screen::TwipsPerPixelX, ty = Screen::TwipsPerPixelY;
  const float sw = float(Picture1ScaleWidth()), sh = float(Picture1ScaleHeight());
  run([&] {
    if (float(Width(FONDO) / tx) < float(Width(Picture1))) HScroll1->setVisible(true);
  });
  run([&] {
    if (float(Height(FONDO) / ty) < float(Height(Picture1))) VScroll1->setVisible(true);
  });
  if (sizePanel) run([&] { Panel5->setText(CStrSingle(sw) + QStringLiteral(" x ") + CStrSingle(sh)); });
  run([&] { st.ImageW = CLng(sw); });
  run([&] { st.ImageH = CLng(sh); });
  const ScrollNumbers n = scrollNumbers();
  run([&] { SetScrollMax(HScroll1, n.round(sw - Width(FONDO) / tx)); });
  run([&] { SetScrollMax(VScroll1, n.round(sh - Height(FONDO) / ty)); });
  for (QScrollBar* bar : {HScroll1, VScroll1}) {
    run([&] { bar->setSingleStep(n.add(std::abs(ScrollMax(bar) / 16), 1)); });
    run([&] { bar->setPageStep(n.add(std::abs(ScrollMax(bar) / 4), 1)); });
  }
  run([&] { HScroll1->raise(); });
  run([&] { VScroll1->raise(); });
  // A bar is of use whenever the picture reaches past the view that way,
  // whatever changed its size: an open, a paste, an edit or the window.
  for (QScrollBar* bar : {HScroll1, VScroll1})
    run([&] {
      if (ScrollMax(bar) > 0) bar->setEnabled(true);
    });
}

void Atelier::RefitCanvas(bool verticalFirst, bool skipFailures) {
  RefitScrollRanges(true, skipFailures);
  auto run = [skipFailures](const std::function<void()>& step) { attempt(skipFailures, step); };
  if (verticalFirst) {
    run([&] { VScroll1->setValue(0); });
    run([&] { HScroll1->setValue(0); });
  } else {
    run([&] { HScroll1->setValue(0); });
    run([&] { VScroll1->setValue(0); });
  }
  // Setting a value that is already 0 moves nothing; the view still belongs
  // at the top-left, also for the first picture after the start-up grid.
  ScrollMapping();
}
