// Opening a picture file: the open dialog, the codec image, the work image.

#include "app/Atelier.h"
#include "codec/CodecImage.h"
#include "dialogs/frmMsgBox.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>

using namespace forms;

namespace {
// One entry per kind of file the dialog offers, in the order it shows them.
// The first entry, every picture the program reads, is made from these: the
// first pattern of each entry, then the others, so that the seven it always
// had come first.
struct FilterEntry {
  const char* description;
  const char* patterns;
};
constexpr FilterEntry kOpenEntries[] = {
    {"Bitmap", "*.bmp"},
    {"JPEG", "*.jpg;*.jpeg;*.jpe;*.jfif"},
    {"TIFF", "*.tif;*.tiff"},
    {"GIF", "*.gif"},
    {"Icon", "*.ico;*.cur"},
    {"DIB", "*.dib"},
    {"Windows Meta File", "*.wmf"},
    {"Enhanced Meta File", "*.emf"},
    {"PNG", "*.png"},
    {"WebP", "*.webp"},
    {"AVIF", "*.avif"},
    {"HEIF", "*.heic;*.heif"},
    {"JPEG XL", "*.jxl"},
    {"PSD", "*.psd;*.psb"},
    {"SVG", "*.svg;*.svgz"},
};

QString openFilter() {
  QStringList first, others, entries;
  for (const FilterEntry& e : kOpenEntries) {
    const QString patterns = QString::fromLatin1(e.patterns);
    const QStringList each = patterns.split(QLatin1Char(';'));
    first << each.first();
    others << each.mid(1);
    entries << QString::fromLatin1(e.description) + QStringLiteral(" (") + patterns + QStringLiteral(")|") + patterns;
  }
  const QString all = (first + others).join(QLatin1Char(';'));
  entries.prepend(QStringLiteral("Tutti i formati Immagine (") + all + QStringLiteral(")|") + all);
  return entries.join(QLatin1Char('|'));
}

constexpr int kOpenFlags = 0x285804;
}  // namespace

void Atelier::Openfile() {
  QString chosen;
  const codec::CodecImage* loading = nullptr;
  try {
    CMDialog1.CancelError = true;
    CMDialog1.DialogTitle = QStringLiteral("Carica Immagine");
    CMDialog1.Filter = openFilter();
    CMDialog1.Flags = kOpenFlags;
    CMDialog1.ShowOpen(this);

    chosen = CMDialog1.FileName;
    const QString folder = QFileInfo(chosen).absolutePath();
    CMDialog1.InitDir = folder;
    if (!QDir::setCurrent(folder)) throw RuntimeError(ErrPathNotFound, QStringLiteral("Percorso non trovato"));

    st.CodecImage = std::make_unique<codec::CodecImage>();
    loading = st.CodecImage.get();
    st.CodecImage->LoadFile(chosen);

    if (st.ImageLoaded) SaveUndo();
    UpdatePicture();
    st.ImageLoaded = -1;
    mnuSave->setEnabled(true);
    mnuResize->setEnabled(true);
    mnuFlipH->setEnabled(true);
    mnuFlipV->setEnabled(true);
    RefitCanvas(false, false);
    st.RulerReady = 1;

    st.ImageDpi = CLng(st.CodecImage->HorizontalResolution());
    st.ImageDepth = st.CodecImage->PixelDepth();
    const int16_t bytesPerPixel = CInt(st.ImageDepth / 8.0);
    // Counted in 64 bits: a picture of more than 2 GB weighs what it weighs.
    const int64_t bytes = int64_t(st.CodecImage->Height()) * st.CodecImage->Width() * bytesPerPixel;
    st.ImageMegabytes = float(double(bytes) / 1000000.0);
    mnuImage->setEnabled(true);
  } catch (...) {
    const RuntimeError err = toRuntimeError(std::current_exception());
    if (err.number() == ErrCancel) return;
    // The weight of the picture decoded from the chosen file; while nothing
    // of it is decoded, the file's own weight. 0 when it cannot be told.
    double weight = 0;
    Step([&] {
      if (loading && !loading->IsEmpty())
        weight = loading->PixelDepth() / 8.0 * (double(loading->Height()) * double(loading->Width())) / 1000000.0;
      else if (!chosen.isEmpty() && QFileInfo(chosen).isFile())
        weight = double(QFileInfo(chosen).size()) / 1000000.0;
    });
    DlgText1 = QStringLiteral("Peso: ") + CStr(weight) + QStringLiteral(" MBytes   ") +
               QString::number(err.number()) + QStringLiteral(" - ") + err.description();
    frmMsgBox::Show();
  }
}

void Atelier::UpdatePicture() {
  if (!st.CodecImage) return;
  const int32_t width = st.CodecImage->Width();
  const int32_t height = st.CodecImage->Height();
  QImage picture = st.CodecImage->Picture();
  if (picture.width() != width || picture.height() != height)
    throw RuntimeError(ErrInvalidPicture, QStringLiteral("Immagine non valida"));
  Picture1->setPicture(picture);
  drawnPictures.remember(Picture1->Picture(), st.CodecImage->KeptDrawing(), picSave->Picture());
}

void Atelier::SaveUndo() {
  picSave->setPicture(Picture1->Picture());
  mnuUndo->setEnabled(true);
}

void Atelier::ReloadUndo() {
  Picture1->setPicture(picSave->Picture());
  RefitCanvas(false, true);
  st.PanStartX = 0;
  st.PanStartY = 0;
  st.CropStartSet = 0;
  st.CropEndSet = 0;
  mnuUndo->setEnabled(false);
  mnuImage->setEnabled(false);
}
