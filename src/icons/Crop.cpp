// The crop: two corners marked on the work surface, then the cut.

#include "app/Atelier.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QAction>
#include <cmath>

using namespace forms;

namespace {
constexpr QRgb kRed = qRgb(255, 0, 0);
}

void Atelier::SetStartCrop(float& x, float& y) {
  // Invert mode and a dashed line keep the marks visible over any picture. Each step runs through
  // Step, so one that fails leaves the rest running.
  Step([&] {
    Picture1->setDrawMode(6);
    Picture1->setDrawStyle(1);
  });
  Step([&] { Picture1->Cls(); });
  Step([&] {
    // With no end corner yet, the start shows as two 50-pixel arms going right and down; otherwise
    // it shows as the rectangle between both corners.
    if (st.CropEndSet == 0) {
      Picture1->Line(x, y, x + 50.0, y, kRed);
      Picture1->Line(x, y, x, y + 50.0, kRed);
    } else {
      Picture1->Line(x, y, st.CropEndX, st.CropEndY, kRed, true);
    }
  });
  st.CropStartX = x;
  st.CropStartY = y;
  Step([&] {
    Picture1->setDrawMode(13);
    Picture1->setDrawStyle(0);
    Picture1->setMousePointer(PointerCross);
  });
  // -1 marks the corner as set. These handlers enable the crop menu once both corners are set.
  st.CropStartSet = -1;
  if (st.CropEndSet == -1) Step([&] { mnucrop->setEnabled(true); });
}

void Atelier::SetEndCrop(float& x, float& y) {
  Step([&] { Picture1->Cls(); });
  Step([&] {
    Picture1->setDrawMode(6);
    Picture1->setDrawStyle(1);
  });
  Step([&] {
    // The end corner's arms point left and up, mirroring the start's.
    if (st.CropStartSet == 0) {
      Picture1->Line(x, y, x - 50.0, y, kRed);
      Picture1->Line(x, y, x, y - 50.0, kRed);
    } else {
      Picture1->Line(st.CropStartX, st.CropStartY, x, y, kRed, true);
    }
  });
  st.CropEndX = x;
  st.CropEndY = y;
  Step([&] {
    Picture1->setDrawMode(13);
    Picture1->setDrawStyle(0);
    Picture1->setMousePointer(PointerCross);
  });
  st.CropEndSet = -1;
  if (st.CropStartSet == -1) Step([&] { mnucrop->setEnabled(true); });
}

void Atelier::CopiaCrop() {
  if (st.CropStartSet == 0 || st.CropEndSet == 0) return;
  // Corners in either order cut the rectangle between them; an empty
  // rectangle cuts nothing and takes no snapshot.
  int32_t left = 0, top = 0, w = 0, h = 0;
  // CLng throws for a value outside 32 bits, and then nothing is cut. Start (120.6, 40) and end
  // (20, 90.2) give left 20, top 40, width 101 and height 50.
  if (!Step([&] {
        left = CLng(std::min(st.CropStartX, st.CropEndX));
        top = CLng(std::min(st.CropStartY, st.CropEndY));
        w = CLng(std::fabs(st.CropEndX - st.CropStartX));
        h = CLng(std::fabs(st.CropEndY - st.CropStartY));
      }))
    return;
  if (w <= 0 || h <= 0) return;
  Step([&] { SaveUndo(); });
  // Adding the frame on both sides makes the scratch drawing area exactly w by h.
  Step([&] { picCopy->setOuterSize(w + 2 * picCopy->frameWidth(), h + 2 * picCopy->frameWidth()); });
  // Equal source and target sizes copy the region unscaled to the scratch image's top-left.
  Step([&] { picCopy->PaintPicture(Picture1->Picture(), 0, 0, w, h, left, top, w, h); });
  // Image now returns that painted image, which becomes the scratch picture and then the work
  // surface's picture.
  Step([&] { picCopy->setPicture(picCopy->Image()); });
  Step([&] { Picture1->setPicture(picCopy->Picture()); });
  st.CropStartSet = 0;
  st.CropEndSet = 0;
  // The marks were for the picture just cut; they must not linger over the new one.
  Step([&] { Picture1->Cls(); });
  RefitCanvas(true, true);
  st.PanStartX = 0;
  st.PanStartY = 0;
  Step([&] {
    mnucrop->setEnabled(false);
    mnuImage->setEnabled(false);
  });
}
