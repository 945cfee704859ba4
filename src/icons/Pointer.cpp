// Pointer tracking on the work surface: the position and hints, the capture
// frame or crosshair, and the dispatch of presses.

#include "app/Atelier.h"
#include "app/ScrollBars.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QLabel>
#include <QRadioButton>

using namespace forms;

namespace {
constexpr QRgb kRed = qRgb(255, 0, 0);
constexpr QRgb kBlack = qRgb(0, 0, 0);
}  // namespace

void Atelier::Picture1_MouseMove(int button, int shift, float x, float y) {
  st.RulerErased = 0;
  st.MouseX = x;
  st.MouseY = y;
  // Until a picture is loaded, only the position is recorded.
  if (st.ImageLoaded == 0) return;
  Step([&] {
    // shift is the modifier mask (1 Shift, 2 Ctrl, 4 Alt). Shift hints at the start corner and
    // Ctrl at the end corner, none or Alt clears the hint, and combinations leave it unchanged.
    switch (shift) {
      case 0:
      case 4: Panel3->setText(QString()); break;
      case 1: Panel3->setText(QStringLiteral("  Seleziona Punto Iniziale")); break;
      case 2: Panel3->setText(QStringLiteral("  Seleziona Punto Finale")); break;
      default: break;
    }
  });
  // While panning, the pointer stays the four-way one that the press set.
  Step([&] {
    if (st.Panning == 0) {
      if (shift == 0)
        Picture1->setMousePointer(PointerCross);
      else if (shift == 1 || shift == 2)
        Picture1->setMousePointer(PointerSizeNWSE);
    }
  });
  Step([&] { Panel4->setText(QStringLiteral("x:") + CStrSingle(x) + QStringLiteral("  y:") + CStrSingle(y)); });
  Step([&] {
    if (st.Panning == 0) TracciaRighello(x, y);
  });
  // A left-button drag never pans.
  if (button == 1) return;
  Step([&] {
    // Panning needs a press still held and a pointer moved from the last pan position. Each
    // assignment is its own Step, so one that fails does not skip the next.
    if (st.ButtonDown == -1 && (x != float(st.PanLastX) || y != float(st.PanLastY))) {
      const ScrollNumbers n = scrollNumbers();
      Step([&] { st.PanCurX = n.round(x); });
      Step([&] { st.PanCurY = n.round(y); });
      Step([&] { SpostaPic(); });
      Step([&] { st.PanLastX = n.round(x); });
      Step([&] { st.PanLastY = n.round(y); });
    }
  });
}

void Atelier::Picture1_MouseDown(int button, int shift, float x, float y) {
  st.ButtonDown = -1;
  if (button == 2) {
    const ScrollNumbers n = scrollNumbers();
    Step([&] { st.PanStartX = n.round(x); });
    Step([&] { st.PanStartY = n.round(y); });
  }
  // On a left press, Shift sets the start corner, Ctrl the end corner and Alt erases both marks;
  // with no modifier, an icon is captured in icon mode. Mixed masks do nothing.
  if (button == 1) {
    switch (shift) {
      case 0:
        if (st.IconMode == -1) Step([&] { CaptureIcon(x, y); });
        break;
      case 1: Step([&] { SetStartCrop(x, y); }); break;
      case 2: Step([&] { SetEndCrop(x, y); }); break;
      case 4:
        Picture1->Cls();
        st.CropStartSet = 0;
        st.CropEndSet = 0;
        break;
      default: break;
    }
  } else {
    Picture1->Cls();
    st.Panning = -1;
    Picture1->setMousePointer(PointerSizeAll);
  }
}

void Atelier::Picture1_MouseUp(int, int, float, float) {
  Picture1->setMousePointer(PointerCross);
  Panel3->setText(QString());
  st.Panning = 0;
  st.ButtonDown = 0;
}

void Atelier::TracciaRighello(float& x, float& y) {
  if (st.RulerReady == 0) return;
  const double sw = Picture1ScaleWidth(), sh = Picture1ScaleHeight();
  // Cls also wipes the crop marks, so those for a set start corner are drawn again before the
  // frame.
  Picture1->Cls();
  if (st.CropStartSet == -1 && st.CropEndSet == 0) {
    Picture1->Line(st.CropStartX, st.CropStartY, st.CropStartX + 50.0, st.CropStartY, kRed);
    Picture1->Line(st.CropStartX, st.CropStartY, st.CropStartX, st.CropStartY + 50.0, kRed);
  } else if (st.CropStartSet == -1) {
    Picture1->Line(st.CropStartX, st.CropStartY, st.CropEndX, st.CropEndY, kRed, true);
  }
  Picture1->setDrawMode(6);
  if (st.IconMode == -1) {
    // The frame sits one pixel outside the capture square: at (10, 20) with a size of 64, it runs
    // from (9, 19) to (75, 85).
    Picture1->Line(x - 1.0, y - 1.0, x + double(st.CaptureW) + 1, y + double(st.CaptureH) + 1, kBlack, true);
  } else {
    // A crosshair out to the drawing area's edges, leaving a 16-pixel gap on each side of the
    // pointer.
    Picture1->Line(0, y, x - 16.0, y, kBlack);
    Picture1->Line(x + 16.0, y, sw, y, kBlack);
    Picture1->Line(x, 0, x, y - 16.0, kBlack);
    Picture1->Line(x, y + 16.0, x, sh, kBlack);
  }
  Picture1->setDrawMode(13);
}

void Atelier::optCapt_Click(int index) {
  // Index 1, 2 or 3 picks 128, 256 or 512 pixels; any other index gives 64.
  const int size = index == 1 ? 128 : index == 2 ? 256 : index == 3 ? 512 : 64;
  st.CaptureW = size;
  st.CaptureH = size;
  lblCapX->setText(CStr(int64_t(st.CaptureW)));
  lblCapY->setText(CStr(int64_t(st.CaptureH)));
}
