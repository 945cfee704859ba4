#pragma once
// The end-to-end fixture: a private display with the program on it, and the
// steps a person takes with it (menus, the file dialogs, the screen read back).

#include "Desktop.h"
#include "Pictures.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>
#include <optional>

namespace e2e {

inline QString programPath() {
  const QByteArray env = qgetenv("GLYPHSMITH_E2E_PROGRAM");
  return env.isEmpty() ? QStringLiteral(GLYPHSMITH_PROGRAM) : QString::fromLocal8Bit(env);
}

inline QString outputRoot() {
  const QByteArray env = qgetenv("GLYPHSMITH_E2E_OUT");
  return env.isEmpty() ? QStringLiteral(E2E_OUT_DIR) : QString::fromLocal8Bit(env);
}

// ImageMagick's view of a file: "<format> <width>x<height>", e.g. "PNG 64x64".
inline std::string identify(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h\\n"), path});
  if (!p.waitForFinished(int(kWait.count())) || p.exitCode() != 0)
    return "unreadable: " + QString::fromLocal8Bit(p.readAllStandardError()).trimmed().toStdString();
  QString answer = QString::fromLocal8Bit(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
  // Bitmaps are named by their header version (BMP2, BMP3); all are BMP files.
  if (answer.startsWith(QLatin1String("BMP"))) answer = QStringLiteral("BMP") + answer.mid(answer.indexOf(' '));
  return answer.toStdString();
}

inline QImage readBack(const QString& path) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

// The save dialog's file types, in the order it lists them.
enum Filter { Jpeg = 1, Bmp, Gif, Png, Tiff, Ico };

// Places in the client area of the window at its design size, which it
// keeps on a screen large enough: the part of a picture the viewport shows
// whole, the scroll bars' right and down arrows, the middle of the icon
// slots, the " 64 x 64" capture option and the "Salva Icona Selezionata" button.
constexpr QSize kViewport(700, 600);
constexpr QPoint kRightArrow(714, 655);
constexpr QPoint kDownArrow(732, 637);
constexpr QPoint kSlotCentre[] = {{791, 173}, {871, 173}, {951, 173}, {1031, 173}};
constexpr QPoint kOption64(766, 88);
constexpr QPoint kSaveSelected(917, 647);

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    work = outputRoot() + QLatin1Char('/') + QString::fromLatin1(info->name());
    QDir(work).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(work + QStringLiteral("/in")) && QDir().mkpath(work + QStringLiteral("/out")));
    ASSERT_TRUE(startProgram()) << desk.error().toStdString();
    win = desk.mainWindow();
  }

  // The build's program on a display of its own; an installed one otherwise.
  virtual bool startProgram() { return desk.start(programPath(), work); }

  void TearDown() override {
    if (!HasFailure()) return;
    const QString shot = work + QStringLiteral("/failure.png");
    const QImage screen = desk.screenshot();
    if (!screen.isNull() && screen.save(shot))
      std::cout << "Screen at the failure: " << shot.toStdString() << '\n';
    std::cout << "Program output: " << desk.programLogPath().toStdString() << '\n';
  }

  QString in(const QString& name) const { return work + QStringLiteral("/in/") + name; }
  QString out(const QString& name) const { return work + QStringLiteral("/out/") + name; }

  // Opens a menu of the menu bar by its access letter and picks an entry by its own.
  void menu(const QString& menuKey, const QString& entryKey) {
    ASSERT_TRUE(desk.keys(win, {menuKey}));
    ASSERT_FALSE(desk.waitOtherWindow().isEmpty()) << "the menu did not open";
    // The open menu holds the keyboard: no focus change, or it would close.
    ASSERT_TRUE(desk.keys({}, {entryKey}));
  }

  // File > Apri, the path typed into the dialog; the picture must then show
  // at the viewport's top-left corner, whose place on the screen is kept.
  void openPicture(const QString& path, const QImage& picture) {
    ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("alt+f"), QStringLiteral("a")));
    const QString dialog = desk.waitWindow(QStringLiteral("^Carica Immagine$"));
    ASSERT_FALSE(dialog.isEmpty()) << "no open dialog";
    ASSERT_TRUE(desk.type(dialog, path));
    ASSERT_TRUE(desk.keys(dialog, {QStringLiteral("Return")}));
    ASSERT_TRUE(desk.waitWindowGone(QStringLiteral("^Carica Immagine$"))) << "the open dialog stayed";
    const QRect frame = desk.geometry(win);
    std::optional<QPoint> found;
    QImage screen;
    desk.waitScreen(
        [&](const QImage& s) {
          found = locate(s, picture.copy(0, 0, 24, 24), QRect(frame.topLeft(), QSize(30, 80)));
          return found.has_value();
        },
        &screen);
    ASSERT_TRUE(found) << "the opened picture does not show at the window's top-left";
    origin = *found;
    // The viewport sits 2 px right and 4 px below the client area's corner,
    // which starts at the window's left edge, under the menu bar.
    EXPECT_EQ(origin.x() - frame.x(), 2);
    EXPECT_GE(origin.y() - frame.y(), 4 + 10) << "the picture overlaps the menu bar";
    EXPECT_LE(origin.y() - frame.y(), 4 + 40);
    client = origin - QPoint(2, 4);
  }

  // Moves the pointer onto the blank middle of the slot panel: off the
  // picture, the program takes its capture frame or crosshair away.
  void parkPointer() { ASSERT_TRUE(desk.movePointer(client + QPoint(1000, 520))); }

  // The viewport shows the top-left part of the picture, pixel for pixel.
  bool shows(const QImage& screen, const QImage& picture) const {
    const QSize part = picture.size().boundedTo(kViewport);
    return compare(screen.copy(QRect(origin, part)), picture.copy(QRect(QPoint(0, 0), part))).worst == 0;
  }
  void expectShown(const QImage& picture, const char* what) {
    parkPointer();
    QImage screen;
    const bool seen = desk.waitScreen([&](const QImage& s) { return shows(s, picture); }, &screen);
    const QSize part = picture.size().boundedTo(kViewport);
    EXPECT_TRUE(seen) << "the viewport does not show " << what << ": "
                      << describe(compare(screen.copy(QRect(origin, part)), picture.copy(QRect(QPoint(), part))));
  }

  // The toolkit's save dialog from the keyboard: the file type first (Home,
  // then Down to it), back to the name field, the proposed name replaced by
  // the full path, Enter. Choosing the type first keeps the dialog from
  // rewriting the extension of what was typed.
  void fillSaveDialog(Filter filter, const QString& path) {
    const QString dialog = desk.waitWindow(QStringLiteral("^Salva con nome$"));
    ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
    QStringList keys = {QStringLiteral("Tab"), QStringLiteral("Home")};
    for (int i = 1; i < filter; ++i) keys << QStringLiteral("Down");
    keys << QStringLiteral("shift+Tab") << QStringLiteral("ctrl+a");
    ASSERT_TRUE(desk.keys(dialog, keys));
    ASSERT_TRUE(desk.type(dialog, path));
    ASSERT_TRUE(desk.keys(dialog, {QStringLiteral("Return")}));
    ASSERT_TRUE(desk.waitWindowGone(QStringLiteral("^Salva con nome$"))) << "the save dialog stayed";
  }

  // File > Salva con nome; waits until the file is complete.
  void saveAs(Filter filter, const QString& path) {
    ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("alt+f"), QStringLiteral("n")));
    ASSERT_NO_FATAL_FAILURE(fillSaveDialog(filter, path));
    ASSERT_NO_FATAL_FAILURE(waitForFile(path));
  }

  // A file is complete once its size stops changing.
  void waitForFile(const QString& path) {
    QElapsedTimer clock;
    clock.start();
    qint64 last = -1;
    const bool done = waitFor(
        [&] {
          const QFileInfo f(path);
          const qint64 size = f.exists() ? f.size() : -1;
          const bool stable = size > 0 && size == last;
          last = size;
          return stable;
        },
        kWait, 250ms);
    trace(QStringLiteral("file ") + path, clock.elapsed());
    ASSERT_TRUE(done) << path.toStdString() << " was not written"
                      << (desk.visibleWindows(QStringLiteral("^Errore$")).isEmpty()
                              ? ""
                              : "; the program shows a message window");
  }

  // The program's message window: waits for it and answers Ok.
  void dismissMessage() {
    const QString box = desk.waitWindow(QStringLiteral("^Errore$"));
    ASSERT_FALSE(box.isEmpty()) << "no message window";
    ASSERT_TRUE(desk.keys(box, {QStringLiteral("Return")}));
    ASSERT_TRUE(desk.waitWindowGone(QStringLiteral("^Errore$")));
  }

  void key(const QString& name) { ASSERT_TRUE(desk.keys(win, {name})); }

  // Where the viewport's top-left corner lies in the picture once the view
  // has moved off the picture's corner both ways; nothing if it did not.
  std::optional<QPoint> scrolledView(const QImage& picture) {
    parkPointer();
    std::optional<QPoint> at;
    desk.waitScreen([&](const QImage& s) {
      const QRect slack(1, 1, picture.width() - kViewport.width(), picture.height() - kViewport.height());
      at = locate(picture, s.copy(QRect(origin, QSize(24, 24))), slack);
      return at.has_value();
    });
    return at;
  }

  // The scroll bars' arrows, clicked a few times each way.
  void scrollWithArrows() {
    for (int i = 0; i < 6; ++i) ASSERT_TRUE(desk.click(client + kRightArrow));
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(desk.click(client + kDownArrow));
  }

  // Resizes the main window and waits until it has that size.
  void resizeWindow(QSize size) {
    const QPoint at = desk.geometry(win).topLeft();
    ASSERT_TRUE(desk.xdo({QStringLiteral("windowsize"), win, QString::number(size.width()),
                          QString::number(size.height())}));
    ASSERT_TRUE(waitFor([&] { return desk.geometry(win).size() == size; }))
        << "the window did not take " << size.width() << "x" << size.height();
    // With no window manager nothing holds the window's place, and on a busy
    // machine the toolkit sometimes moves it while it takes the new size; the
    // tests find the viewport by where the window was.
    if (desk.geometry(win).topLeft() != at) {
      ASSERT_TRUE(desk.xdo({QStringLiteral("windowmove"), win, QString::number(at.x()), QString::number(at.y())}));
      ASSERT_TRUE(waitFor([&] { return desk.geometry(win) == QRect(at, size); }))
          << "the window did not go back to " << at.x() << "," << at.y();
    }
  }

  Desktop desk;
  QString work;
  QString win;
  QPoint origin;  // the picture's top-left corner on the screen
  QPoint client;  // the client area's top-left corner on the screen
};

}  // namespace e2e
