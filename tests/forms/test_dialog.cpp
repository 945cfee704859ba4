#include "forms/CommonDialog.h"

#include <QFileDialog>
#include <gtest/gtest.h>

using forms::CommonDialog;

TEST(CommonDialog, TheChosenFilterComesBackAsItsIndex) {
  const QString filter = QStringLiteral(
      "JPEG File (*.jpg)|*.jpg|BMP File (*.bmp)|*.bmp|GIF File (*.gif)|*.gif|PNG File (*.png)|*.png|"
      "TIFF File (*.tif)|*.tif");
  // Ask the toolkit's own dialog, set up as the program sets it up, which
  // name it reports for each chosen filter.
  QFileDialog dlg;
  dlg.setOption(QFileDialog::DontUseNativeDialog, true);
  dlg.setOption(QFileDialog::HideNameFilterDetails, true);
  const QStringList filters = CommonDialog::nameFilters(filter);
  dlg.setNameFilters(filters);
  for (int i = 0; i < filters.size(); ++i) {
    dlg.selectNameFilter(filters[i]);
    EXPECT_EQ(CommonDialog::filterIndexOf(dlg.selectedNameFilter(), filter), i + 1) << i;
  }
  // Patterns joined by ";" reach the toolkit as a list it can match.
  const QStringList open = CommonDialog::nameFilters(QStringLiteral("Tutti (*.bmp;*.jpg)|*.bmp;*.jpg"));
  EXPECT_EQ(open.value(0), QStringLiteral("Tutti (*.bmp;*.jpg) (*.bmp *.jpg)"));
}
