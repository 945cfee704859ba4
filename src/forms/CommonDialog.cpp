/*
 * Drives the open and save dialogs, either through an answerer a test has installed or through the
 * toolkit's own file dialog. The filter string's description and pattern pairs become the
 * toolkit's name filters on the way in, and the filter the dialog reports turns back into a
 * 1-based FilterIndex on the way out. FileName and FilterIndex change only when the dialog is
 * accepted. A cancel raises RuntimeError if CancelError is set.
 */
#include "forms/CommonDialog.h"

#include "forms/RuntimeError.h"

#include <QFileDialog>
#include <QFileInfo>

namespace forms {

namespace {
// Function-local static, so it lives for the whole run; it stays empty until setAnswerer is
// called, and while it is empty show uses the real dialog.
CommonDialog::Answerer& answerer() {
  static CommonDialog::Answerer a;
  return a;
}
}  // namespace

void CommonDialog::setAnswerer(Answerer a) { answerer() = std::move(a); }
bool CommonDialog::hasAnswerer() { return bool(answerer()); }

QStringList CommonDialog::nameFilters(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  // Pairs are taken two parts at a time, so a trailing description with no patterns is dropped.
  // For example, "Bitmap|*.bmp;*.dib|All|*.*" gives "Bitmap (*.bmp *.dib)" and "All (*.*)".
  for (int i = 0; i + 1 < parts.size(); i += 2) {
    // The toolkit reads the patterns from the last parentheses and wants them
    // separated by blanks; the description is shown as written.
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    out << parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')');
  }
  return out;
}

QStringList CommonDialog::filterDescriptions(const QString& filter) {
  const QStringList parts = filter.split(QLatin1Char('|'));
  QStringList out;
  for (int i = 0; i + 1 < parts.size(); i += 2) out << parts[i].trimmed();
  return out;
}

int CommonDialog::filterIndexOf(const QString& chosen, const QString& filter) {
  // The dialog may name the chosen filter with or without its patterns.
  int idx = int(nameFilters(filter).indexOf(chosen));
  if (idx < 0) idx = int(filterDescriptions(filter).indexOf(chosen.trimmed()));
  // Full entries are tried first, then bare descriptions. With the filter above, "All" matches
  // description 1 and yields 2. A name found in neither list falls back to the first filter.
  return idx >= 0 ? idx + 1 : 1;
}

QString CommonDialog::startFolder() const {
  if (!FileName.isEmpty()) {
    const QFileInfo fi(FileName);
    // Only a name holding a '/' counts as carrying a folder.
    const bool hasFolder = FileName.contains(QLatin1Char('/'));
    if (hasFolder && fi.absoluteDir().exists()) return fi.absolutePath();
  }
  return InitDir;
}

bool CommonDialog::ShowOpen(QWidget* parent) { return show(Kind::Open, parent); }
bool CommonDialog::ShowSave(QWidget* parent) { return show(Kind::Save, parent); }

bool CommonDialog::show(Kind kind, QWidget* parent) {
  bool accepted = false;
  if (answerer()) {
    // The answerer works on a copy, so an answerer that edits fields and then cancels leaves this
    // object untouched; an acceptance brings back only FileName and FilterIndex.
    CommonDialog copy = *this;
    accepted = answerer()(copy, kind);
    if (accepted) {
      FileName = copy.FileName;
      FilterIndex = copy.FilterIndex;
    }
  } else {
    // Untitled dialogs carry the usual titles, in the program's language.
    const QString title = !DialogTitle.isEmpty()     ? DialogTitle
                          : kind == Kind::Open ? QStringLiteral("Apri")
                                               : QStringLiteral("Salva con nome");
    QFileDialog dlg(parent, title);
    // The toolkit's own dialog: the same on every desktop, and it can be
    // driven from the keyboard in end-to-end runs.
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::HideNameFilterDetails, true);
    dlg.setAcceptMode(kind == Kind::Open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    dlg.setFileMode(kind == Kind::Open ? QFileDialog::ExistingFile : QFileDialog::AnyFile);
    // The save dialog asks no question when the chosen file already exists.
    if (kind == Kind::Save) dlg.setOption(QFileDialog::DontConfirmOverwrite, true);
    if (Flags & HideReadOnly) dlg.setOption(QFileDialog::ReadOnly, false);
    const QStringList filters = nameFilters(Filter);
    dlg.setNameFilters(filters);
    // A FilterIndex outside 1..count leaves the toolkit's default filter selected.
    if (FilterIndex >= 1 && FilterIndex <= filters.size()) dlg.selectNameFilter(filters[FilterIndex - 1]);
    const QString dir = startFolder();
    if (!dir.isEmpty()) dlg.setDirectory(dir);
    // Only the bare file name is offered, because the folder comes from startFolder.
    if (!FileName.isEmpty()) dlg.selectFile(QFileInfo(FileName).fileName());
    // An accepted dialog that reports no file counts as a cancel.
    accepted = dlg.exec() == QDialog::Accepted && !dlg.selectedFiles().isEmpty();
    if (accepted) {
      FileName = dlg.selectedFiles().first();
      FilterIndex = filterIndexOf(dlg.selectedNameFilter(), Filter);
    }
  }
  // This check follows both paths, so a test answerer that cancels raises too.
  if (!accepted && CancelError) throw RuntimeError(ErrCancel, QStringLiteral("Operazione annullata"));
  return accepted;
}

}  // namespace forms
