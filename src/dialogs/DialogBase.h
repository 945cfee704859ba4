#pragma once
// Shared make-up of the program's small dialog windows: a white client area
// of a fixed size in twips, controls placed in twips.

#include <QDialog>
#include <QFont>

namespace dialogs {

class DialogBase : public QDialog {
 public:
  DialogBase(const QString& title, double clientWidthTwips, double clientHeightTwips);

 protected:
  QWidget* panel_;
};

QFont arialFont(double points, bool bold);
QFont sansSerifFont(double points, bool bold);

}  // namespace dialogs
