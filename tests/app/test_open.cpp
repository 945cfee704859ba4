// Opening pictures through the window: the work image, undo, failures, and
// the image information.

#include "AppFixture.h"
#include "codec/CodecImage.h"
#include "dialogs/frmImgInfo.h"
#include "forms/Geometry.h"
#include "forms/Vb.h"

#include <QFile>
#include <QLocale>
#include <QScrollBar>

namespace {
// Taking the array's length from the template keeps embedded zero bytes and drops only the
// terminating one the string literal carries, so a literal of N chars gives N-1 bytes.
template <size_t N>
QByteArray literal(const char (&bytes)[N]) {
  return QByteArray(bytes, N - 1);
}

// A 4-bit bitmap written byte by byte (the toolkit writes none).
QByteArray fourBitBmp(int w, int h) {
  // Each bitmap row is padded up to a whole number of 32-bit words: for w = 100, 400 bits + 31 =
  // 431, / 32 = 13 words, × 4 = 52 bytes, where the pixels alone need 50.
  const int stride = ((w * 4 + 31) / 32) * 4;
  QByteArray b;
  // Appends the n low bytes of v, least significant first, as the bitmap headers store their
  // fields.
  auto le = [&](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.append(char((v >> (8 * i)) & 0xff));
  };
  // The pixels start after the 14-byte file header, the 40-byte info header and 16 palette entries
  // of 4 bytes each: 118 bytes.
  const int pixelOffset = 14 + 40 + 16 * 4;
  b.append("BM");
  // The file size field is the offset plus the pixel rows; for 100 x 10 that is 118 + 52 × 10 =
  // 638.
  le(pixelOffset + stride * h, 4);
  le(0, 4);
  le(pixelOffset, 4);
  // Info header: its own size, width, positive height, one plane, 4 bits per pixel, no
  // compression, the pixel data size, then the two resolution fields.
  le(40, 4); le(w, 4); le(h, 4); le(1, 2); le(4, 2); le(0, 4); le(stride * h, 4); le(2835, 4); le(2835, 4);
  le(16, 4); le(0, 4);
  // Each palette entry puts i × 16 in its low two bytes (blue and green) and leaves red at 0, so
  // the 16 entries differ from one another.
  for (int i = 0; i < 16; ++i) le(uint32_t(i * 16) | (uint32_t(i * 16) << 8), 4);
  // Every row byte is the same, so every row is identical, padding included.
  b.append(QByteArray(stride * h, char(0x12)));
  return b;
}
}  // namespace

TEST_F(WorkTest, OpenShowsThePicturePixelForPixelAtTheTopLeft) {
  const QImage img = pattern(900, 700);
  openPicture(img);
  // The reported messages are joined into the failure text, so a failing run shows what was said.
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(a().Picture1->Picture(), img);
  EXPECT_EQ(a().Picture1->size(), QSize(900, 700));
  EXPECT_EQ(a().Picture1->pos(), QPoint(0, 0));
  // What the window shows there is the picture itself.
  const QImage shown = a().FONDO->grab(QRect(0, 0, 300, 200)).toImage().convertToFormat(QImage::Format_RGB32);
  // The grab is converted to 32-bit RGB before it is compared with the same 300 x 200 corner of
  // the pattern.
  EXPECT_EQ(shown, img.copy(0, 0, 300, 200));
  // The state flags use -1 for set, as the crop and pan tests do too.
  EXPECT_EQ(a().st.ImageLoaded, -1);
  EXPECT_EQ(a().st.RulerReady, 1);
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("900 x 700"));
  EXPECT_EQ(a().st.ImageW, 900);
  EXPECT_EQ(a().st.ImageDepth, 24);
  EXPECT_EQ(a().st.ImageDpi, 96);
  // 900 × 700 pixels at 24 bits, 3 bytes each, is 1,890,000 bytes, shown as 1.89 megabytes of a
  // million bytes.
  EXPECT_FLOAT_EQ(a().st.ImageMegabytes, 1.89f);
  for (QAction* on : {a().mnuSave, a().mnuResize, a().mnuFlipH, a().mnuFlipV, a().mnuImage})
    EXPECT_TRUE(on->isEnabled()) << on->text().toStdString();
  EXPECT_FALSE(a().mnuUndo->isEnabled());  // nothing was loaded before
  EXPECT_TRUE(a().HScroll1->isVisible());
  EXPECT_TRUE(a().HScroll1->isEnabled());
  // The open moves the current folder to the file's; canonicalFilePath resolves links in the
  // temporary path, so both sides name the same folder.
  EXPECT_EQ(QDir::currentPath(), QFileInfo(dir.path()).canonicalFilePath());
  EXPECT_EQ(a().CMDialog1.InitDir, QFileInfo(path(QStringLiteral("pic.bmp"))).absolutePath());
}

TEST_F(WorkTest, SecondOpenEnablesUndoAndCtrlZBringsTheFirstBack) {
  const QImage first = pattern(120, 80, 1), second = pattern(300, 200, 2);
  openPicture(first, QStringLiteral("a.bmp"));
  openPicture(second, QStringLiteral("b.bmp"));
  EXPECT_EQ(a().Picture1->Picture(), second);
  ASSERT_TRUE(a().mnuUndo->isEnabled());
  // The window is activated so that Ctrl+Z reaches its shortcut.
  a().activateWindow();
  QTest::keyClick(&a(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(a().Picture1->Picture(), first);
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("120 x 80"));
  // Only one step of undo is kept: after going back, undo and the image information turn off.
  EXPECT_FALSE(a().mnuUndo->isEnabled());
  EXPECT_FALSE(a().mnuImage->isEnabled());
}

TEST_F(WorkTest, BadFilesReportTheFailureInItalianWithTheFilesWeightAndKeepEverything) {
  const QImage first = pattern(64, 48);
  openPicture(first);
  // The resolution is kept so each failure can be shown to leave it untouched.
  const int dpi = a().st.ImageDpi;
  struct Bad {
    const char* name;
    QByteArray bytes;
    const char* error;  // number and description
  } bads[] = {
      {"empty.bmp", QByteArray(), "481 - File vuoto"},
      {"noise.jpg", literal("\xff\xd8\xff\xe0 garbage garbage"), "481 - Immagine JPEG danneggiata"},
      {"words.png", QByteArray(2500000, 'w'), "481 - File non riconosciuto come immagine"},
      {"cut.bmp", literal("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x10\0\0\0\x10\0\0\0\1\0\x18\0"),
       "481 - Immagine BMP danneggiata"},
      // A header claiming 2,000,000,000 x 2,000,000,000 pixels, and nothing after it.
      {"huge.bmp", literal("BM\0\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\0\x94\x35\x77\0\x94\x35\x77\1\0\x18\0"),
       "481 - Immagine BMP danneggiata"},
      // 100,000 x 100,000 pixels, refused before anything else is read.
      {"huge.png", literal("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\x01\x86\xa0\0\x01\x86\xa0\x08\x02\0\0\0\0\0\0\0"),
       "7 - Immagine troppo grande: 100000 x 100000 pixel"},
  };
  for (const Bad& bad : bads) {
    // Cleared on each pass, so exactly one report per bad file is counted.
    catcher.messages.clear();
    QFile f(path(QString::fromUtf8(bad.name)));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bad.bytes);
    f.close();
    openFile(f.fileName());
    ASSERT_EQ(catcher.messages.size(), 1) << bad.name;
    // Nothing was decoded, so the weight is the file's own. (A limit's
    // figures, which depend on the machine, follow the description.)
    const QString expected = QStringLiteral("Peso: ") + forms::CStr(bad.bytes.size() / 1000000.0) +
                             QStringLiteral(" MBytes   ") + QString::fromUtf8(bad.error);
    EXPECT_TRUE(catcher.messages[0].startsWith(expected))
        << bad.name << ": " << catcher.messages[0].toStdString() << " is not " << expected.toStdString();
    // A failure changes none of the picture, the loaded flag, the image menu or the resolution.
    EXPECT_EQ(a().Picture1->Picture(), first) << bad.name;
    EXPECT_EQ(a().st.ImageLoaded, -1);
    EXPECT_TRUE(a().mnuImage->isEnabled());
    EXPECT_EQ(a().st.ImageDpi, dpi);
    EXPECT_FALSE(a().mnuUndo->isEnabled()) << "a failed load takes no snapshot";
  }
  catcher.messages.clear();
  // A file that does not exist weighs 0 and gives error 53.
  openFile(path(QStringLiteral("gone.bmp")));
  ASSERT_EQ(catcher.messages.size(), 1);
  EXPECT_EQ(catcher.messages[0], QStringLiteral("Peso: 0 MBytes   53 - File non trovato"));
}

TEST_F(WorkTest, ImageInformationLines) {
  // The Italian locale makes the weight line use a decimal comma; the C locale is put back at the
  // end so later tests format as before.
  QLocale::setDefault(QLocale(QLocale::Italian));
  QImage img = pattern(1000, 500);
  img.setDotsPerMeterX(2835);  // 72 dots per inch
  img.setDotsPerMeterY(2835);
  openPicture(img);
  QStringList shown;
  // Called with each dialog the program shows: it copies the information labels, checks the
  // preview, and closes the dialog so the trigger returns.
  catcher.other = [&](QDialog* d) {
    auto* info = qobject_cast<frmImgInfo*>(d);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->windowTitle(), QStringLiteral("Informazioni Immagine"));
    for (QLabel* l : info->lblINFO) shown << l->text();
    EXPECT_FALSE(info->Preview->pixmap().isNull());
    d->close();
  };
  a().mnuImage->trigger();
  // 1000 × 500 pixels × 3 bytes is 1,500,000 bytes, shown to one decimal as 1,5 MB.
  EXPECT_EQ(shown, (QStringList{QStringLiteral(" 1000 x  500 Pixel"), QStringLiteral(" 72 dpi"),
                                QStringLiteral(" 24 bit "), QStringLiteral("1,5 MB")}));
  // A 4-bit file weighs nothing in whole bytes per pixel.
  QFile f(path(QStringLiteral("four.bmp")));
  ASSERT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(fourBitBmp(100, 10));
  f.close();
  openFile(f.fileName());
  EXPECT_EQ(a().st.ImageDepth, 4);
  // At 4 bits a pixel takes 4 / 8 = 0 whole bytes, so 100 × 10 × 0 gives 0 megabytes.
  EXPECT_EQ(a().st.ImageMegabytes, 0.0f);
  shown.clear();
  a().mnuImage->trigger();
  EXPECT_EQ(shown.value(3), QStringLiteral("0,0 MB"));
  QLocale::setDefault(QLocale::c());
}

TEST_F(WorkTest, UndoAfterPasteBeforeAnyOpenBringsBackTheGrid) {
  // Before any open the work picture is the start grid.
  const QImage grid = a().Picture1->Picture();
  QApplication::clipboard()->setImage(pattern(50, 40));
  a().mnucopy->trigger();
  EXPECT_EQ(a().Picture1->Picture().size(), QSize(50, 40));
  a().mnuUndo->trigger();
  EXPECT_EQ(a().Picture1->Picture(), grid);
  // Undoing the paste leaves the loaded flag set.
  EXPECT_EQ(a().st.ImageLoaded, -1);
}

TEST_F(WorkTest, TheOpenDialogOffersEveryKindOfPictureFirstThenEachKind) {
  QString filter;
  // Stands in for the file dialog: records the filter it is given and answers as if cancelled, so
  // no file is opened.
  forms::CommonDialog::setAnswerer([&](forms::CommonDialog& d, forms::CommonDialog::Kind) {
    filter = d.Filter;
    return false;
  });
  a().mnuapri->trigger();
  // The filter alternates description and pattern list, separated by bars, so the parts must pair
  // up.
  const QStringList parts = filter.split(QLatin1Char('|'));
  ASSERT_EQ(parts.size() % 2, 0) << filter.toStdString();
  ASSERT_TRUE(parts[0].startsWith(QStringLiteral("Tutti i formati Immagine (*.bmp;*.jpg;*.tif;*.gif;*.ico;*.dib;*.wmf;")))
      << parts[0].toStdString();
  // The first pair's patterns, joined by semicolons, form the list of every kind.
  const QStringList all = parts[1].split(QLatin1Char(';'));
  for (const char* ext : {"png", "jpeg", "jpe", "jfif", "tiff", "cur", "webp", "avif", "heic", "heif", "jxl", "psd",
                          "psb", "emf", "svg", "svgz"})
    EXPECT_TRUE(all.contains(QStringLiteral("*.") + QLatin1String(ext))) << ext;
  // Every entry's description shows its patterns, and the first entry holds them all.
  QStringList descriptions;
  // Steps over description and pattern pairs, so parts[i + 1] always exists once the count is
  // even.
  for (int i = 0; i < parts.size(); i += 2) {
    // The description is the text before its parenthesised patterns.
    descriptions << parts[i].left(parts[i].indexOf(QStringLiteral(" (")));
    EXPECT_TRUE(parts[i].endsWith(QLatin1Char('(') + parts[i + 1] + QLatin1Char(')'))) << parts[i].toStdString();
    // Every pattern of a single kind must also be in the first, all-kinds entry.
    for (const QString& p : parts[i + 1].split(QLatin1Char(';'))) EXPECT_TRUE(all.contains(p)) << p.toStdString();
  }
  const QStringList today = {QStringLiteral("Bitmap"), QStringLiteral("JPEG"), QStringLiteral("TIFF"),
                             QStringLiteral("GIF"),    QStringLiteral("Icon"), QStringLiteral("DIB"),
                             QStringLiteral("Windows Meta File")};
  // mid(1, …) skips the all-kinds entry; the listed kinds must come next, in this order.
  EXPECT_EQ(descriptions.mid(1, today.size()), today);
  // A set drops repeats, so the sizes match only when no pattern appears twice.
  EXPECT_EQ(all.size(), QSet<QString>(all.begin(), all.end()).size()) << "a pattern listed twice";
}
