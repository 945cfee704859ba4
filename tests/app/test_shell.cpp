// Start-up state, mode toggle, keys and path functions.

#include "AppFixture.h"
#include "forms/Vb.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QMenu>
#include <QRadioButton>
#include <QScrollBar>
#include <QTemporaryDir>

// Both separators split: the name is what follows the last one, the folder keeps it at its end,
// and a path without one is all name with an empty folder.
TEST(PathFunctions, SplitAtTheLastSeparator) {
  struct Case {
    const char* path;
    const char* name;
    const char* folder;
  } cases[] = {
      {"C:\\img\\a.bmp", "a.bmp", "C:\\img\\"},
      {"a.bmp", "a.bmp", ""},
      {"C:\\img\\", "", "C:\\img\\"},
      {"/home/u/pics/gatto.png", "gatto.png", "/home/u/pics/"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FileNameOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.name)) << c.path;
    EXPECT_EQ(FolderOf(QString::fromUtf8(c.path)), QString::fromUtf8(c.folder)) << c.path;
  }
  // A path of 40,002 characters makes FileNameOf throw forms::RuntimeError instead of returning a
  // name.
  const QString tooLong = QString(40000, QLatin1Char('x')) + QStringLiteral("\\a");
  EXPECT_THROW(FileNameOf(tooLong), forms::RuntimeError);
}

// Installed in a system folder, the program has no pictures beside it: the
// open dialog starts among the user's own.
TEST(PathFunctions, TheOpenDialogStartsWhereTheUsersPicturesAre) {
  // A temporary home keeps the real user's folders and settings out of the test; HOME and
  // XDG_CONFIG_HOME both point into it.
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  // The old values are saved for the end; qgetenv returns a null array for an unset variable,
  // which is how an unset one is told from an empty one.
  const QByteArray oldHome = qgetenv("HOME"), oldConfig = qgetenv("XDG_CONFIG_HOME");
  qputenv("HOME", QFile::encodeName(home.path()));
  qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
  // The configuration folder has to exist for the user folder settings file to be written in it.
  QDir(home.path()).mkpath(QStringLiteral(".config"));
  QDir(home.path()).mkpath(QStringLiteral("Immagini"));
  QDir(home.path()).mkpath(QStringLiteral("Pictures"));
  const auto userDirs = [&](const char* text) {
    QFile f(home.filePath(QStringLiteral(".config/user-dirs.dirs")));
    // A null text removes the settings file; the comma expression lets the lambda return void in
    // one statement.
    if (!text) return f.remove(), void();
    // A failed ASSERT here only leaves the lambda, not the test.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text);
  };
  struct Case {
    bool writable;
    const char* userDirs;  // the user's settings of the folders; null for none
    bool picturesThere;    // the default folder under home is there
    QString expected;      // under home; the program's folder when null
  } cases[] = {
      {true, "XDG_PICTURES_DIR=\"$HOME/Immagini\"\n", true, {}},
      {true, nullptr, false, {}},
      {false, "XDG_PICTURES_DIR=\"$HOME/Immagini\"\n", true, QStringLiteral("/Immagini")},
      {false, "XDG_PICTURES_DIR=\"$HOME/Manca\"\n", true, QString()},       // set but not there: home
      {false, "XDG_PICTURES_DIR=\"$HOME/\"\n", true, QString()},            // turned off: home
      {false, nullptr, true, QStringLiteral("/Pictures")},
      {false, nullptr, false, QString()},
  };
  for (const Case& c : cases) {
    userDirs(c.userDirs);
    if (c.picturesThere)
      QDir(home.path()).mkpath(QStringLiteral("Pictures"));
    else
      QDir(home.path()).rmdir(QStringLiteral("Pictures"));
    // cleanPath drops a trailing slash, so a setting of "$HOME/" compares equal to home itself.
    const QString got = QDir::cleanPath(OpenStartFolderFor(QStringLiteral("/opt/prog/bin"), c.writable));
    // A writable program folder wins whatever the user's settings; otherwise the answer is home
    // plus the expected tail, or home alone when the tail is empty.
    const QString want = c.writable ? QStringLiteral("/opt/prog/bin") : QDir::cleanPath(home.path() + c.expected);
    EXPECT_EQ(got, want) << c.writable << " " << (c.userDirs ? c.userDirs : "(none)") << " " << c.picturesThere;
  }
  // The environment is restored so later tests see the user's own folders.
  qputenv("HOME", oldHome);
  if (oldConfig.isNull())
    qunsetenv("XDG_CONFIG_HOME");
  else
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(AtelierTest, StartsInCropModeWithTheStartStates) {
  EXPECT_EQ(a().windowTitle(), QStringLiteral("Tramontana - Glyphsmith"));
  EXPECT_EQ(a().st.CaptureW, 256);
  EXPECT_EQ(a().st.IconMode, 0);
  EXPECT_EQ(a().lblCapX->text(), QStringLiteral("256"));
  EXPECT_TRUE(a().optCapt[2]->isChecked());
  EXPECT_FALSE(a().Frame1->isVisible());
  EXPECT_EQ(a().Command1->text(), QStringLiteral("Modalità Ritaglio"));
  EXPECT_EQ(a().Panel2->text(), QStringLiteral("Ritaglio"));
  EXPECT_FALSE(a().Command2->isEnabled());
  EXPECT_FALSE(a().Command3->isEnabled());
  EXPECT_FALSE(a().HScroll1->isEnabled());
  EXPECT_EQ(a().Picture1->Picture().size(), QSize(1600, 1600));
  // Two neighbouring pixels of the start grid hold its two colours.
  EXPECT_EQ(a().Picture1->Picture().pixel(16, 5), qRgb(192, 192, 192));
  EXPECT_EQ(a().Picture1->Picture().pixel(17, 5), qRgb(238, 238, 238));
  // The save preview starts with the same grid as the work surface.
  EXPECT_EQ(a().picSave->Picture(), a().Picture1->Picture());
  EXPECT_EQ(a().CMDialog1.InitDir, AppPath());  // a folder of the program's that its user may write

  // Captions keep their & mnemonic markers; an empty key sequence means no shortcut.
  struct Item {
    QAction* action;
    const char* caption;
    QKeySequence key;
    bool enabled;
  } items[] = {
      {a().mnuapri, "&Apri", {}, true},
      {a().mnuSave, "Salva con &nome ...", {}, false},
      {a().mnuSavAll, "Salva &Tutte le Icone", QKeySequence(Qt::CTRL | Qt::Key_F9), false},
      {a().mnuesci, "&Esci", {}, true},
      {a().mnuUndo, "Undo", QKeySequence(Qt::CTRL | Qt::Key_Z), false},
      {a().mnucrop, "Ritaglia", QKeySequence(Qt::Key_F8), false},
      {a().mnuFlipH, "Flip Orizzontale", QKeySequence(Qt::Key_F4), false},
      {a().mnuFlipV, "Flip Verticale", QKeySequence(Qt::Key_F5), false},
      {a().mnucopiare, "Copia ", QKeySequence(Qt::CTRL | Qt::Key_C), true},
      {a().mnucopy, "Incolla", QKeySequence(Qt::CTRL | Qt::Key_V), true},
      {a().mnuResize, "Ridimensiona", QKeySequence(Qt::CTRL | Qt::Key_R), false},
      {a().mnuIcoIndex, "&Genera Indice Icone", {}, false},
      {a().mnuinfo, "Help", {}, true},
      {a().mnuImage, "Info Immagine", {}, false},
  };
  // The caption goes into each failure text so the failing item can be found.
  for (const Item& i : items) {
    EXPECT_EQ(i.action->text(), QString::fromUtf8(i.caption));
    EXPECT_EQ(i.action->shortcut(), i.key) << i.caption;
    EXPECT_EQ(i.action->isEnabled(), i.enabled) << i.caption;
  }
  EXPECT_EQ(a().mnufile->title(), QStringLiteral("&File"));
  EXPECT_EQ(a().mnuEdita->title(), QStringLiteral("Edit"));
  EXPECT_EQ(a().mnuabout->title(), QStringLiteral("?"));
}

TEST_F(AtelierTest, ModeToggleAndF2) {
  // F2 on the work surface switches between crop mode, 0, and icon mode, -1, changing the button
  // caption, the panel text and whether the frame shows.
  QTest::keyClick(a().Picture1, Qt::Key_F2);
  EXPECT_EQ(a().st.IconMode, -1);
  EXPECT_EQ(a().Command1->text(), QStringLiteral("Modalità Icone"));
  EXPECT_EQ(a().Panel2->text(), QStringLiteral("Icone"));
  EXPECT_TRUE(a().Frame1->isVisible());
  QTest::keyClick(a().Picture1, Qt::Key_F2);
  EXPECT_EQ(a().st.IconMode, 0);
  EXPECT_EQ(a().Command1->text(), QStringLiteral("Modalità Ritaglio"));
  EXPECT_EQ(a().Panel2->text(), QStringLiteral("Ritaglio"));
  EXPECT_FALSE(a().Frame1->isVisible());
  // The button toggles the same way.
  a().Command1->click();
  EXPECT_EQ(a().st.IconMode, -1);
}

TEST_F(AtelierTest, PlusAndMinusChangeTheCaptureSizeWithoutALowerBound) {
  // Each '-' takes 10 off the capture size from whichever control has the key: 256 − 3 × 10 = 226.
  for (int i = 0; i < 3; ++i) QTest::keyClick(a().List1, '-');
  EXPECT_EQ(a().st.CaptureW, 226);
  EXPECT_EQ(a().lblCapY->text(), QStringLiteral("226"));
  // The first size option sets the size to 64, so seven presses give 64 − 70 = −6, and one '+'
  // then gives −6 + 10 = 4.
  a().optCapt[0]->click();
  for (int i = 0; i < 7; ++i) QTest::keyClick(a().Command1, '-');
  EXPECT_EQ(a().st.CaptureH, -6);
  EXPECT_EQ(a().lblCapX->text(), QStringLiteral("-6"));
  QTest::keyClick(a().Picture1, '+');
  EXPECT_EQ(a().st.CaptureW, 4);
  // Any other character rewrites the labels with the unchanged size.
  a().lblCapX->setText(QStringLiteral("?"));
  QTest::keyClick(a().Picture1, 'q');
  EXPECT_EQ(a().st.CaptureW, 4);
  EXPECT_EQ(a().lblCapX->text(), QStringLiteral("4"));
}

TEST_F(AtelierTest, AnOverflowIsReportedAndTheProgramGoesOn) {
  // Adding 10 passes the 32-bit maximum of 2,147,483,647; the step is reported once and the size
  // stays as it was.
  a().st.CaptureW = 2147483640;
  QTest::keyClick(a().Picture1, '+');
  ASSERT_EQ(catcher.messages.size(), 1);
  EXPECT_TRUE(catcher.messages[0].contains(QStringLiteral("'6'"))) << catcher.messages[0].toStdString();
  EXPECT_EQ(a().st.CaptureW, 2147483640);
  EXPECT_TRUE(a().isVisible());
}

TEST_F(AtelierTest, HomeResetsBothScrollValuesEvenWhenHidden) {
  // Each bar's value moves the picture to its negative, even though the bars are hidden.
  a().HScroll1->setRange(0, 500);
  a().HScroll1->setValue(120);
  a().VScroll1->setRange(0, 500);
  a().VScroll1->setValue(40);
  EXPECT_EQ(a().Picture1->pos(), QPoint(-120, -40));
  QTest::keyClick(a().Picture1, Qt::Key_Home);
  EXPECT_EQ(a().HScroll1->value(), 0);
  EXPECT_EQ(a().VScroll1->value(), 0);
  EXPECT_EQ(a().Picture1->pos(), QPoint(0, 0));
}

TEST_F(AtelierTest, F8OnTheWorkSurfaceReachesTheCropEvenWithTheMenuItemDisabled) {
  // The crop corners are set as if both had been chosen; the crop is 110 − 10 = 100 wide and 70 −
  // 20 = 50 tall.
  a().st.CropStartSet = a().st.CropEndSet = -1;
  a().st.CropStartX = 10;
  a().st.CropStartY = 20;
  a().st.CropEndX = 110;
  a().st.CropEndY = 70;
  ASSERT_FALSE(a().mnucrop->isEnabled());
  // F8 crops only from the work surface, so the focus is put there.
  a().Picture1->setFocus();
  QTest::keyClick(a().Picture1, Qt::Key_F8);
  EXPECT_EQ(a().Picture1->Picture().size(), QSize(100, 50));
  EXPECT_EQ(a().st.CropStartSet, 0);
  // With the focus elsewhere, F8 does nothing.
  a().st.CropStartSet = a().st.CropEndSet = -1;
  QTest::keyClick(a().Command1, Qt::Key_F8);
  EXPECT_EQ(a().Picture1->Picture().size(), QSize(100, 50));
  EXPECT_EQ(a().st.CropStartSet, -1);
}

TEST_F(AtelierTest, OpenCancelledStillEnablesTheScrollBarsAndDisablesTheIconCommands) {
  // The icon commands are turned on first so the cancelled open is seen to turn them off.
  a().mnuSavAll->setEnabled(true);
  a().mnuIcoIndex->setEnabled(true);
  forms::CommonDialog::setAnswerer([](forms::CommonDialog&, forms::CommonDialog::Kind) { return false; });
  a().mnuapri->trigger();
  EXPECT_TRUE(a().HScroll1->isEnabled());
  EXPECT_TRUE(a().VScroll1->isEnabled());
  EXPECT_FALSE(a().mnuSavAll->isEnabled());
  EXPECT_FALSE(a().mnuIcoIndex->isEnabled());
  EXPECT_TRUE(catcher.messages.isEmpty());
}

TEST_F(AtelierTest, RightButtonPanFollowsTheDragWithinTheRanges) {
  // Panning needs the loaded flag; the last steps show that nothing pans without it.
  a().st.ImageLoaded = -1;
  QImage big(3000, 2000, QImage::Format_RGB32);
  big.fill(Qt::gray);
  a().Picture1->setPicture(big);
  a().RefitCanvas(false, false);
  const int hMax = a().HScroll1->maximum();
  ASSERT_GT(hMax, 100);
  // Button 2 with no shift starts a pan from the pressed point.
  a().Picture1_MouseDown(2, 0, 500, 500);
  // Moving 30 right and 10 down sets the bars to 30 and 10 and moves the picture to (−30, −10).
  a().Picture1_MouseMove(2, 0, 530, 510);  // drag right and down
  EXPECT_EQ(a().HScroll1->value(), 30);
  EXPECT_EQ(a().VScroll1->value(), 10);
  EXPECT_EQ(a().Picture1->pos(), QPoint(-30, -10));
  // Dragging left past the start leaves that axis where it is.
  a().Picture1_MouseMove(2, 0, 400, 515);
  EXPECT_EQ(a().HScroll1->value(), 30);
  a().Picture1_MouseUp(2, 0, 400, 515);
  // Releasing the button clears the panning flag.
  EXPECT_EQ(a().st.Panning, 0);
  // Without a picture loaded nothing pans.
  a().st.ImageLoaded = 0;
  a().Picture1_MouseDown(2, 0, 0, 0);
  a().Picture1_MouseMove(2, 0, 50, 50);
  EXPECT_EQ(a().HScroll1->value(), 30);
}

TEST_F(AtelierTest, LeavingTheWorkSurfaceErasesTheRulerOnce) {
  a().st.RulerReady = 1;
  a().st.ImageLoaded = -1;
  // With a ruler ready and a picture loaded, moving over the surface draws the ruler.
  a().Picture1_MouseMove(0, 0, 40, 40);
  EXPECT_FALSE(a().Picture1->primitives().empty());
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  // A move over another control counts as leaving the surface: the ruler is cleared and the erased
  // flag set to -1.
  QApplication::sendEvent(a().List1, &move);
  EXPECT_TRUE(a().Picture1->primitives().empty());
  EXPECT_EQ(a().st.RulerErased, -1);
  // Coming back over the surface resets the flag to 0, so the next exit erases again.
  a().Picture1_MouseMove(0, 0, 41, 41);
  EXPECT_EQ(a().st.RulerErased, 0);
}
