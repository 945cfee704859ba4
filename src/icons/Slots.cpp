// The icon slots: capture into the slot cycle, marking, selection, clearing.

#include "app/Atelier.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>

using namespace forms;

namespace {
template <class T>
T* element(std::array<T*, 18>& controls, int index) {
  if (index < 0 || index >= 18) throw RuntimeError(ErrSubscript, QStringLiteral("Indice fuori dall'intervallo"));
  return controls[size_t(index)];
}
}  // namespace

void Atelier::CaptureIcon(float& x, float& y) {
  const int16_t k = st.NextSlot;
  Step([&] {
    auto* slot = element(picImage, k);
    slot->setVisible(true);
    slot->Cls();
    slot->setBorderStyle(1);
  });
  // The square at the pointer, stretched to 66 x 66, of which the scratch
  // surface's 64 x 64 drawing area keeps the top-left part.
  Step([&] { picCopy->setOuterSize(66, 66); });
  Step([&] { picCopy->PaintPicture(Picture1->Picture(), 0, 0, 66, 66, x, y, st.CaptureW, st.CaptureH); });
  Step([&] { picCopy->setPicture(picCopy->Image()); });
  Step([&] { element(picImage, k)->setPicture(picCopy->Picture()); });
  Step([&] {
    int16_t slot = k;
    MarkSlot(slot);
  });
  Step([&] { element(lblNum, k)->setVisible(true); });
  if (k < 15) {
    st.NextSlot = int16_t(k + 1);
    // The icon just made is the one the mark frames, and the one that saving
    // and copying act on; the next slot is still empty.
    st.SelectedSlot = k;
    Step([&] { st.IconCount = AddInt(st.IconCount, 1); });
  } else {
    st.IconCount = 16;
    st.NextSlot = 0;
    picImage[0]->Cls();
    picImage[0]->setBorderStyle(0);
    st.SelectedSlot = 0;
    int16_t first = 0;
    MarkSlot(first);
  }
  mnuSavAll->setEnabled(true);
  mnuIcoIndex->setEnabled(true);
  Command2->setEnabled(true);
  Command3->setEnabled(true);
}

void Atelier::MarkSlot(int16_t& slot) {
  auto* mark = element(ClipSel, slot);
  for (SlotMark* m : ClipSel) m->setVisible(false);
  mark->setVisible(true);
}

void Atelier::ClearIcons() {
  for (int i = 0; i < 18; ++i) {
    ClipSel[i]->setVisible(false);
    picImage[i]->setVisible(false);
    lblNum[i]->setVisible(false);
  }
  st.NextSlot = 0;
  st.SelectedSlot = 0;
  st.IconCount = 0;
  Command2->setEnabled(false);
}

void Atelier::picImage_Click(int index) {
  st.SelectedSlot = int16_t(index);
  int16_t slot = int16_t(index);
  MarkSlot(slot);
  Label1->setText(CStr(int64_t(index)));
  st.NextSlot = int16_t(index);
}

void Atelier::BuildIconIndex() {
  Step([&] { Picture1->Cls(); });
  Step([&] { Picture1->setOuterSize(256, 256); });
  Step([&] { Picture1->setPicture(PicAnteprima->Picture()); });
  Step([&] { picCopy->setOuterSize(PicAnteprima->width(), PicAnteprima->height()); });
  Step([&] { picCopy->PaintPicture(PicAnteprima->Picture(), 0, 0, 256, 256, 0, 0, 256, 256); });
  float X = 0, Y = 0;
  for (int i = 0; i < st.IconCount; ++i) {
    // A slot without a picture leaves its cell white.
    Step([&] { picCopy->PaintPicture(element(picImage, i)->Picture(), X, Y, 64, 64, 0, 0, 64, 64); });
    X += 64;
    if (X > 192) {
      X = 0;
      Y += 64;
    }
  }
  Step([&] { picCopy->setPicture(picCopy->Image()); });
  Step([&] { Picture1->setPicture(picCopy->Picture()); });
  // The sheet is small and starts at the surface's corner: with the view
  // scrolled elsewhere it would be built out of sight.
  Step([&] { VScroll1->setValue(0); });
  Step([&] { HScroll1->setValue(0); });
  ScrollMapping();
}
