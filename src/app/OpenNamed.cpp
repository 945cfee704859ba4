#include "app/OpenNamed.h"

#include "app/Atelier.h"
#include "forms/CommonDialog.h"

#include <QAction>
#include <QFileInfo>

using forms::CommonDialog;

void OpenNamedPicture(Atelier& atelier, const QString& path) {
  // Absolute before anything runs: the open makes the file's folder current.
  const QString absolute = path.isEmpty() ? path : QFileInfo(path).absoluteFilePath();
  CommonDialog::setAnswerer([absolute](CommonDialog& dialog, CommonDialog::Kind kind) {
    if (kind != CommonDialog::Kind::Open) return false;
    dialog.FileName = absolute;
    return true;
  });
  // Taken away however the open ends, so that later dialogs are shown again.
  struct Restore {
    ~Restore() { CommonDialog::setAnswerer(nullptr); }
  } restore;
  atelier.mnuapri->trigger();
}
