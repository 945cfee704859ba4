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
  int imageLoaded = 0, rulerReady = 0, dpi = 0, depth = 0;
  float megabytes = 0;
  QList<bool> actions;  // save, save all, undo, crop, mirror, turn, resize, icon index, image information
  bool hScroll = false, vScroll = false;
  QString nextFolder, currentFolder;
  QStringList messages;
};

void expectOutcome(const Outcome& got, const Outcome& want, const std::string& what) {
  EXPECT_TRUE(got.picture == want.picture) << what << ": the picture shown is " << got.picture.width() << "x"
                                           << got.picture.height() << ", not the one expected";
  EXPECT_EQ(got.sizePanel.toStdString(), want.sizePanel.toStdString()) << what;
  EXPECT_EQ(got.imageLoaded, want.imageLoaded) << what;
  EXPECT_EQ(got.rulerReady, want.rulerReady) << what;
  EXPECT_EQ(got.dpi, want.dpi) << what;
  EXPECT_EQ(got.depth, want.depth) << what;
  EXPECT_FLOAT_EQ(got.megabytes, want.megabytes) << what;
  EXPECT_EQ(got.actions, want.actions) << what;
  EXPECT_EQ(got.hScroll, want.hScroll) << what;
  EXPECT_EQ(got.vScroll, want.vScroll) << what;
  EXPECT_EQ(got.nextFolder.toStdString(), want.nextFolder.toStdString()) << what;
  EXPECT_EQ(got.currentFolder.toStdString(), want.currentFolder.toStdString()) << what;
  EXPECT_EQ(got.messages.join('|').toStdString(), want.messages.join('|').toStdString()) << what;
}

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

  // After an open of a 24-bit bitmap of 96 dpi in the test's folder (or a
  // folder within): the picture pixel for pixel, its figures, and the
  // commands for it; undo only where a picture was open before. The icon
  // commands wait for the first capture of the new picture.
  Outcome opened(const QImage& picture, const QString& folder, bool before) const {
    const QString absolute = QDir::cleanPath(dir.filePath(folder));
    return {picture, QStringLiteral("%1 x %2").arg(picture.width()).arg(picture.height()), -1, 1, 96, 24,
            float(picture.width() * picture.height() * 3 / 1e6),
            {true, false, before, false, true, true, true, false, true}, true, true, absolute,
            QFileInfo(absolute).canonicalFilePath(), {}};
  }

  QTemporaryDir dir;
  QString home;
};

TEST_F(StartOnAFile, OpensAsTheOpenCommandDoes) {
  const QImage first = pattern(64, 48, 7), pic = pattern(300, 200, 3), deeper = pattern(90, 120, 5);
  ASSERT_TRUE(first.save(dir.filePath(QStringLiteral("first.bmp")), "BMP"));
  ASSERT_TRUE(pic.save(dir.filePath(QStringLiteral("pic.bmp")), "BMP"));
  QFile broken(dir.filePath(QStringLiteral("broken.jpg")));
  ASSERT_TRUE(broken.open(QIODevice::WriteOnly) && broken.write("\xff\xd8\xff\xe0 not a picture") > 0);
  broken.close();
  QDir(dir.path()).mkdir(QStringLiteral("sub"));
  ASSERT_TRUE(deeper.save(dir.filePath(QStringLiteral("sub/deeper.bmp")), "BMP"));

  struct Case {
    const char* name;  // as given to the program, from the folder of the test
    bool before;       // a picture open already
    QImage opens;      // or, when null, the open fails with
    QString message;
    const char* folder = ".";  // where the next open starts, and the current folder
  } cases[] = {
      {"pic.bmp", false, pic, {}},
      {"pic.bmp", true, pic, {}},
      {"sub/deeper.bmp", false, deeper, {}, "sub"},
      {"sub/../pic.bmp", true, pic, {}},
      {"missing.bmp", false, {}, "Peso: 0 MBytes   53 - File non trovato"},
      {"missing.bmp", true, {}, "Peso: 0 MBytes   53 - File non trovato"},
      {"broken.jpg", true, {}, "Peso: 1.8E-05 MBytes   481 - Immagine JPEG danneggiata"},
      {"sub", false, {}, "Peso: 0 MBytes   75 - Errore di accesso al percorso o al file"},
  };
  for (const Case& c : cases) {
    const QString absolute = QDir::cleanPath(dir.filePath(QString::fromLatin1(c.name)));
    // The open command, answered in its dialog, and the name given at start.
    for (const bool byName : {false, true}) {
      const std::string what =
          std::string(c.name) + (c.before ? " after a picture" : "") + (byName ? ", named at start" : ", by menu");
      QDir::setCurrent(home);
      auto w = window(c.before);
      // A failed open leaves the window as it was, but for the folders it
      // moved to, the icon commands the command turns off, the scroll bars
      // it turns on, and the message.
      MessageCatcher caught;
      Outcome want;
      if (c.opens.isNull()) {
        want = c.before ? opened(first, QStringLiteral("."), false) : outcome(*w, caught);
        want.actions[1] = want.actions[7] = false;
        want.hScroll = want.vScroll = true;
        const Outcome moved = opened(first, QString::fromLatin1(c.folder), false);
        want.nextFolder = moved.nextFolder, want.currentFolder = moved.currentFolder;
        want.messages = {c.message};
      } else {
        want = opened(c.opens, QString::fromLatin1(c.folder), c.before);
      }
      if (byName) {
        QDir::setCurrent(dir.path());  // the name is relative to where the program starts
        OpenNamedPicture(*w, QString::fromLatin1(c.name));
      } else {
        answerDialog(absolute);
        w->mnuapri->trigger();
        forms::CommonDialog::setAnswerer(nullptr);
      }
      expectOutcome(outcome(*w, caught), want, what);
      // And later opens show the dialog to a person again.
      EXPECT_FALSE(forms::CommonDialog::hasAnswerer()) << what;
    }
  }
}

}  // namespace
