// End-to-end runs of the places around the main roads where a user got a
// wrong result: the folder of the name the save dialog offers again, the
// icon just captured, the index sheet built with the view scrolled, the
// scroll bars after a paste or a resize, a named pipe given as a picture.

#include "EndToEnd.h"

#include <sys/stat.h>

using namespace e2e;

namespace {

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

namespace {

// A picture wider than 32,767 pixels: paging with the scroll bar reaches its
// right edge, which shows pixel for pixel, and a capture there takes the
// pixels of that edge.
TEST_F(EndToEnd, AWidePictureIsCapturedAtItsRightEdge) {
  const QImage picture = testPicture({40000, 1000});
  // A low compression level: quick to write, small enough to leave behind.
  ASSERT_TRUE(picture.save(in(QStringLiteral("wide.png")), "PNG", 80));
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("wide.png")), picture));

  // Each click in the bar's track pages a quarter of the range.
  for (int i = 0; i < 6; ++i) ASSERT_TRUE(desk.click(client + kRightArrow - QPoint(24, 0)));
  parkPointer();
  std::optional<QPoint> at;
  QImage screen;
  desk.waitScreen(
      [&](const QImage& s) {
        at = locate(picture, s.copy(QRect(origin, QSize(24, 24))), QRect(40000 - 2000, 0, 2000, 1));
        return at.has_value() && shows(s, picture.copy(QRect(*at, QSize(40000 - at->x(), 1000))));
      },
      &screen);
  ASSERT_TRUE(at) << "the view did not reach the picture's right end";
  // The last column shows at the viewport's right edge.
  const QPoint lastColumn(40000 - 1 - at->x(), 0);
  EXPECT_EQ(compare(screen.copy(QRect(origin + lastColumn, QSize(1, 600))), picture.copy(39999, 0, 1, 600)).worst, 0)
      << "the picture's last column is not where the view ends";

  key(QStringLiteral("F2"));
  ASSERT_TRUE(desk.click(client + kOption64));
  const QPoint corner(40000 - 64, 300);
  ASSERT_TRUE(desk.click(origin + corner - *at));
  ASSERT_TRUE(desk.click(client + kSaveSelected));
  const QString icon = out(QStringLiteral("edge.bmp"));
  ASSERT_NO_FATAL_FAILURE(fillSaveDialog(Bmp, icon));
  ASSERT_NO_FATAL_FAILURE(waitForFile(icon));
  EXPECT_EQ(identify(icon), "BMP 64x64");
  const Difference d = compare(readBack(icon), expectedIcon(picture, corner, 64));
  EXPECT_LE(d.worst, 10) << "the icon is not the square at the right edge: " << describe(d);
}

}  // namespace
