// End-to-end runs: the real program on a private X display, used as a person
// uses it (menus by their access letters, the file dialogs by typing, clicks
// on the picture, the function keys), then the files it wrote read back.

#include "EndToEnd.h"

#include <QProcess>

#include <QCoreApplication>
#include <vector>

using namespace e2e;

namespace {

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

// Today's formats, each made losslessly by its own encoder, open through the
// dialog and show pixel for pixel. Debian's heif-enc writes no colour box, so
// its "lossless" file comes back a step off in places even through libheif's
// own heif-convert: that decode is what the program must show.
TEST_F(EndToEnd, OpensTodaysFormats) {
  const QImage picture = testPicture();
  ASSERT_TRUE(picture.save(in(QStringLiteral("pattern.png")), "PNG"));
  const QString png = in(QStringLiteral("pattern.png"));
  struct Case {
    const char* file;
    const char* tool;
    QStringList args;
    const char* referenceDecoder = nullptr;
  } cases[] = {
      {"pattern.webp", "cwebp", {QStringLiteral("-quiet"), QStringLiteral("-lossless"), png, QStringLiteral("-o")}},
      {"pattern.avif", "avifenc", {QStringLiteral("-l"), QStringLiteral("-s"), QStringLiteral("9"), png}},
      {"pattern.heic", "heif-enc",
       {QStringLiteral("-L"), QStringLiteral("-p"), QStringLiteral("chroma=444"), QStringLiteral("--matrix_coefficients=0"),
        png, QStringLiteral("-o")},
       "heif-convert"},
      {"pattern.jxl", "cjxl", {QStringLiteral("-d"), QStringLiteral("0"), png}},
      {"pattern.psd", "convert", {png}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const QString file = in(QString::fromLatin1(c.file));
    QProcess encoder;
    encoder.setProcessChannelMode(QProcess::MergedChannels);
    encoder.start(QString::fromLatin1(c.tool), c.args + QStringList{file});
    ASSERT_TRUE(encoder.waitForFinished(120000) && encoder.exitCode() == 0) << encoder.readAll().toStdString();
    QImage expected = picture;
    if (c.referenceDecoder) {
      const QString decoded = out(QString::fromLatin1(c.file) + QStringLiteral(".png"));
      QProcess decoder;
      decoder.setProcessChannelMode(QProcess::MergedChannels);
      decoder.start(QString::fromLatin1(c.referenceDecoder), {file, decoded});
      ASSERT_TRUE(decoder.waitForFinished(120000) && decoder.exitCode() == 0) << decoder.readAll().toStdString();
      expected = readBack(decoded);
      ASSERT_EQ(expected.size(), picture.size());
    }
    ASSERT_NO_FATAL_FAILURE(openPicture(file, expected));
    // The picture before was the same: no message may have come instead.
    EXPECT_TRUE(desk.visibleWindows(QStringLiteral("^Errore$")).isEmpty()) << "the open reported a failure";
    expectShown(expected, c.file);
  }
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
