// Viewport: scroll mapping, the right-button pan and the pointer-left erase.

#include "app/Atelier.h"
#include "app/ScrollBars.h"
#include "forms/Geometry.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

using namespace forms;

// The maximum as computed, possibly negative; 0 for a bar that was never given one.
int32_t ScrollMax(const QScrollBar* bar) { return bar->property("gsMax").toInt(); }

void SetScrollMax(QScrollBar* bar, int32_t max) {
  bar->setProperty("gsMax", max);
  // The bar's own range never goes below 0: a max of -40 gives a range of 0..0 while ScrollMax
  // still returns -40.
  bar->setRange(0, std::max<int32_t>(0, max));
}

ScrollNumbers ScrollNumbers::forPicture(double width, double height) {
  // Wide only when a side exceeds 32767 pixels.
  return ScrollNumbers(width > INT16_MAX || height > INT16_MAX);
}

int32_t ScrollNumbers::round(double value) const { return wide_ ? CLng(value) : CInt(value); }

int32_t ScrollNumbers::add(int32_t a, int32_t b) const { return round(double(a) + double(b)); }

int32_t ScrollNumbers::sub(int32_t a, int32_t b) const { return round(double(a) - double(b)); }

ScrollNumbers Atelier::scrollNumbers() const {
  return ScrollNumbers::forPicture(Picture1ScaleWidth(), Picture1ScaleHeight());
}

void Atelier::ScrollMapping() {
  const ScrollNumbers n = scrollNumbers();
  // The surface moves against the scroll value: a value of 120 puts its left at -120.
  Step([&] { setLeft(Picture1, n.sub(0, HScroll1->value())); });
  Step([&] { setTop(Picture1, n.sub(0, VScroll1->value())); });
}

void Atelier::SpostaPic() {
  if (st.ImageLoaded == 0) return;
  // No pointer movement since the last step leaves everything as it is.
  if (st.PanStartX == st.PanCurX && st.PanStartY == st.PanCurY) return;
  const ScrollNumbers n = scrollNumbers();
  // 64-bit, so that h + dx cannot overflow before the range check.
  const int64_t h = HScroll1->value(), v = VScroll1->value();
  const int64_t hMax = ScrollMax(HScroll1), vMax = ScrollMax(VScroll1);
  int32_t dx = 0, dy = 0;
  Step([&] { dx = n.sub(st.PanCurX, st.PanStartX); });
  Step([&] { dy = n.sub(st.PanCurY, st.PanStartY); });
  const int64_t h2 = h + dx, v2 = v + dy;
  // A step that would leave 0..max moves that bar no further, yet the pan position below still
  // advances.
  if (h2 >= 0 && h2 <= hMax) HScroll1->setValue(int(h2));
  if (v2 >= 0 && v2 <= vMax) VScroll1->setValue(int(v2));
  Step([&] { st.PanCurX = n.add(st.PanCurX, dx); });
  Step([&] { st.PanCurY = n.add(st.PanCurY, dy); });
  // Start catches up with current, so the next call measures only new movement.
  st.PanStartX = st.PanCurX;
  st.PanStartY = st.PanCurY;
  Picture1->update();
}

void Atelier::PointerLeft() {
  // Clears the surface once; while RulerErased holds -1, further calls do nothing.
  if (st.RulerErased == 0) {
    Picture1->Cls();
    st.RulerErased = -1;
  }
}
