#pragma once
// The open and save dialogs as the program drives them: settings in, the
// chosen name and filter out.

#include <QString>
#include <functional>

class QWidget;

namespace forms {

class CommonDialog {
 public:
  // Open-dialog flags the program uses.
  enum Flags : int {
    HideReadOnly = 0x4,
    PathMustExist = 0x800,
    FileMustExist = 0x1000,
    ShareAware = 0x4000,
    Explorer = 0x80000,
    LongNames = 0x200000,
  };

  QString DialogTitle;
  // Description and pattern pairs separated by "|"; patterns separated by ";".
  QString Filter;
  int Flags = 0;
  QString InitDir;
  QString FileName;
  int FilterIndex = 1;  // 1-based
  bool CancelError = false;

  // Show the dialog modally; true when a file was chosen. On cancel, FileName
  // is left as it was and, with CancelError set, RuntimeError 32755 is raised.
  bool ShowOpen(QWidget* parent = nullptr);
  bool ShowSave(QWidget* parent = nullptr);

  enum class Kind { Open, Save };
  // Lets a test answer the dialog instead of a person: the answerer sees the
  // settings, may set FileName and FilterIndex, and returns false for cancel.
  using Answerer = std::function<bool(CommonDialog& dialog, Kind kind)>;
  static void setAnswerer(Answerer answerer);
  static bool hasAnswerer();

  // The filter list as the toolkit's dialog takes it, one entry per pair.
  static QStringList nameFilters(const QString& filter);
  // The descriptions alone, as the dialog shows them.
  static QStringList filterDescriptions(const QString& filter);
  // The 1-based index of the filter the toolkit's dialog reports as chosen.
  static int filterIndexOf(const QString& chosen, const QString& filter);

  // The folder the dialog opens in. A file name that carries its folder wins
  // over InitDir, so that accepting the name offered again goes exactly where
  // the last one went; a bare name, or one whose folder is gone, leaves
  // InitDir in charge.
  QString startFolder() const;

 private:
  bool show(Kind kind, QWidget* parent);
};

}  // namespace forms
