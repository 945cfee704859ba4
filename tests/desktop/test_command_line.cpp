// Starting the program from a command line or a file manager: what the
// arguments ask for, help and version where there is no display, and a
// picture named at start opened exactly as "&Apri" opens it.

#include "AppFixture.h"
#include "app/CommandLine.h"
#include "app/OpenNamed.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>

namespace {

using Kind = StartRequest::Kind;

TEST(CommandLine, WhatTheArgumentsAskFor) {
  const QString here = QDir::currentPath();
  struct Case {
    QStringList args;
    Kind kind;
    QString picture;
    QStringList toolkit = {};  // what the toolkit is handed
  } cases[] = {
      {{}, Kind::Run, {}},
      {{"/p/a.bmp"}, Kind::Run, "/p/a.bmp"},
      {{"a.bmp"}, Kind::Run, here + "/a.bmp"},                   // absolute: opening moves the current folder
      {{"../x/a b.jpg"}, Kind::Run, QDir::cleanPath(here + "/../x/a b.jpg")},
      {{"file:///p/a%20b.bmp"}, Kind::Run, "/p/a b.bmp"},         // as some file managers pass it
      {{"--", "--help"}, Kind::Run, here + "/--help"},            // a file of that name
      {{"-"}, Kind::Run, here + "/-"},
      {{"--help"}, Kind::Help, {}},
      {{"-h"}, Kind::Help, {}},
      {{"-?"}, Kind::Help, {}},
      {{"a.bmp", "--help"}, Kind::Help, {}},
      {{"--bogus", "-h"}, Kind::Help, {}},                        // help is never an error
      {{"--version"}, Kind::Version, {}},
      {{"-v"}, Kind::Version, {}},
      {{"--version", "--help"}, Kind::Help, {}},
      {{"--bogus"}, Kind::Error, {}},
      {{"-x"}, Kind::Error, {}},
      {{"a.bmp", "b.bmp"}, Kind::Error, {}},
      // The toolkit's own options go to it alone, with their values.
      {{"-platform", "offscreen"}, Kind::Run, {}, {"-platform", "offscreen"}},
      {{"--platform", "wayland", "/p/a.bmp"}, Kind::Run, "/p/a.bmp", {"--platform", "wayland"}},
      {{"/p/a.bmp", "-style=fusion", "-reverse"}, Kind::Run, "/p/a.bmp", {"-style=fusion", "-reverse"}},
      {{"-qwindowtitle", "-x", "-display", ":3"}, Kind::Run, {}, {"-qwindowtitle", "-x", "-display", ":3"}},
      {{"--", "-reverse"}, Kind::Run, here + "/-reverse"},
      {{"-platform"}, Kind::Error, {}},                           // its value missing
      {{"-style", "fusion", "--bogus"}, Kind::Error, {}},
      {{"-stylesheet=a.qss", "a.bmp", "b.bmp"}, Kind::Error, {}},
  };
  for (const Case& c : cases) {
    const StartRequest r = ParseCommandLine(QStringList{"glyphsmith"} + c.args);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(r.kind, c.kind) << what;
    EXPECT_EQ(r.picture, c.picture) << what;
    EXPECT_EQ(r.error.isEmpty(), c.kind != Kind::Error) << what;
    if (c.kind == Kind::Run) {
      EXPECT_EQ(r.toolkitOptions, c.toolkit) << what;
    }
  }
}

// The program itself, started as a person starts it from a terminal.
struct ProgramRun {
  int exitCode = -1;
  QString out, err;
};
ProgramRun runProgram(const QStringList& args, const QStringList& env) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) e.remove(QString::fromLatin1(gone));
  for (const QString& kv : env) e.insert(kv.section('=', 0, 0), kv.section('=', 1));
  p.setProcessEnvironment(e);
  p.start(QStringLiteral(GLYPHSMITH_PROGRAM), args);
  ProgramRun r;
  if (!p.waitForFinished(30000)) {
    p.kill();
    p.waitForFinished();
    return r;
  }
  r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
  r.out = QString::fromLocal8Bit(p.readAllStandardOutput());
  r.err = QString::fromLocal8Bit(p.readAllStandardError());
  return r;
}

TEST(CommandLine, HelpAndVersionNeedNoDisplay) {
  // No display at all, and the X11 platform forced: any connection attempt fails.
  const QStringList noDisplay = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
  struct Case {
    QStringList args;
    QString startsWith;
  } cases[] = {
      {{"--help"}, "Uso: glyphsmith [OPZIONE] [IMMAGINE]\n"},
      {{"-h"}, "Uso: glyphsmith"},
      {{"picture.bmp", "-?"}, "Uso: glyphsmith"},
      {{"-platform", "wayland", "--help"}, "Uso: glyphsmith"},
      {{"--version"}, "Glyphsmith 1.0.0\n"},
      {{"-v"}, "Glyphsmith 1.0.0\n"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = runProgram(c.args, noDisplay);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(r.exitCode, 0) << what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.out.startsWith(c.startsWith)) << what << ": " << r.out.toStdString();
    EXPECT_TRUE(r.err.isEmpty()) << what << ": " << r.err.toStdString();
  }
  EXPECT_EQ(runProgram({"--version"}, noDisplay).out, QStringLiteral("Glyphsmith 1.0.0\n"));
}

TEST(CommandLine, WrongArgumentsAreRefusedWithAHintWithoutADisplay) {
  // Any attempt to reach a display fails: the answer must come before.
  const QStringList noDisplay = {QStringLiteral("QT_QPA_PLATFORM=xcb")};
  struct Case {
    QStringList args;
    QString names;  // what the message names
  } cases[] = {
      {{"--bogus"}, "--bogus"},
      {{"-x"}, "-x"},
      {{"-style", "fusion", "--bogus"}, "--bogus"},  // the toolkit's own options are its business
      {{"a.bmp", "b.bmp"}, "2"},
      {{"a.bmp", "-platform"}, "-platform"},
  };
  for (const Case& c : cases) {
    const ProgramRun r = runProgram(c.args, noDisplay);
    const std::string what = c.args.join(' ').toStdString();
    EXPECT_EQ(r.exitCode, 2) << what << ": " << r.err.toStdString();
    EXPECT_TRUE(r.out.isEmpty()) << what;
    const QStringList lines = r.err.split(QLatin1Char('\n'));
    ASSERT_EQ(lines.size(), 3) << what << ": " << r.err.toStdString();  // two lines, nothing else
    EXPECT_TRUE(lines[0].startsWith(QStringLiteral("glyphsmith: "))) << what << ": " << r.err.toStdString();
    EXPECT_TRUE(lines[0].contains(c.names)) << what << ": " << r.err.toStdString();
    EXPECT_FALSE(lines[0].contains(QStringLiteral("-style"))) << what;
    EXPECT_TRUE(lines[1].contains(QStringLiteral("glyphsmith --help"))) << what << ": " << r.err.toStdString();
  }
}

// Handed on, the toolkit's own options still work: told to draw off screen,
// the program runs where there is no display at all.
TEST(CommandLine, TheToolkitsOwnOptionsReachIt) {
  QProcess p;
  QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
  for (const char* gone : {"DISPLAY", "WAYLAND_DISPLAY"}) e.remove(QString::fromLatin1(gone));
  e.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  p.setProcessEnvironment(e);
  p.start(QStringLiteral(GLYPHSMITH_PROGRAM), {QStringLiteral("-platform"), QStringLiteral("offscreen")});
  ASSERT_TRUE(p.waitForStarted());
  EXPECT_FALSE(p.waitForFinished(2000)) << "ended: " << p.readAllStandardError().toStdString();
  p.kill();
  p.waitForFinished();
}

// What a person can see and use after an open, and what the next open and
// save start from.
struct Outcome {
  QImage picture;
  QString sizePanel;
  int imageLoaded, rulerReady, dpi, depth;
  float megabytes;
  QList<bool> actions;
  bool hScroll, vScroll;
  QString nextFolder, currentFolder;
  QStringList messages;

  bool operator==(const Outcome&) const = default;
};

class StartOnAFile : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::Screen::TwipsPerPixelX = forms::Screen::TwipsPerPixelY = 15;
    ASSERT_TRUE(dir.isValid());
    home = QDir::currentPath();
  }
  void TearDown() override {
    QDir::setCurrent(home);
    forms::CommonDialog::setAnswerer(nullptr);
  }

  // A fresh window, made as at start-up; with before set, a picture open
  // already and the icon commands enabled, as after some captures.
  std::unique_ptr<Atelier> window(bool before) {
    auto w = std::make_unique<Atelier>();
    StartAtelier(*w);
    EXPECT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    if (before) {
      answerDialog(dir.filePath(QStringLiteral("first.bmp")));
      w->mnuapri->trigger();
      forms::CommonDialog::setAnswerer(nullptr);
      w->mnuSavAll->setEnabled(true);
      w->mnuIcoIndex->setEnabled(true);
    }
    return w;
  }

  Outcome outcome(Atelier& w, const MessageCatcher& caught) {
    Outcome o{w.Picture1->Picture(), w.Panel5->text(), w.st.ImageLoaded, w.st.RulerReady, w.st.ImageDpi,
              w.st.ImageDepth, w.st.ImageMegabytes, {}, w.HScroll1->isEnabled(), w.VScroll1->isEnabled(),
              w.CMDialog1.InitDir, QDir::currentPath(), caught.messages};
    for (QAction* a : {w.mnuSave, w.mnuSavAll, w.mnuUndo, w.mnucrop, w.mnuFlipH, w.mnuFlipV, w.mnuResize,
                       w.mnuIcoIndex, w.mnuImage})
      o.actions << a->isEnabled();
    return o;
  }

  QTemporaryDir dir;
  QString home;
};

TEST_F(StartOnAFile, OpensAsTheOpenCommandDoes) {
  ASSERT_TRUE(pattern(64, 48, 7).save(dir.filePath(QStringLiteral("first.bmp")), "BMP"));
  ASSERT_TRUE(pattern(300, 200, 3).save(dir.filePath(QStringLiteral("pic.bmp")), "BMP"));
  QFile broken(dir.filePath(QStringLiteral("broken.jpg")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write("\xff\xd8\xff\xe0 not a picture") > 0);
  broken.close();
  QDir(dir.path()).mkdir(QStringLiteral("sub"));
  ASSERT_TRUE(pattern(90, 120, 5).save(dir.filePath(QStringLiteral("sub/deeper.bmp")), "BMP"));

  struct Case {
    const char* name;  // as given to the program, from the folder of the test
    bool before;       // a picture open already
    bool fails;
  } cases[] = {
      {"pic.bmp", false, false},
      {"pic.bmp", true, false},
      {"sub/deeper.bmp", false, false},
      {"sub/../pic.bmp", true, false},
      {"missing.bmp", false, true},
      {"missing.bmp", true, true},
      {"broken.jpg", true, true},
      {"sub", false, true},
  };
  for (const Case& c : cases) {
    const std::string what = std::string(c.name) + (c.before ? " after a picture" : "");
    const QString absolute = QDir::cleanPath(dir.filePath(QString::fromLatin1(c.name)));

    QDir::setCurrent(home);
    auto byMenu = window(c.before);
    MessageCatcher caughtByMenu;
    answerDialog(absolute);
    byMenu->mnuapri->trigger();
    forms::CommonDialog::setAnswerer(nullptr);
    const Outcome expected = outcome(*byMenu, caughtByMenu);
    EXPECT_EQ(expected.messages.size(), c.fails ? 1 : 0) << what;
    byMenu.reset();

    QDir::setCurrent(home);
    auto byName = window(c.before);
    MessageCatcher caughtByName;
    QDir::setCurrent(dir.path());  // the name is relative to where the program starts
    OpenNamedPicture(*byName, QString::fromLatin1(c.name));
    const Outcome got = outcome(*byName, caughtByName);

    EXPECT_TRUE(got == expected) << what << ": messages " << got.messages.join('|').toStdString() << " / "
                                 << expected.messages.join('|').toStdString() << ", panel "
                                 << got.sizePanel.toStdString() << " / " << expected.sizePanel.toStdString()
                                 << ", folder " << got.currentFolder.toStdString() << " / "
                                 << expected.currentFolder.toStdString();
    // And later opens show the dialog to a person again.
    EXPECT_FALSE(forms::CommonDialog::hasAnswerer()) << what;
  }
}

}  // namespace
