#pragma once
// The message window: every error and notice of the program, under the title
// "Errore", with the text of DlgText1.

#include "dialogs/DialogBase.h"

class QLabel;
class QPushButton;

class frmMsgBox : public dialogs::DialogBase {
  Q_OBJECT
 public:
  frmMsgBox();
  // Loads the window afresh and shows it modally.
  static void Show();

  QLabel* Label1;
  QLabel* Picture2;
  QPushButton* Command1;
};
