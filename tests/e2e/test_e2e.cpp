// End-to-end runs: the real program on a private X display, used as a person
// uses it (menus by their access letters, the file dialogs by typing, clicks
// on the picture, the function keys), then the files it wrote read back.

#include "Desktop.h"
#include "Pictures.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QProcess>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/stat.h>
#include <vector>

using namespace e2e;

namespace {

QString programPath() {
  const QByteArray env = qgetenv("GLYPHSMITH_E2E_PROGRAM");
  return env.isEmpty() ? QStringLiteral(GLYPHSMITH_PROGRAM) : QString::fromLocal8Bit(env);
}

QString outputRoot() {
  const QByteArray env = qgetenv("GLYPHSMITH_E2E_OUT");
  return env.isEmpty() ? QStringLiteral(E2E_OUT_DIR) : QString::fromLocal8Bit(env);
}

// ImageMagick's view of a file: "<format> <width>x<height>", e.g. "PNG 64x64".
std::string identify(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h\\n"), path});
  if (!p.waitForFinished(int(kWait.count())) || p.exitCode() != 0)
    return "unreadable: " + QString::fromLocal8Bit(p.readAllStandardError()).trimmed().toStdString();
  QString answer = QString::fromLocal8Bit(p.readAllStandardOutput()).section(QLatin1Char('\n'), 0, 0);
  // Bitmaps are named by their header version (BMP2, BMP3); all are BMP files.
  if (answer.startsWith(QLatin1String("BMP"))) answer = QStringLiteral("BMP") + answer.mid(answer.indexOf(' '));
  return answer.toStdString();
}

QImage readBack(const QString& path) {
  QImageReader reader(path);
  reader.setDecideFormatFromContent(true);
  return reader.read().convertToFormat(QImage::Format_RGB32);
}

// The save dialog's file types, in the order it lists them.
enum Filter { Jpeg = 1, Bmp, Gif, Png, Tiff };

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
    ASSERT_TRUE(desk.start(programPath(), work)) << desk.error().toStdString();
    win = desk.mainWindow();
  }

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
    ASSERT_TRUE(desk.xdo({QStringLiteral("windowsize"), win, QString::number(size.width()),
                          QString::number(size.height())}));
    ASSERT_TRUE(waitFor([&] { return desk.geometry(win).size() == size; }))
        << "the window did not take " << size.width() << "x" << size.height();
  }

  Desktop desk;
  QString work;
  QString win;
  QPoint origin;  // the picture's top-left corner on the screen
  QPoint client;  // the client area's top-left corner on the screen
};

// Opening shows the picture 1:1; clicks in icon mode, one with the default
// 256 square, two with the 64 one and one more after scrolling, fill the
// first four slots; saving them all writes one PNG per slot, each showing its
// square.
TEST_F(EndToEnd, OpensPictureThenCapturesIconsAndSavesThemAll) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("pattern.bmp")), picture));
  expectShown(picture, "the opened picture");

  key(QStringLiteral("F2"));
  struct Capture {
    QPoint corner;
    int size;
  };
  std::vector<Capture> captures = {{{40, 30}, 256}, {{500, 100}, 64}, {{300, 420}, 64}};
  ASSERT_TRUE(desk.click(origin + captures[0].corner));
  ASSERT_TRUE(desk.click(client + kOption64));
  ASSERT_TRUE(desk.click(origin + captures[1].corner));
  ASSERT_TRUE(desk.click(origin + captures[2].corner));

  // Scrolled with the arrows, the view starts elsewhere in the picture; a
  // click takes the square under the pointer, not the one at the same place
  // in the window.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(desk.click(client + kRightArrow));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(desk.click(client + kDownArrow));
  parkPointer();
  std::optional<QPoint> scrolled;
  desk.waitScreen([&](const QImage& s) {
    scrolled = locate(picture, s.copy(QRect(origin, QSize(24, 24))), QRect(1, 1, 900 - 700, 700 - 600));
    return scrolled.has_value();
  });
  ASSERT_TRUE(scrolled) << "the arrows did not scroll the view both ways";
  ASSERT_TRUE(desk.click(origin + QPoint(200, 200)));
  captures.push_back({*scrolled + QPoint(200, 200), 64});

  key(QStringLiteral("ctrl+F9"));
  ASSERT_NO_FATAL_FAILURE(fillSaveDialog(Png, out(QStringLiteral("sun.png"))));
  ASSERT_NO_FATAL_FAILURE(dismissMessage());

  for (int i = 0; i < int(captures.size()); ++i) {
    SCOPED_TRACE("slot " + std::to_string(i + 1));
    const QString path = out(QStringLiteral("ICO%1sun.png").arg(i, 2, 10, QLatin1Char('0')));
    ASSERT_TRUE(QFileInfo::exists(path)) << path.toStdString();
    EXPECT_EQ(identify(path), "PNG 64x64");
    const QImage icon = readBack(path);
    const Difference d = compare(icon, expectedIcon(picture, captures[i].corner, captures[i].size));
    // Room for the rounding of a scaling filter, none for a square taken two
    // pixels off.
    EXPECT_LE(d.worst, 10) << describe(d);
    EXPECT_LE(d.mean, 1.5) << describe(d);
    // At 64 x 64 the icon is the square itself, barely stretched.
    if (captures[i].size == 64) {
      const QImage square = picture.copy(QRect(captures[i].corner, QSize(60, 60)));
      EXPECT_LE(compare(icon.copy(0, 0, 60, 60), square).mean, 2.0);
    }
  }
  EXPECT_FALSE(QFileInfo::exists(out(QStringLiteral("ICO04sun.png")))) << "an empty slot was saved";

  // A click on the second slot selects it: Ctrl+C hands its icon to other
  // programs, and "Salva Icona Selezionata" saves that one alone.
  const QImage second = readBack(out(QStringLiteral("ICO01sun.png")));
  ASSERT_TRUE(desk.click(client + kSlotCentre[1]));
  key(QStringLiteral("ctrl+c"));
  QImage copied;
  waitFor([&] {
    copied = QImage::fromData(desk.clipboard(QStringLiteral("image/png")), "PNG");
    return !copied.isNull();
  });
  Difference d = compare(copied, second);
  EXPECT_EQ(d.worst, 0) << "the clipboard does not hold the second icon: " << describe(d);

  ASSERT_TRUE(desk.click(client + kSaveSelected));
  const QString single = out(QStringLiteral("single.bmp"));
  ASSERT_NO_FATAL_FAILURE(fillSaveDialog(Bmp, single));
  ASSERT_NO_FATAL_FAILURE(waitForFile(single));
  EXPECT_EQ(identify(single), "BMP 64x64");
  d = compare(readBack(single), second);
  EXPECT_EQ(d.worst, 0) << "the saved icon is not the selected one: " << describe(d);

  ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("alt+f"), QStringLiteral("e")));
  EXPECT_EQ(desk.waitProgramExit(), 0) << "File > Esci did not end the program";
}

// Shift+click and Ctrl+click mark the corners, F8 cuts; corners marked the
// other way round and Edit > Ritaglia cut again; the BMP saved holds exactly
// the rectangle of the original picture.
TEST_F(EndToEnd, CropsBetweenMarkedCornersAndSavesBmp) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("pattern.bmp")), picture));

  ASSERT_TRUE(desk.click(origin + QPoint(120, 70), QStringLiteral("shift")));
  ASSERT_TRUE(desk.click(origin + QPoint(520, 370), QStringLiteral("ctrl")));
  key(QStringLiteral("F8"));
  const QImage first = picture.copy(120, 70, 400, 300);
  expectShown(first, "the first crop");

  // End corner first, top-left last: the same rectangle between them.
  ASSERT_TRUE(desk.click(origin + QPoint(350, 250), QStringLiteral("shift")));
  ASSERT_TRUE(desk.click(origin + QPoint(50, 40), QStringLiteral("ctrl")));
  // Edit has no access letter: in from File with Right, Undo is lit, Ritaglia next.
  ASSERT_TRUE(desk.keys(win, {QStringLiteral("alt+f")}));
  ASSERT_FALSE(desk.waitOtherWindow().isEmpty());
  ASSERT_TRUE(desk.keys({}, {QStringLiteral("Right"), QStringLiteral("Down"), QStringLiteral("Return")}));
  const QImage second = first.copy(50, 40, 300, 210);
  expectShown(second, "the second crop");

  const QString path = out(QStringLiteral("crop.bmp"));
  ASSERT_NO_FATAL_FAILURE(saveAs(Bmp, path));
  EXPECT_EQ(identify(path), "BMP 300x210");
  const Difference d = compare(readBack(path), picture.copy(170, 110, 300, 210));
  EXPECT_EQ(d.worst, 0) << describe(d);
}

// F4 mirrors (saved as PNG, exact), F5 turns by half, Ctrl+Z takes the turn
// back, Ctrl+R at 50 % halves the mirrored picture (saved as BMP), and Ctrl+V
// replaces it with a picture another program put on the clipboard.
TEST_F(EndToEnd, MirrorsTurnsUndoesResizesAndPastes) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("pattern.bmp")), picture));

  key(QStringLiteral("F4"));
  const QImage mirrored = picture.mirrored(true, false);
  expectShown(mirrored, "the mirrored picture");
  const QString mirrorPath = out(QStringLiteral("mirror.png"));
  ASSERT_NO_FATAL_FAILURE(saveAs(Png, mirrorPath));
  EXPECT_EQ(identify(mirrorPath), "PNG 900x700");
  Difference d = compare(readBack(mirrorPath), mirrored);
  EXPECT_EQ(d.worst, 0) << describe(d);

  key(QStringLiteral("F5"));
  // A half turn of the mirror image is the original upside down.
  expectShown(picture.mirrored(false, true), "the half-turned picture");
  key(QStringLiteral("ctrl+z"));
  expectShown(mirrored, "the mirrored picture after Undo");

  key(QStringLiteral("ctrl+r"));
  const QString ask = desk.waitWindow(QStringLiteral("^Errore$"));
  ASSERT_FALSE(ask.isEmpty()) << "no percentage window";
  ASSERT_TRUE(desk.type(ask, QStringLiteral("50")));
  ASSERT_TRUE(desk.keys(ask, {QStringLiteral("Return")}));
  ASSERT_TRUE(desk.waitWindowGone(QStringLiteral("^Errore$")));
  const QImage half = resampled(mirrored, QRectF(0, 0, 900, 700), QSize(450, 350));
  parkPointer();
  QImage screen;
  EXPECT_TRUE(desk.waitScreen(
      [&](const QImage& s) { return compare(s.copy(QRect(origin, half.size())), half).mean < 2.0; }, &screen))
      << "the viewport does not show the halved picture: "
      << describe(compare(screen.copy(QRect(origin, half.size())), half));

  const QString halfPath = out(QStringLiteral("half.bmp"));
  ASSERT_NO_FATAL_FAILURE(saveAs(Bmp, halfPath));
  EXPECT_EQ(identify(halfPath), "BMP 450x350");
  d = compare(readBack(halfPath), half);
  EXPECT_LE(d.worst, 8) << describe(d);
  EXPECT_LE(d.mean, 1.0) << describe(d);

  const QImage offered = testPicture({320, 240});
  ASSERT_TRUE(offered.save(in(QStringLiteral("offered.png")), "PNG"));
  ASSERT_TRUE(desk.offerClipboard(in(QStringLiteral("offered.png")))) << "xclip did not take the clipboard";
  key(QStringLiteral("ctrl+v"));
  expectShown(offered, "the pasted picture");
  const QString pastedPath = out(QStringLiteral("pasted.png"));
  ASSERT_NO_FATAL_FAILURE(saveAs(Png, pastedPath));
  EXPECT_EQ(identify(pastedPath), "PNG 320x240");
  d = compare(readBack(pastedPath), offered);
  EXPECT_EQ(d.worst, 0) << describe(d);
}

// Each entry of the save dialog's file types writes its own format, whatever
// the typed name ends with, readable by other programs.
TEST_F(EndToEnd, EverySaveFilterWritesItsFormat) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("pattern.bmp")), picture));

  struct Case {
    Filter filter;
    const char* format;
    int worst;
    double mean;
  };
  const Case cases[] = {{Jpeg, "JPEG", 24, 2.0},
                        {Bmp, "BMP", 0, 0.0},
                        {Gif, "GIF", 80, 12.0},
                        {Png, "PNG", 0, 0.0},
                        {Tiff, "TIFF", 0, 0.0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    const QString path = out(QStringLiteral("picture-%1.out").arg(int(c.filter)));
    ASSERT_NO_FATAL_FAILURE(saveAs(c.filter, path));
    EXPECT_EQ(identify(path), std::string(c.format) + " 900x700");
    const Difference d = compare(readBack(path), picture);
    EXPECT_LE(d.worst, c.worst) << describe(d);
    EXPECT_LE(d.mean, c.mean) << describe(d);
  }
}

// Accepting the name the save dialog offers again writes where the last save
// went, not into the folder the program happens to be in (that of the
// picture opened, here in/).
TEST_F(EndToEnd, TheOfferedSaveNameKeepsItsFolder) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("pattern.bmp")), picture));
  const QString first = out(QStringLiteral("a.png"));
  ASSERT_NO_FATAL_FAILURE(saveAs(Png, first));
  ASSERT_TRUE(QFile::remove(first));

  key(QStringLiteral("F4"));
  const QImage mirrored = picture.mirrored(true, false);
  expectShown(mirrored, "the mirrored picture");
  ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("alt+f"), QStringLiteral("n")));
  const QString dialog = desk.waitWindow(QStringLiteral("^Salva con nome$"));
  ASSERT_FALSE(dialog.isEmpty()) << "no save dialog";
  ASSERT_TRUE(desk.keys(dialog, {QStringLiteral("Return")}));
  ASSERT_TRUE(desk.waitWindowGone(QStringLiteral("^Salva con nome$"))) << "the save dialog stayed";
  ASSERT_NO_FATAL_FAILURE(waitForFile(first));
  EXPECT_FALSE(QFileInfo::exists(in(QStringLiteral("a.png")))) << "saved into the opened picture's folder";
  EXPECT_EQ(identify(first), "PNG 900x700");
  const Difference d = compare(readBack(first), mirrored);
  EXPECT_EQ(d.worst, 0) << describe(d);
}

// Right after a capture the slot the blue mark frames is the selected one:
// Ctrl+C hands over the icon just made and "Salva Icona Selezionata" saves it.
TEST_F(EndToEnd, TheIconJustCapturedIsTheSelectedOne) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("pattern.bmp")), picture));
  key(QStringLiteral("F2"));
  const QPoint corner(40, 30);
  ASSERT_TRUE(desk.click(origin + corner));
  parkPointer();

  key(QStringLiteral("ctrl+c"));
  QImage copied;
  EXPECT_TRUE(waitFor([&] {
    copied = QImage::fromData(desk.clipboard(QStringLiteral("image/png")), "PNG");
    return !copied.isNull();
  })) << "Copia put nothing on the clipboard";
  if (!copied.isNull()) {
    const Difference d = compare(copied.convertToFormat(QImage::Format_RGB32), expectedIcon(picture, corner, 256));
    EXPECT_LE(d.worst, 10) << "the clipboard does not hold the icon just made: " << describe(d);
  }

  ASSERT_TRUE(desk.click(client + kSaveSelected));
  const QString single = out(QStringLiteral("just-made.bmp"));
  ASSERT_NO_FATAL_FAILURE(fillSaveDialog(Bmp, single));
  ASSERT_NO_FATAL_FAILURE(waitForFile(single));
  EXPECT_EQ(identify(single), "BMP 64x64");
  const Difference d = compare(readBack(single), expectedIcon(picture, corner, 256));
  EXPECT_LE(d.worst, 10) << "the saved icon is not the one just made: " << describe(d);
}

// With the view scrolled away from the corner, the index sheet still shows
// at the viewport's top-left as soon as it is built.
TEST_F(EndToEnd, TheIndexSheetShowsWhereverTheViewWas) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("pattern.bmp")), picture));
  key(QStringLiteral("F2"));
  ASSERT_TRUE(desk.click(origin + QPoint(40, 30)));
  ASSERT_NO_FATAL_FAILURE(scrollWithArrows());
  ASSERT_TRUE(scrolledView(picture)) << "the arrows did not scroll the view both ways";

  // Edit > Genera Indice Icone: in from File with Right, then its access letter.
  ASSERT_TRUE(desk.keys(win, {QStringLiteral("alt+f")}));
  ASSERT_FALSE(desk.waitOtherWindow().isEmpty());
  ASSERT_TRUE(desk.keys({}, {QStringLiteral("Right"), QStringLiteral("g")}));
  // The sheet as the program made it, read back from a lossless save.
  const QString path = out(QStringLiteral("sheet.png"));
  ASSERT_NO_FATAL_FAILURE(saveAs(Png, path));
  ASSERT_EQ(identify(path), "PNG 256x256");
  expectShown(readBack(path), "the index sheet");
}

// Scroll bars work whenever the picture is larger than the view: after a
// paste, and after the window has been resized.
TEST_F(EndToEnd, ScrollBarsScrollAfterPasteAndResize) {
  // A small picture first, to find the viewport on the screen.
  const QImage small = testPicture({320, 240});
  ASSERT_TRUE(small.save(in(QStringLiteral("small.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("small.bmp")), small));
  const QRect frame = desk.geometry(win);
  ASSERT_NO_FATAL_FAILURE(resizeWindow(frame.size() + QSize(60, 40)));
  ASSERT_NO_FATAL_FAILURE(resizeWindow(frame.size()));
  ASSERT_EQ(desk.geometry(win).topLeft(), frame.topLeft()) << "the window did not come back to its place";

  const QImage big = testPicture();
  ASSERT_TRUE(big.save(in(QStringLiteral("big.png")), "PNG"));
  ASSERT_TRUE(desk.offerClipboard(in(QStringLiteral("big.png")))) << "xclip did not take the clipboard";
  key(QStringLiteral("ctrl+v"));
  expectShown(big, "the pasted picture");
  ASSERT_NO_FATAL_FAILURE(scrollWithArrows());
  EXPECT_TRUE(scrolledView(big)) << "the arrows do not scroll a pasted picture";

  key(QStringLiteral("Home"));
  expectShown(big, "the pasted picture after Home");
  ASSERT_NO_FATAL_FAILURE(resizeWindow(frame.size() + QSize(60, 40)));
  ASSERT_NO_FATAL_FAILURE(resizeWindow(frame.size()));
  expectShown(big, "the pasted picture after the resize");
  ASSERT_NO_FATAL_FAILURE(scrollWithArrows());
  EXPECT_TRUE(scrolledView(big)) << "the arrows do not scroll after a resize";
}

// A named pipe typed into the open dialog is refused with the failure
// message at once; the program does not wait for a writer and opens the
// next picture as usual.
TEST_F(EndToEnd, ANamedPipeIsRefusedAtOnce) {
  const QString pipe = in(QStringLiteral("pipe.bmp"));
  ASSERT_EQ(mkfifo(QFile::encodeName(pipe).constData(), 0600), 0);
  ASSERT_NO_FATAL_FAILURE(menu(QStringLiteral("alt+f"), QStringLiteral("a")));
  const QString dialog = desk.waitWindow(QStringLiteral("^Carica Immagine$"));
  ASSERT_FALSE(dialog.isEmpty()) << "no open dialog";
  ASSERT_TRUE(desk.type(dialog, pipe));
  ASSERT_TRUE(desk.keys(dialog, {QStringLiteral("Return")}));
  ASSERT_NO_FATAL_FAILURE(dismissMessage());

  const QImage picture = testPicture({320, 240});
  ASSERT_TRUE(picture.save(in(QStringLiteral("after.bmp")), "BMP"));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("after.bmp")), picture));
  expectShown(picture, "the picture opened after the pipe");
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
