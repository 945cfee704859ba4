#pragma once
// The percentage input window. It always proposes "100" and answers through
// DlgText1 (the number) and DlgText2 ("OK" or "NO").

#include "dialogs/DialogBase.h"

#include <QLocale>
#include <optional>

class QLabel;
class QLineEdit;
class QPushButton;

class frmInput : public dialogs::DialogBase {
  Q_OBJECT
 public:
  frmInput();
  static void Show();

  // The entry read as a number under the locale (its decimal separator and
  // grouping, blanks around allowed); nothing when it is not a number.
  static std::optional<double> parseEntry(const QString& text, const QLocale& locale = QLocale());

  void Command1_Click();  // "Ok"
  void Command2_Click();  // "Annulla"

  QLabel* Label1;
  QLineEdit* Text1;
  QLabel* Label2;
  QPushButton* Command2;
  QPushButton* Command1;
  QLabel* Picture2;

 protected:
  void keyPressEvent(QKeyEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  bool answered_ = false;
};
