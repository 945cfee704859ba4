#include "app/Module1.h"

#include "app/Atelier.h"
#include "codec/CodecImage.h"
#include "codec/CodecProcess.h"
#include "forms/RuntimeError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

QString DlgText1;
QString DlgText2;
QString DlgText3;
QString DlgText4;

ProgramState::ProgramState() = default;
ProgramState::~ProgramState() = default;

namespace {
// Position (1-based) of the last path separator, 0 when there is none. The
// program's paths use "\" on one platform and "/" on this one: both count.
int lastSeparator(const QString& path) {
  const qsizetype p = std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
  if (p + 1 > 32767) throw forms::RuntimeError::overflow();
  return int(p + 1);
}
}  // namespace

QString FileNameOf(const QString& path) { return path.right(path.size() - lastSeparator(path)); }

QString FolderOf(const QString& path) { return path.left(lastSeparator(path)); }

QString AppPath() { return QCoreApplication::applicationDirPath(); }

QString OpenStartFolderFor(const QString& appFolder, bool writable) {
  if (writable) return appFolder;
  // Without a folder of its own in the user's settings, the toolkit offers
  // one under home all the same; only one that is there will do.
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QFileInfo(pictures).isDir()) return pictures;
  return QDir::homePath();
}

QString OpenStartFolder() {
  const QString app = AppPath();
  return OpenStartFolderFor(app, QFileInfo(app).isWritable());
}

Atelier* Main() {
  // Closing the window only hides it and ends the run; the window itself
  // lives until the caller lets it go, so no handler can outlive it.
  auto* atelier = new Atelier();
  StartAtelier(*atelier);
  return atelier;
}

void StartAtelier(Atelier& atelier) {
  atelier.st.CaptureW = 256;
  atelier.st.CaptureH = 256;
  atelier.st.IconMode = 0;
  atelier.FormLoad();
  atelier.show();
}
