#include "dialogs/DialogBase.h"

#include "forms/Screen.h"

namespace dialogs {

QFont arialFont(double points, bool bold) {
  QFont f;
  f.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans")});
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

QFont sansSerifFont(double points, bool bold) {
  QFont f;
  // Where the old bitmap face is missing, the narrow Arial twin keeps the
  // captions inside their design widths.
  f.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"), QStringLiteral("Arial")});
  f.setStyleHint(QFont::SansSerif);
  f.setPointSizeF(points);
  f.setBold(bold);
  return f;
}

DialogBase::DialogBase(const QString& title, double w, double h) : QDialog(nullptr) {
  setWindowTitle(title);
  setAttribute(Qt::WA_DeleteOnClose, false);
  setFixedSize(forms::Screen::toPixelsX(w), forms::Screen::toPixelsY(h));
  panel_ = new QWidget(this);
  panel_->setAutoFillBackground(true);
  QPalette pal = panel_->palette();
  pal.setColor(QPalette::Window, Qt::white);
  panel_->setPalette(pal);
  panel_->setGeometry(rect());
}

}  // namespace dialogs
