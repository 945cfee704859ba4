// Viewport: scroll mapping, the right-button pan and the pointer-left erase.

#include "app/Atelier.h"
#include "app/ScrollBars.h"
#include "forms/Geometry.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

using namespace forms;

int16_t ScrollMax(const QScrollBar* bar) { return int16_t(bar->property("gsMax").toInt()); }

void SetScrollMax(QScrollBar* bar, int16_t max) {
  bar->setProperty("gsMax", int(max));
  bar->setRange(0, std::max<int>(0, max));
}

void Atelier::ScrollMapping() {
  Step([&] { setLeft(Picture1, SubInt(0, int16_t(HScroll1->value()))); });
  Step([&] { setTop(Picture1, SubInt(0, int16_t(VScroll1->value()))); });
}

void Atelier::SpostaPic() {
  if (st.ImageLoaded == 0) return;
  if (st.PanStartX == st.PanCurX && st.PanStartY == st.PanCurY) return;
  const int32_t h = HScroll1->value(), v = VScroll1->value();
  const int32_t hMax = ScrollMax(HScroll1), vMax = ScrollMax(VScroll1);
  int16_t dx = 0, dy = 0;
  Step([&] { dx = SubInt(st.PanCurX, st.PanStartX); });
  Step([&] { dy = SubInt(st.PanCurY, st.PanStartY); });
  const int32_t h2 = h + dx, v2 = v + dy;
  if (h2 >= 0 && h2 <= hMax) HScroll1->setValue(h2);
  if (v2 >= 0 && v2 <= vMax) VScroll1->setValue(v2);
  Step([&] { st.PanCurX = AddInt(st.PanCurX, dx); });
  Step([&] { st.PanCurY = AddInt(st.PanCurY, dy); });
  st.PanStartX = st.PanCurX;
  st.PanStartY = st.PanCurY;
  Picture1->update();
}

void Atelier::PointerLeft() {
  if (st.RulerErased == 0) {
    Picture1->Cls();
    st.RulerErased = -1;
  }
}
