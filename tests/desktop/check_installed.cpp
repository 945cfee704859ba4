// The installed package tried as a new user would, by scripts/check-deb.sh:
// inside a clean root where the package was installed without its
// recommendations, the program started as an ordinary user through its
// menu entry's Exec line, on a display of ours. What it shows is read back
// from the screen, what it writes from the user's home.
//
// The script hands over, in the environment:
//   GLYPHSMITH_ROOT   the root (a folder of this machine)
//   GLYPHSMITH_USER   the user there, with a home of their own
//   GLYPHSMITH_PROBE  gs_label_probe, as a path inside the root
//   GLYPHSMITH_E2E_OUT  where screens and logs of failures go

#include "../e2e/EndToEnd.h"
#include "app/Art.h"

#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <unistd.h>

using namespace e2e;

namespace {

QString env(const char* name) { return QString::fromLocal8Bit(qgetenv(name)); }

// Where needle shows exactly on the screen, if it does.
std::optional<QPoint> findOnScreen(const QImage& screen, const QImage& needle) {
  const QImage s = screen.convertToFormat(QImage::Format_RGB32);
  const QImage n = needle.convertToFormat(QImage::Format_RGB32);
  if (n.isNull() || n.width() > s.width() || n.height() > s.height()) return std::nullopt;
  const QRgb first = n.pixel(0, 0) & 0xffffffu;
  for (int y = 0; y + n.height() <= s.height(); ++y) {
    const auto* row = reinterpret_cast<const QRgb*>(s.constScanLine(y));
    for (int x = 0; x + n.width() <= s.width(); ++x) {
      if ((row[x] & 0xffffffu) != first) continue;
      bool all = true;
      for (int dy = 0; dy < n.height() && all; ++dy) {
        const auto* a = reinterpret_cast<const QRgb*>(s.constScanLine(y + dy)) + x;
        const auto* b = reinterpret_cast<const QRgb*>(n.constScanLine(dy));
        for (int dx = 0; dx < n.width() && all; ++dx) all = ((a[dx] ^ b[dx]) & 0xffffffu) == 0;
      }
      if (all) return QPoint(x, y);
    }
  }
  return std::nullopt;
}

// The smallest part of a label's picture that holds all of its text.
QImage ink(const QImage& label) {
  const QImage img = label.convertToFormat(QImage::Format_RGB32);
  const QRgb back = img.pixel(0, 0);
  QRect box;
  for (int y = 0; y < img.height(); ++y)
    for (int x = 0; x < img.width(); ++x)
      if (img.pixel(x, y) != back) box |= QRect(x, y, 1, 1);
  return box.isEmpty() ? QImage() : img.copy(box);
}

// The arguments of a desktop entry's Exec line for one file or none: split
// at blanks outside double quotes, %f and its kin replaced by the file (or
// dropped without one), other field codes dropped.
QStringList execArguments(const QString& line, const QString& file) {
  QStringList args;
  QString cur;
  bool quoted = false, any = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == QLatin1Char('"')) {
      quoted = !quoted;
      any = true;
    } else if (c == QLatin1Char('\\') && quoted && i + 1 < line.size()) {
      cur += line[++i];
    } else if (c == QLatin1Char(' ') && !quoted) {
      if (any || !cur.isEmpty()) args << cur;
      cur.clear();
      any = false;
    } else {
      cur += c;
    }
  }
  if (any || !cur.isEmpty()) args << cur;
  QStringList out;
  for (const QString& a : args) {
    if (a == QLatin1String("%f") || a == QLatin1String("%F") || a == QLatin1String("%u") || a == QLatin1String("%U")) {
      if (!file.isEmpty()) out << file;
    }
    else if (a.size() == 2 && a.startsWith(QLatin1Char('%')) && a != QLatin1String("%%"))
      continue;
    else
      out << QString(a).replace(QLatin1String("%%"), QLatin1String("%"));
  }
  return out;
}

class InstalledProgram : public EndToEnd {
 protected:
  static constexpr const char* kDesktopEntry = "/usr/share/applications/example.glyphsmith.Glyphsmith.desktop";

  bool startProgram() override {
    root = env("GLYPHSMITH_ROOT");
    user = env("GLYPHSMITH_USER");
    if (root.isEmpty() || user.isEmpty()) {
      ADD_FAILURE() << "run by scripts/check-deb.sh, which sets GLYPHSMITH_ROOT and GLYPHSMITH_USER";
      return false;
    }
    if (!readUser()) return false;
    // The picture the program starts on, in the user's home, and another
    // one only in their pictures folder.
    if (!putFile(startPicture, home + QStringLiteral("/quadro.bmp"))) return false;
    if (!putFile(picturesOnly, home + QStringLiteral("/Immagini/solo-qui.bmp"))) return false;

    QFile entry(root + QLatin1String(kDesktopEntry));
    if (!entry.open(QIODevice::ReadOnly)) {
      ADD_FAILURE() << "no menu entry " << kDesktopEntry;
      return false;
    }
    QString exec;
    for (const QString& line : QString::fromUtf8(entry.readAll()).split(QLatin1Char('\n')))
      if (line.startsWith(QLatin1String("Exec="))) exec = line.mid(5);
    const QStringList args = execArguments(exec, startOn);
    if (args.isEmpty()) {
      ADD_FAILURE() << "the menu entry has no Exec line";
      return false;
    }
    if (!desk.startDisplay(work)) return false;
    // As a menu starts it: from home, the command looked up in PATH.
    return desk.launch(inRoot(QStringList{QStringLiteral("/bin/sh"), QStringLiteral("-c"),
                                          QStringLiteral("cd \"$HOME\" && exec \"$@\""), QStringLiteral("sh")} +
                              args),
                       {});
  }

  // argv run in the root as the user, with the environment of a desktop
  // session and nothing of ours.
  QStringList inRoot(const QStringList& argv) const {
    return QStringList{QStandardPaths::findExecutable(QStringLiteral("chroot")),
                       QStringLiteral("--userspec=%1:%2").arg(uid).arg(gid),
                       root,
                       QStringLiteral("/usr/bin/env"),
                       QStringLiteral("-i"),
                       QStringLiteral("HOME=") + home,
                       QStringLiteral("USER=") + user,
                       QStringLiteral("LOGNAME=") + user,
                       QStringLiteral("SHELL=/bin/bash"),
                       QStringLiteral("PATH=/usr/local/bin:/usr/bin:/bin"),
                       QStringLiteral("LANG=C.UTF-8"),
                       QStringLiteral("DISPLAY=") + desk.display(),
                       QStringLiteral("XDG_RUNTIME_DIR=/run/user/%1").arg(uid)} +
           argv;
  }

  bool readUser() {
    QFile passwd(root + QStringLiteral("/etc/passwd"));
    if (!passwd.open(QIODevice::ReadOnly)) return false;
    for (const QString& line : QString::fromUtf8(passwd.readAll()).split(QLatin1Char('\n'))) {
      const QStringList f = line.split(QLatin1Char(':'));
      if (f.size() >= 7 && f[0] == user) {
        uid = f[2].toInt();
        gid = f[3].toInt();
        home = f[5];
        return true;
      }
    }
    ADD_FAILURE() << "no user " << user.toStdString() << " in the root";
    return false;
  }

  // A picture of ours written into the root, owned by the user.
  bool putFile(const QImage& picture, const QString& inside) {
    const QString path = root + inside;
    QDir().mkpath(QFileInfo(path).absolutePath());
    if (!picture.save(path, "BMP") || chown(QFile::encodeName(path).constData(), uid, gid) != 0) {
      ADD_FAILURE() << "cannot write " << path.toStdString();
      return false;
    }
    return true;
  }

  // What the given texts look like as labels on this display, drawn in the
  // root by the probe, as the smallest pictures that hold their ink.
  QList<QImage> labels(const QStringList& texts) {
    const QString folder = QStringLiteral("/tmp/gs-probe-out");
    QDir(root + folder).removeRecursively();
    QDir().mkpath(root + folder);
    chown(QFile::encodeName(root + folder).constData(), uid, gid);
    QProcess p;
    const QStringList argv = inRoot(QStringList{env("GLYPHSMITH_PROBE"), folder} + texts);
    p.start(argv.first(), argv.mid(1));
    QList<QImage> out;
    if (!p.waitForFinished(int(kWait.count())) || p.exitCode() != 0) {
      ADD_FAILURE() << "the label probe failed: " << p.readAllStandardError().toStdString();
      return out;
    }
    for (int i = 0; i < texts.size(); ++i) out << ink(QImage(root + folder + QStringLiteral("/%1.png").arg(i)));
    QDir(root + folder).removeRecursively();
    return out;
  }

  // Ends the program from its menu; it must end well and have said nothing.
  void exitQuietly() {
    ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("alt+f"), QStringLiteral("e")));
    EXPECT_EQ(desk.waitProgramExit(), 0) << "File > Esci did not end the program";
    QFile log(desk.programLogPath());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll().toStdString(), "") << "the program wrote on the terminal";
  }

  QString startOn;  // the file the menu entry is given, inside the root; none when empty
  QString root, user, home;
  int uid = -1, gid = -1;
  const QImage startPicture = testPicture(QSize(900, 700));
  const QImage picturesOnly = testPicture(QSize(400, 300)).mirrored(true, true);
};

// Started from the menu on a file, as a file manager does.
class StartedOnAPicture : public InstalledProgram {
 protected:
  StartedOnAPicture() { startOn = QStringLiteral("/home/%1/quadro.bmp").arg(env("GLYPHSMITH_USER")); }
};

TEST_F(StartedOnAPicture, ShowsItsWindowWithThePictureAndTheLogoWhole) {
  std::optional<QPoint> at;
  QImage screen;
  desk.waitScreen([&](const QImage& s) { return (at = findOnScreen(s, startPicture.copy(0, 0, 32, 32))).has_value(); },
                  &screen);
  ASSERT_TRUE(at) << "the picture named on the Exec line does not show";
  EXPECT_TRUE(desk.visibleWindows(QStringLiteral("^Errore$")).isEmpty());

  // The logo as the program draws it where its fonts are: its text whole.
  // Without the Arial twin the stand-in is wider, and the name is cut off.
  const QImage logo = art::logo();
  const std::optional<QPoint> logoAt = findOnScreen(screen, logo.copy(0, 0, 40, 48));
  ASSERT_TRUE(logoAt) << "no logo on the screen";
  const QImage shown = screen.copy(QRect(*logoAt, logo.size()));
  const Difference d = compare(shown, logo);
  if (d.worst != 0) shown.save(work + QStringLiteral("/logo.png"));
  EXPECT_EQ(d.worst, 0) << "the logo's text is not drawn as designed (" << describe(d) << "); see "
                        << work.toStdString() << "/logo.png";
  ASSERT_NO_FATAL_FAILURE(exitQuietly());
}

// Started from the menu alone: the open dialog speaks Italian and starts in
// the user's pictures folder, so that the bare name of a picture there opens
// it; an icon cut from it is saved as PNG into home.
TEST_F(InstalledProgram, OpensFromThePicturesFolderInItalianAndSavesIntoHome) {
  const QList<QImage> italian = labels({QStringLiteral("Cerca in:"), QStringLiteral("File di tipo:")});
  const QList<QImage> english = labels({QStringLiteral("Look in:"), QStringLiteral("Files of type:")});
  ASSERT_EQ(italian.size(), 2);
  ASSERT_EQ(english.size(), 2);
  ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("alt+f"), QStringLiteral("a")));
  const QString dialog = desk.waitWindow(QStringLiteral("^Carica Immagine$"));
  ASSERT_FALSE(dialog.isEmpty()) << "no open dialog";
  QImage screen;
  const bool seen = desk.waitScreen(
      [&](const QImage& s) { return findOnScreen(s, italian[0]) && findOnScreen(s, italian[1]); }, &screen);
  if (!seen) screen.save(work + QStringLiteral("/dialog.png"));
  EXPECT_TRUE(seen) << "the open dialog's labels are not Italian; see " << work.toStdString() << "/dialog.png";
  EXPECT_FALSE(findOnScreen(screen, english[0]) || findOnScreen(screen, english[1])) << "English labels";

  ASSERT_TRUE(desk.type(dialog, QStringLiteral("solo-qui.bmp")));
  ASSERT_TRUE(desk.keys(dialog, {QStringLiteral("Return")}));
  ASSERT_TRUE(desk.waitWindowGone(QStringLiteral("^Carica Immagine$")))
      << "the open dialog stayed: it did not start in the pictures folder";
  std::optional<QPoint> at;
  desk.waitScreen([&](const QImage& s) { return (at = findOnScreen(s, picturesOnly.copy(0, 0, 32, 32))).has_value(); });
  ASSERT_TRUE(at) << "the picture in the pictures folder does not show";
  origin = *at;
  client = origin - QPoint(2, 4);

  key(QStringLiteral("F2"));
  ASSERT_TRUE(desk.click(origin + QPoint(20, 20)));
  ASSERT_TRUE(desk.click(client + kSaveSelected));
  const QString icon = home + QStringLiteral("/icona.png");
  ASSERT_NO_FATAL_FAILURE(fillSaveDialog(Png, icon));
  ASSERT_NO_FATAL_FAILURE(waitForFile(root + icon));
  EXPECT_EQ(identify(root + icon), "PNG 64x64");
  EXPECT_EQ(QFileInfo(root + icon).ownerId(), uint(uid));
  ASSERT_NO_FATAL_FAILURE(exitQuietly());
}

}  // namespace

int main(int argc, char** argv) {
  // The logo is drawn here as well, to compare: text needs a GUI application.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
