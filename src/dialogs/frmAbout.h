#pragma once
// The help window: name and version, the maker, the logo and the command list.

#include "dialogs/DialogBase.h"

class QLabel;
class QPlainTextEdit;

class frmAbout : public dialogs::DialogBase {
  Q_OBJECT
 public:
  frmAbout();
  static void Show();
  // The command list, one line after another, each ended by CR LF.
  static QString helpText();

  QLabel* Label1;
  QLabel* Label2;
  QLabel* Image1;
  QPlainTextEdit* Text1;
};
