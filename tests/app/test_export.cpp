// Saving icons and the work image through the save dialog and the conversion.

#include "AppFixture.h"
#include "codec/CodecImage.h"
#include "codec/CodecProcess.h"
#include "forms/Pixels.h"

#include <QAction>
#include <QDirIterator>
#include <QFile>
#include <QImageReader>
#include <QLockFile>
#include <QRadioButton>
#include <QTimer>

#include <chrono>
#include <thread>

namespace {
// Reads at most n leading bytes. A file that cannot be opened gives an empty array, which matches
// no signature in formatOf and so comes out as "?".
QByteArray head(const QString& file, int n = 8) {
  QFile f(file);
  if (!f.open(QIODevice::ReadOnly)) return {};
  return f.read(n);
}

// Judges the format only by the file's leading signature bytes and never by its extension. This
// lets the tests show that the written content follows the filter index, not the typed name.
QString formatOf(const QString& file) {
  const QByteArray h = head(file);
  if (h.startsWith("\xff\xd8")) return QStringLiteral("jpeg");
  if (h.startsWith("BM")) return QStringLiteral("bmp");
  if (h.startsWith("GIF8")) return QStringLiteral("gif");
  if (h.startsWith("\x89PNG")) return QStringLiteral("png");
  if (h.startsWith("II*") || h.startsWith("MM")) return QStringLiteral("tiff");
  // The literal needs its explicit length of 4 because it contains zero bytes. Built from a plain
  // C string, it would end at the first zero and be empty, and every file starts with an empty
  // array.
  if (h.startsWith(QByteArray("\0\0\1\0", 4))) return QStringLiteral("ico");
  return QStringLiteral("?");
}

// Lists only plain files, sorted by name. The tests compare whole lists, so any stray file in
// "out" makes them fail.
QStringList filesIn(const QString& dir) {
  QStringList out = QDir(dir).entryList(QDir::Files, QDir::Name);
  return out;
}
}  // namespace

// Every test starts with the same state: the pattern picture open, icon mode on, the first capture
// size chosen, and an empty "out" folder under the temporary directory to receive the saves.
class ExportTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    QDir(dir.path()).mkdir(QStringLiteral("out"));
    picture = pattern(400, 300, 3);
    openPicture(picture);
    a().Command1->click();
    // optCapt picks the capture square size that CaptureW then holds. Index 0 is used throughout
    // these tests.
    a().optCapt[0]->click();
  }
  // A click at (x, y) on Picture1 captures a square at that point into the next slot.
  void capture(int x, int y) { QTest::mouseClick(a().Picture1, Qt::LeftButton, Qt::NoModifier, QPoint(x, y)); }
  QString out(const QString& name) const { return path(QStringLiteral("out/") + name); }
  QImage picture;
};

TEST_F(ExportTest, TheFilterIndexAloneDecidesTheFormat) {
  capture(10, 10);
  // Selecting slot 0 makes it the slot that Command2 saves.
  a().picImage_Click(0);
  struct Case {
    int index;
    const char* name;
    const char* format;
  } cases[] = {{1, "a.jpg", "jpeg"}, {2, "a.bmp", "bmp"}, {3, "a.gif", "gif"}, {4, "pic.jpg", "png"},
               {5, "a.tif", "tiff"}, {6, "a.ico", "ico"}, {7, "other.ico", "tiff"}, {9, "other.png", "tiff"}};
  // In several cases the name's extension disagrees with the index (pic.jpg comes out as PNG,
  // other.ico as TIFF), so only the index can explain the format found. Indexes 7 and 9 both end
  // up as TIFF.
  for (const Case& c : cases) {
    answerDialog(out(QString::fromUtf8(c.name)), c.index);
    a().Command2->click();
    EXPECT_EQ(formatOf(out(QString::fromUtf8(c.name))), QString::fromUtf8(c.format)) << c.index;
    const QImage back(out(QString::fromUtf8(c.name)));
    // Whatever the format, reading the file back must give the 64 x 64 icon.
    EXPECT_EQ(back.size(), QSize(64, 64)) << c.index;
  }
  EXPECT_TRUE(catcher.messages.isEmpty());
  // Lossless formats hold exactly the icon.
  EXPECT_EQ(QImage(out(QStringLiteral("pic.jpg"))).convertToFormat(QImage::Format_RGB32), a().picImage[0]->Picture());
  // Each save converts through an intermediate file, and none may be left once the saves finish.
  EXPECT_FALSE(QFile::exists(Atelier::IntermediateFile()));
  ASSERT_TRUE(a().st.CodecProcess);
  // After eight saves, the codec process reports a single filter, so repeated saving does not add
  // to that count.
  EXPECT_EQ(a().st.CodecProcess->FiltersCount(), 1);
}

TEST_F(ExportTest, CancelOrAnEmptyNameWritesNothing) {
  capture(10, 10);
  // A first real save proves the dialog path works and leaves kept.png as the name held in the
  // dialog.
  answerDialog(out(QStringLiteral("kept.png")), 4);
  a().Command2->click();
  ASSERT_TRUE(QFile::exists(out(QStringLiteral("kept.png"))));
  // The file is removed now, so anything found in "out" later can only have come from the
  // cancelled commands.
  QFile::remove(out(QStringLiteral("kept.png")));
  answerDialog(QString());  // cancel, with the earlier name still in the dialog
  // Cancelling is tried on each save command in turn: the selected icon, the work image and save
  // all.
  a().Command2->click();
  a().mnuSave->trigger();
  a().mnuSavAll->trigger();
  EXPECT_TRUE(filesIn(path(QStringLiteral("out"))).isEmpty());
  EXPECT_TRUE(catcher.messages.isEmpty());
  // Cancelling leaves the name from the last accepted save in CMDialog2.FileName; it is not
  // cleared.
  EXPECT_EQ(a().CMDialog2.FileName, out(QStringLiteral("kept.png")));
}

// Saving the selected icon right after a capture saves the icon just made;
// the next save dialog opens where that save went, wherever the program's
// current folder is by then.
TEST_F(ExportTest, TheIconJustMadeIsSavedAndItsFolderOfferedAgain) {
  capture(30, 40);
  answerDialog(out(QStringLiteral("a.bmp")), 2);
  a().Command2->click();
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char('|')).toStdString();
  EXPECT_EQ(QImage(out(QStringLiteral("a.bmp"))).convertToFormat(QImage::Format_RGB32), a().picImage[0]->Picture());

  // Moves the current folder away from "out". The folder offered next can then only come from the
  // last save's path, not from the working directory.
  ASSERT_TRUE(QDir::setCurrent(dir.path()));
  QString offeredIn, offeredName;
  // This answerer only records what the dialog offers. It returns false, which acts as a cancel,
  // so nothing is written.
  forms::CommonDialog::setAnswerer([&](forms::CommonDialog& d, forms::CommonDialog::Kind) {
    offeredIn = d.startFolder();
    offeredName = d.FileName;
    return false;
  });
  a().mnuSave->trigger();
  EXPECT_EQ(offeredIn, path(QStringLiteral("out")));
  EXPECT_EQ(offeredName, out(QStringLiteral("a.bmp")));
}

TEST_F(ExportTest, AFailedTargetIsReportedAndLeavesNothing) {
  capture(10, 10);
  a().picImage_Click(0);
  // A file that is already in "out". No failed save may change it or remove it.
  QFile existing(out(QStringLiteral("keep.png")));
  ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
  existing.write("old contents");
  existing.close();
  // A folder that does not exist.
  answerDialog(out(QStringLiteral("missing/x.png")), 4);
  a().Command2->click();
  // The failure is reported once with the fixed message. The folder still holds only keep.png, so
  // no partial file was left beside it.
  ASSERT_EQ(catcher.messages, QStringList{QStringLiteral("Conversione Formato Fallita !")});
  EXPECT_EQ(filesIn(path(QStringLiteral("out"))), QStringList{QStringLiteral("keep.png")});
  // Saving all stops at the failure and shows no completion notice.
  catcher.messages.clear();
  // A second capture gives save all more than one icon, so it has more than one file to attempt.
  capture(20, 20);
  answerDialog(out(QStringLiteral("missing/all.png")), 4);
  a().mnuSavAll->trigger();
  // Only the failure message arrives; the completion notice that save all shows elsewhere does not
  // follow it.
  EXPECT_EQ(catcher.messages, QStringList{QStringLiteral("Conversione Formato Fallita !")});
  QFile back(out(QStringLiteral("keep.png")));
  ASSERT_TRUE(back.open(QIODevice::ReadOnly));
  // After both failures, the earlier file still holds exactly its old bytes.
  EXPECT_EQ(back.readAll(), QByteArray("old contents"));
}

TEST_F(ExportTest, ASlotWithoutAPictureIsAFailedConversion) {
  capture(10, 10);
  a().picImage_Click(9);  // never filled
  answerDialog(out(QStringLiteral("nine.png")), 4);
  a().Command2->click();
  // An empty slot has no picture to convert, so the save fails with the same message as a bad
  // target and leaves no file.
  EXPECT_EQ(catcher.messages, QStringList{QStringLiteral("Conversione Formato Fallita !")});
  EXPECT_FALSE(QFile::exists(out(QStringLiteral("nine.png"))));
}

TEST_F(ExportTest, SaveAllNamesFilesAfterTheSlotsAndSkipsEmptyOnes) {
  // Seventeen captures go round the sixteen slots once. Slot 0 is overwritten, and IconCount
  // counts captures, not filled slots.
  for (int i = 0; i < 17; ++i) capture(5 * i, 7);
  ASSERT_EQ(a().st.IconCount, 17);
  answerDialog(out(QStringLiteral("gatto.png")), 4);
  a().mnuSavAll->trigger();
  EXPECT_EQ(catcher.messages, QStringList{QStringLiteral("Icone Generate")});
  QStringList expected;
  // Each name is "ICO", then the slot number as two digits with a leading zero, then the chosen
  // name. For example, slot 3 with gatto.png gives ICO03gatto.png. Sixteen slots give sixteen
  // files, not seventeen.
  for (int i = 0; i < 16; ++i) expected << QStringLiteral("ICO%1gatto.png").arg(i, 2, 10, QLatin1Char('0'));
  EXPECT_EQ(filesIn(path(QStringLiteral("out"))), expected);
  EXPECT_EQ(QImage(out(QStringLiteral("ICO03gatto.png"))).convertToFormat(QImage::Format_RGB32),
            a().picImage[3]->Picture());
  EXPECT_FALSE(QFile::exists(Atelier::IntermediateFile()));
  // No extension: the names have none either.
  catcher.messages.clear();
  // Command3 clears all slots, so only slots 0 and 1 hold icons in the next round.
  a().Command3->click();
  capture(1, 1);
  capture(2, 2);
  answerDialog(out(QStringLiteral("plain")), 2);
  a().mnuSavAll->trigger();
  EXPECT_TRUE(QFile::exists(out(QStringLiteral("ICO01plain"))));
  // Without an extension, index 2 alone makes the file a BMP.
  EXPECT_EQ(formatOf(out(QStringLiteral("ICO01plain"))), QStringLiteral("bmp"));
  // Icon files are named the same way.
  answerDialog(out(QStringLiteral("gatto.ico")), 6);
  a().mnuSavAll->trigger();
  EXPECT_EQ(formatOf(out(QStringLiteral("ICO00gatto.ico"))), QStringLiteral("ico"));
  EXPECT_EQ(formatOf(out(QStringLiteral("ICO01gatto.ico"))), QStringLiteral("ico"));
  // With no icons the notice still comes.
  catcher.messages.clear();
  // With the slots cleared, there is nothing to write, but the completion notice must still come.
  a().Command3->click();
  answerDialog(out(QStringLiteral("none.png")), 4);
  a().mnuSavAll->trigger();
  EXPECT_EQ(catcher.messages, QStringList{QStringLiteral("Icone Generate")});
}

// A command given while all icons are saved runs between two icons; a save
// among them must neither break the icon in progress nor be broken by it.
TEST_F(ExportTest, ASaveGivenDuringSaveAllLeavesBothWhole) {
  for (int i = 0; i < 3; ++i) capture(30 * i, 9);
  a().picImage_Click(1);
  answerDialog(out(QStringLiteral("all.png")), 4);
  bool nested = false;
  // A zero-delay timer fires only when the event loop runs. The nested flag, asserted below, shows
  // that this happens while save all is still working, which is before trigger returns.
  QTimer::singleShot(0, [&] {
    nested = true;
    // The nested save answers the dialog with its own name and the BMP index. Save all must still
    // finish writing its all.png files unchanged.
    answerDialog(out(QStringLiteral("meanwhile.bmp")), 2);
    a().Command2->click();
  });
  a().mnuSavAll->trigger();
  ASSERT_TRUE(nested);
  EXPECT_EQ(catcher.messages, QStringList{QStringLiteral("Icone Generate")});
  for (int i = 0; i < 3; ++i) {
    const QString name = QStringLiteral("ICO%1all.png").arg(i, 2, 10, QLatin1Char('0'));
    // Each ICOnnall.png must equal its own slot, so the nested save did not replace or damage the
    // icon being written.
    EXPECT_EQ(QImage(out(name)).convertToFormat(QImage::Format_RGB32), a().picImage[size_t(i)]->Picture()) << i;
  }
  // The nested save writes slot 1, which was selected before save all began.
  EXPECT_EQ(QImage(out(QStringLiteral("meanwhile.bmp"))).convertToFormat(QImage::Format_RGB32),
            a().picImage[1]->Picture());
}

TEST_F(ExportTest, ATargetNamedLikeTheIntermediateFileIsKept) {
  capture(10, 10);
  a().picImage_Click(0);
  // Here the user's target is the intermediate file's own path. Because conversions remove their
  // intermediate file at the end, this checks that the finished target survives that removal.
  const QString tmp = Atelier::IntermediateFile();
  answerDialog(tmp, 4);
  a().Command2->click();
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(formatOf(tmp), QStringLiteral("png"));
  EXPECT_EQ(QImage(tmp).convertToFormat(QImage::Format_RGB32), a().picImage[0]->Picture());
  // Cleans up, so that later tests which expect no intermediate file are not affected.
  QFile::remove(tmp);
}

// Another copy of the program run from the same folder converts through the
// same intermediate file; while it holds the file, a conversion here waits.
TEST_F(ExportTest, AConversionWaitsWhileAnotherCopyHoldsTheIntermediateFile) {
  capture(10, 10);
  a().picImage_Click(0);
  const QString tmp = Atelier::IntermediateFile();
  // The lock is the intermediate path plus ".lock". Holding it from the test stands in for the
  // other running copy.
  QLockFile other(tmp + QStringLiteral(".lock"));
  ASSERT_TRUE(other.tryLock());
  // These are the other copy's bytes. The conversion here must neither overwrite them nor delete
  // them while the lock is held.
  const QByteArray theirs("the other copy's bitmap");
  {
    QFile f(tmp);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(theirs);
  }
  bool intact = false;
  // After 300 ms, the thread checks that the file still holds the other copy's bytes, then removes
  // it and releases the lock. Only then can the conversion started by Command2 go on, so the click
  // blocks until the release.
  std::thread copy([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    QFile f(tmp);
    intact = f.open(QIODevice::ReadOnly) && f.readAll() == theirs;
    f.close();
    QFile::remove(tmp);
    other.unlock();
  });
  answerDialog(out(QStringLiteral("mine.png")), 4);
  a().Command2->click();
  // Joining first ensures that intact is read only after the thread has set it.
  copy.join();
  EXPECT_TRUE(intact);
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(QImage(out(QStringLiteral("mine.png"))).convertToFormat(QImage::Format_RGB32),
            a().picImage[0]->Picture());
}

TEST_F(ExportTest, SaveAsWritesTheWorkImageAsItIsNow) {
  // Flips the work image horizontally. This also takes the undo snapshot that is checked at the
  // end.
  a().mnuFlipH->trigger();
  answerDialog(out(QStringLiteral("flipped.bmp")), 2);
  a().mnuSave->trigger();
  // The file holds the flipped image, with mirrored(true, false) being a horizontal mirror. So
  // mnuSave writes the work picture as shown, not an icon.
  EXPECT_EQ(QImage(out(QStringLiteral("flipped.bmp"))).convertToFormat(QImage::Format_RGB32),
            picture.mirrored(true, false));
  // Saving keeps the undo snapshot: undo still brings the unmirrored picture.
  a().mnuUndo->trigger();
  EXPECT_EQ(a().Picture1->Picture(), picture);
}

// A work image wider than the chosen format holds is refused at once with
// the reason; the user's file of that name stays, and no intermediate file
// is written for it. PNG holds it.
TEST_F(ExportTest, AFormatThatCannotHoldTheSizeRefusesAndKeepsTheFile) {
  // The width of 70000 is over the 65500-per-side limit named in the expected message, while the 2
  // rows keep the image small.
  QImage wide(70000, 2, QImage::Format_RGB32);
  wide.fill(qRgb(200, 40, 90));
  a().Picture1->setPicture(wide);
  const QString target = out(QStringLiteral("wide.jpg"));
  const QByteArray before("the user's earlier file");
  {
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(before);
  }
  // A failed conversion of another test may have left one behind.
  QFile::remove(Atelier::IntermediateFile());
  // Index 1 writes JPEG, as the filter-index test shows.
  answerDialog(target, 1);
  a().mnuSave->trigger();
  ASSERT_EQ(catcher.messages.size(), 1);
  EXPECT_EQ(catcher.messages[0], QStringLiteral("Conversione Formato Fallita !\nImmagine troppo grande per il formato "
                                                "JPEG: 70000 x 2 pixel; il limite è 65500 pixel per lato"));
  // Reading 100 bytes covers more than the 23 that were written, so any change or appended data
  // would show.
  EXPECT_EQ(head(target, 100), before);
  // The "out" folder holds only the user's file: nothing partial and no other file was written.
  EXPECT_EQ(filesIn(out(QString())), QStringList{QStringLiteral("wide.jpg")});
  EXPECT_FALSE(QFile::exists(Atelier::IntermediateFile()));

  answerDialog(out(QStringLiteral("wide.png")), 4);
  a().mnuSave->trigger();
  // The message count stays at 1, so the PNG save of the same image added no error.
  EXPECT_EQ(catcher.messages.size(), 1);
  EXPECT_EQ(QImage(out(QStringLiteral("wide.png"))).size(), QSize(70000, 2));
}

TEST_F(AtelierTest, SavingWorksForAPastedPictureWithNoFileOpened) {
  // The fixture opens no picture here, so the test uses its own folder for the save.
  QTemporaryDir dir;
  // The picture comes from the clipboard, so the program has no opened file path. The icon save
  // must work without one.
  QApplication::clipboard()->setImage(pattern(80, 60));
  a().mnucopy->trigger();
  a().Command1->click();
  QTest::mouseClick(a().Picture1, Qt::LeftButton, Qt::NoModifier, QPoint(3, 3));
  a().picImage_Click(0);
  answerDialog(dir.filePath(QStringLiteral("pasted.png")), 4);
  a().Command2->click();
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char(' ')).toStdString();
  EXPECT_EQ(QImage(dir.filePath(QStringLiteral("pasted.png"))).size(), QSize(64, 64));
  // mnuSave stays disabled because no file was opened, even though saving the icon succeeded.
  EXPECT_FALSE(a().mnuSave->isEnabled());
}

// An icon cut from a transparent picture keeps its alpha through the save
// road (the intermediate bitmap included) in every format that has alpha.
TEST_F(ExportTest, TransparentIconsKeepTheirAlphaInEveryFormatThatHasIt) {
  QImage sheet(200, 200, QImage::Format_ARGB32);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 200; ++x) sheet.setPixel(x, y, qRgba(x, y, 90, std::min(255, x + y)));
  ASSERT_TRUE(sheet.save(path(QStringLiteral("sheet.png"))));
  openFile(path(QStringLiteral("sheet.png")));
  capture(3, 3);
  a().picImage_Click(0);
  const QImage icon = a().picImage[0]->Picture();
  // The captured icon keeps alpha, stored as premultiplied ARGB.
  ASSERT_EQ(icon.format(), QImage::Format_ARGB32_Premultiplied);
  // Reads back through the program's own CodecImage, so the compared pixels go through the same
  // decoding the program uses.
  auto load = [](const QString& file) {
    codec::CodecImage img;
    img.LoadFile(file);
    return img.Picture();
  };
  // Indexes 4, 5 and 6 write PNG, TIFF and ICO, as the filter test shows. The names have no
  // extension, so the index alone decides the format.
  for (int index : {4, 5, 6}) {
    answerDialog(out(QStringLiteral("icon%1").arg(index)), index);
    a().Command2->click();
    EXPECT_EQ(load(out(QStringLiteral("icon%1").arg(index))), icon) << index;
  }
  answerDialog(out(QStringLiteral("icon.bmp")), 2);
  a().Command2->click();
  // BMP has no alpha here. The result is opaque RGB32, with each pixel being the icon composited
  // over white.
  const QImage flat = load(out(QStringLiteral("icon.bmp")));
  EXPECT_EQ(flat.format(), QImage::Format_RGB32);
  // The expected first pixel is computed by pixels::overWhite from the icon's raw premultiplied
  // word.
  EXPECT_EQ(flat.pixel(0, 0), forms::pixels::overWhite(reinterpret_cast<const uint32_t*>(icon.constScanLine(0))[0]));
  EXPECT_TRUE(catcher.messages.isEmpty());
  EXPECT_FALSE(QFile::exists(Atelier::IntermediateFile()));
}
