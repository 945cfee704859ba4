// Editing the work image: resize by a percentage, mirror and half turn,
// clipboard copy and paste, and the image information window.

#include "app/Atelier.h"
#include "app/FileDrop.h"
#include "app/OpenNamed.h"
#include "codec/readers/Readers.h"
#include "dialogs/frmImgInfo.h"
#include "dialogs/frmInput.h"
#include "dialogs/frmMsgBox.h"
#include "forms/Memory.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <cmath>

using namespace forms;

void Atelier::ScalaImmagine() {
  bool failed = false;
  auto step = [&](const std::function<void()>& f) {
    if (!Step(f)) failed = true;
  };
  step([] { frmInput::Show(); });
  if (DlgText2 != QLatin1String("OK")) return;
  float percent = 0;
  step([&] { percent = float(Val(DlgText1)); });
  if (percent == 0) return;
  if (failed) return;

  const double sw = Picture1ScaleWidth(), sh = Picture1ScaleHeight();
  const float newW = percent / 100.0f * float(sw), newH = percent / 100.0f * float(sh);
  // A size the scratch surface cannot take (negative, nothing left, too big
  // to hold) changes nothing and takes no snapshot.
  int32_t w = 0, h = 0;
  if (!Step([&] {
        w = CLng(newW);
        h = CLng(newH);
      }))
    return;
  if (!std::isfinite(percent) || percent < 0 || !canHoldPicture(w, h)) return;

  const std::shared_ptr<const codec::Drawing> drawing = drawnPictures.drawingOf(Picture1->Picture());
  Step([&] { SaveUndo(); });
  // A drawing is drawn again at the new size, sharp; should that fail (a size
  // its player refuses), its pixels are scaled like any picture's.
  const bool redrawn = drawing && Step([&] {
    Picture1->setPicture(drawing->render(QSize(w, h)));
    drawnPictures.remember(Picture1->Picture(), drawing, picSave->Picture());
  });
  if (!redrawn) {
    Step([&] { picCopy->setOuterSize(w + 2 * picCopy->frameWidth(), h + 2 * picCopy->frameWidth()); });
    Step([&] { picCopy->PaintPicture(Picture1->Picture(), 0, 0, w, h, 0, 0, sw, sh); });
    Step([&] {
      picCopy->setPicture(picCopy->Image());
      Picture1->setPicture(picCopy->Picture());
    });
  }
  st.CropStartSet = 0;
  st.CropEndSet = 0;
  RefitCanvas(false, true);
  st.PanStartX = 0;
  st.PanStartY = 0;
  mnucrop->setEnabled(false);
  mnuImage->setEnabled(false);
}

namespace {
// Mirrors the work image through the scratch surface: left-right alone, or
// left-right and top-bottom together (a half turn).
void mirror(Atelier& a, bool halfTurn) {
  a.SaveUndo();
  const int w = a.Picture1->ScaleWidth(), h = a.Picture1->ScaleHeight();
  a.picCopy->setOuterSize(w + 2 * a.picCopy->frameWidth(), h + 2 * a.picCopy->frameWidth());
  if (halfTurn)
    a.picCopy->PaintPicture(a.Picture1->Picture(), w, h, -w, -h, 0, 0, w, h);
  else
    a.picCopy->PaintPicture(a.Picture1->Picture(), w, 0, -w, h, 0, 0, w, h);
  a.picCopy->setPicture(a.picCopy->Image());
  a.Picture1->setPicture(a.picCopy->Picture());
}
}  // namespace

void Atelier::FlipOrizzontale() { mirror(*this, false); }
void Atelier::FlipVerticale() { mirror(*this, true); }

void Atelier::CopyIcon() {
  const QImage icon = picImage[size_t(st.SelectedSlot)]->Picture();
  // A slot that was never filled copies nothing and says nothing.
  if (icon.isNull()) return;
  QClipboard* clip = QApplication::clipboard();
  clip->clear();
  // As an image the clipboard offers it as a bitmap and as PNG to others,
  // the PNG with the icon's alpha when it has any.
  clip->setImage(codec::finishPicture(icon));
}

namespace {
// Pictures the clipboard may carry that our own readers decode, rather than
// the toolkit's plug-ins (which may be missing, or read them otherwise).
const char* const kOwnTypes[] = {"image/webp", "image/avif", "image/heic", "image/heif", "image/jxl"};

QImage clipboardPicture() {
  const QMimeData* data = QApplication::clipboard()->mimeData();
  for (const char* type : kOwnTypes) {
    const QString name = QString::fromLatin1(type);
    if (!data || !data->hasFormat(name)) continue;
    const QByteArray bytes = data->data(name);
    return codec::readPicture(reinterpret_cast<const uchar*>(bytes.constData()), size_t(bytes.size()), nullptr);
  }
  return QApplication::clipboard()->image();
}
}  // namespace

void Atelier::IncollaClip() {
  // A file copied in a file manager opens as if it had been dropped here.
  if (const QString file = CopiedFile(QApplication::clipboard()->mimeData()); !file.isEmpty()) {
    OpenNamedPicture(*this, file);
    return;
  }
  bool failed = false;
  auto step = [&](const std::function<void()>& f) {
    if (!Step(f)) failed = true;
  };
  step([&] { SaveUndo(); });
  step([&] { QApplication::setOverrideCursor(Qt::WaitCursor); });
  step([&] {
    const QImage picture = clipboardPicture();
    if (picture.isNull())
      throw RuntimeError(ErrInvalidPicture, QStringLiteral("Gli appunti non contengono un'immagine"));
    // Held as an opened picture is: its alpha kept only where it is not all opaque.
    Picture1->setPicture(codec::finishPicture(picture));
  });
  if (failed) {
    DlgText1 = QStringLiteral("Errore nella Copia o Clipboard Vuota");
    frmMsgBox::Show();
    while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
    return;
  }
  st.ImageLoaded = -1;
  RefitCanvas(true, true);
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  mnuImage->setEnabled(false);
}

void Atelier::ShowImageInfo() {
  DlgText1 = Str(st.ImageW) + QStringLiteral(" x ") + Str(st.ImageH) + QStringLiteral(" Pixel");
  DlgText2 = Str(st.ImageDpi) + QStringLiteral(" dpi");
  DlgText3 = Str(st.ImageDepth) + QStringLiteral(" bit ");
  DlgText4 = FormatOneDecimal(st.ImageMegabytes) + QStringLiteral(" MB");
  frmImgInfo::Show(Picture1->Picture());
}
