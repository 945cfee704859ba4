// Saving: the save dialog, the conversion through the intermediate bitmap,
// and the three save commands.

#include "app/Atelier.h"
#include "codec/CodecImage.h"
#include "codec/CodecProcess.h"
#include "codec/writers/ImageWriter.h"
#include "dialogs/frmMsgBox.h"
#include "forms/RuntimeError.h"
#include "forms/Vb.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QStandardPaths>
#include <memory>

using namespace forms;

namespace {

const QString kSaveFilter = QStringLiteral(
    "JPEG File (*.jpg)|*.jpg|BMP File (*.bmp)|*.bmp|GIF File (*.gif)|*.gif|PNG File (*.png)|*.png|"
    "TIFF File (*.tif)|*.tif|ICO File (*.ico)|*.ico");

QString formatIdForFilter(int filterIndex) {
  switch (filterIndex) {
    case 1: return codec::formatId(codec::ImageFormat::Jpeg);
    case 2: return codec::formatId(codec::ImageFormat::Bmp);
    case 3: return codec::formatId(codec::ImageFormat::Gif);
    case 4: return codec::formatId(codec::ImageFormat::Png);
    case 6: return codec::formatId(codec::ImageFormat::Ico);
    default: return codec::formatId(codec::ImageFormat::Tiff);
  }
}

// Where the intermediate bitmap goes: the program's folder, or, when the
// program was installed where it cannot write, the user's own cache folder.
// Not the shared temporary folder: another user's leftover tmp.bmp there
// could not be replaced, and every save of ours would fail.
QString intermediatePath() {
  const QString app = AppPath();
  if (QFileInfo(app).isWritable()) return app + QStringLiteral("/tmp.bmp");
  const QString cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation);
  if (!cache.isEmpty() && QDir().mkpath(cache)) return cache + QStringLiteral("/tmp.bmp");
  return QDir::tempPath() + QStringLiteral("/tmp.bmp");
}

// Every copy of the program run from one folder shares its intermediate file.
// Without a lock, one copy could load the bitmap another has just written and
// save that picture under its own target's name. A conversion holds the lock
// from writing the file to deleting it; a copy that died holding it does not
// block the others (the lock names its process).
constexpr int kIntermediateWaitMs = 60000;

std::unique_ptr<QLockFile> lockIntermediate(const QString& tmp) {
  auto lock = std::make_unique<QLockFile>(tmp + QStringLiteral(".lock"));
  // Held for as long as a conversion takes, which may be long for a huge picture.
  lock->setStaleLockTime(0);
  if (!lock->tryLock(kIntermediateWaitMs))
    throw RuntimeError(ErrFileIo, QStringLiteral("Il file intermedio è in uso"));
  return lock;
}

// Writes a picture as a 24-bit Windows bitmap, at any size the program holds.
void SavePicture(const QImage& picture, const QString& path) {
  if (picture.isNull()) throw RuntimeError(ErrInvalidPicture, QStringLiteral("Immagine non valida"));
  codec::ImageRowSource rows(picture);
  codec::writeIntermediateBitmap(rows, path);
}

}  // namespace

QString Atelier::IntermediateFile() { return intermediatePath(); }

bool Atelier::AskSaveTarget(SaveTarget& target) {
  Step([&] { CMDialog2.InitDir = QDir::currentPath(); });
  Step([&] { CMDialog2.Filter = kSaveFilter; });
  bool chosen = false;
  Step([&] { chosen = CMDialog2.ShowSave(this); });
  if (!chosen || CMDialog2.FileName.isEmpty()) return false;
  target.fileName = CMDialog2.FileName;
  target.filterIndex = CMDialog2.FilterIndex;
  return true;
}

bool Atelier::ConvertAndSave(const QImage& source, const QString& target, int filterIndex, bool fromSaveAll) {
  // Commands given during a long save of all icons run here, before this
  // icon's conversion starts: run between writing the intermediate file and
  // reading it back, a save among them would replace or delete that file.
  if (fromSaveAll) QCoreApplication::processEvents();
  // A picture the chosen format cannot hold is refused at once, saying why,
  // before the intermediate file (gigabytes for such a picture) is written;
  // the target stays as it was.
  try {
    codec::checkWritableSize(codec::formatFromId(formatIdForFilter(filterIndex)), source.width(), source.height());
  } catch (const RuntimeError& refusal) {
    DlgText1 = QStringLiteral("Conversione Formato Fallita !\n") + refusal.description();
    frmMsgBox::Show();
    return false;
  }
  const QString tmp = intermediatePath();
  std::unique_ptr<QLockFile> lock;
  // Anything that keeps the conversion from reaching the target is a failed
  // conversion: an intermediate file that cannot be written or read back, a
  // codec step that fails, a target that cannot be written.
  const bool done = Step([&] {
    lock = lockIntermediate(tmp);
    SavePicture(source, tmp);
    const QString format = formatIdForFilter(filterIndex);
    if (!st.CodecProcess) st.CodecProcess = std::make_unique<codec::CodecProcess>();
    while (st.CodecProcess->FiltersCount() > 0) st.CodecProcess->FiltersRemove(1);
    // The codec image is created on first need, so saving also works when
    // the picture came from the clipboard.
    if (!st.CodecImage) st.CodecImage = std::make_unique<codec::CodecImage>();
    st.CodecImage->LoadFile(tmp);
    st.CodecProcess->FiltersAdd(st.CodecProcess->FilterInfos(QStringLiteral("Convert")).FilterID, 0);
    st.CodecProcess->Filters(1).Properties(1).Value = format;
    const std::unique_ptr<codec::CodecImage> converted = st.CodecProcess->Apply(*st.CodecImage);
    if (!converted) throw RuntimeError(ErrInvalidPicture, QStringLiteral("Conversione non riuscita"));
    converted->SaveFile(target);
  });
  if (!done) {
    lock.reset();  // not held while the message waits for the user
    DlgText1 = QStringLiteral("Conversione Formato Fallita !");
    frmMsgBox::Show();
    return false;
  }
  // A target the user named exactly like the intermediate file is the file
  // just saved, not a leftover.
  if (QFileInfo(target).canonicalFilePath() != QFileInfo(tmp).canonicalFilePath()) QFile::remove(tmp);
  return true;
}

void Atelier::SaveSelectedIcon() {
  SaveTarget t;
  if (!AskSaveTarget(t)) return;
  QImage icon;
  Step([&] { icon = picImage.at(size_t(st.SelectedSlot))->Picture(); });
  ConvertAndSave(icon, t.fileName, t.filterIndex, false);
}

void Atelier::SaveAllIcons() {
  SaveTarget t;
  if (!AskSaveTarget(t)) return;
  const QString base = FileNameOf(t.fileName);
  const QString folder = FolderOf(t.fileName);
  const int count = st.IconCount;
  for (int i = 0; i < count; ++i) {
    // Only slots that hold an icon are written: past a wrap of the cycle the
    // count runs beyond the filled slots, and a missing icon must not be
    // saved under its name.
    if (i >= int(picImage.size()) || picImage[size_t(i)]->Picture().isNull()) continue;
    const QString target = (folder + QStringLiteral("ICO") + FormatTwoDigits(i) + base).trimmed();
    if (!ConvertAndSave(picImage[size_t(i)]->Picture(), target, CMDialog2.FilterIndex, true)) return;
  }
  DlgText1 = QStringLiteral("Icone Generate");
  frmMsgBox::Show();
}

void Atelier::SalvaFile() {
  SaveTarget t;
  if (!AskSaveTarget(t)) return;
  ConvertAndSave(Picture1->Picture(), t.fileName, t.filterIndex, false);
}
