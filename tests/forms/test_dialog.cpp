#include "forms/CommonDialog.h"

#include <QDir>
#include <QFileDialog>
#include <QTemporaryDir>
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

TEST(CommonDialog, TheOfferedNameBringsItsFolder) {
  QTemporaryDir root;
  ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("out")));
  const QString out = root.filePath(QStringLiteral("out"));
  const QString init = root.path();
  struct Case {
    QString fileName;
    QString expected;
  } cases[] = {
      {QString(), init},                                      // nothing chosen yet
      {out + QStringLiteral("/a.png"), out},                  // the last save's folder wins
      {QStringLiteral("a.png"), init},                        // a bare name has none
      {root.filePath(QStringLiteral("gone/a.png")), init},    // a folder that is no more
  };
  for (const Case& c : cases) {
    CommonDialog d;
    d.InitDir = init;
    d.FileName = c.fileName;
    EXPECT_EQ(d.startFolder(), c.expected) << c.fileName.toStdString();
  }
}
