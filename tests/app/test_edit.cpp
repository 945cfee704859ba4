// Resize, mirror and half turn, the percentage window, the clipboard.

#include "AppFixture.h"
#include "dialogs/frmInput.h"

#include <QAction>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QUrl>
#include <QRadioButton>
#include <QScrollBar>
#include <optional>

namespace {
// The six pixels differ only in red, 1 to 6, so that rowsOf can name them a to f; the rows read
// "abc def".
QImage rows3x2() {
  QImage img(3, 2, QImage::Format_RGB32);
  const QRgb a = qRgb(1, 0, 0), b = qRgb(2, 0, 0), c = qRgb(3, 0, 0), d = qRgb(4, 0, 0), e = qRgb(5, 0, 0),
             f = qRgb(6, 0, 0);
  const QRgb px[2][3] = {{a, b, c}, {d, e, f}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) img.setPixel(x, y, px[y][x]);
  return img;
}
// A red value r becomes the letter 'a' + r - 1, and each row is followed by a blank that trimmed()
// drops after the last row: the 3x2 picture gives "abc def".
QString rowsOf(const QImage& img) {
  QString s;
  for (int y = 0; y < img.height(); ++y) {
    for (int x = 0; x < img.width(); ++x) s += QChar(u'a' + qRed(img.pixel(x, y)) - 1);
    s += QLatin1Char(' ');
  }
  return s.trimmed();
}
}  // namespace

class EditTest : public WorkTest {
 protected:
  // Answers the percentage window: types the text and confirms, or cancels.
  void answerInput(const QString& text, bool confirm = true, bool byKey = true) {
    // Captured by value because the responder runs later, inside the trigger. A null text leaves
    // the proposal "100" as it is, which is how a resize to 100 is made.
    catcher.other = [=](QDialog* d) {
      auto* input = qobject_cast<frmInput*>(d);
      ASSERT_NE(input, nullptr);
      EXPECT_EQ(input->Text1->selectedText(), QStringLiteral("100"));
      if (!text.isNull()) {
        input->Text1->selectAll();
        QTest::keyClicks(input->Text1, text);
      }
      if (byKey)
        QTest::keyClick(input->Text1, confirm ? Qt::Key_Return : Qt::Key_Escape);
      else
        (confirm ? input->Command1 : input->Command2)->click();
    };
  }
  // Returns the size of the work image after the percentage window has been answered.
  QSize resize(const QString& text) {
    answerInput(text);
    a().mnuResize->trigger();
    return a().Picture1->Picture().size();
  }
};

// A mirror turns "abc def" into "cba fed". After the undo, a half turn gives "fed cba", and a
// second half turn gives back "abc def".
TEST_F(EditTest, MirrorAndHalfTurnMapPixelsExactly) {
  openPicture(rows3x2());
  a().mnuFlipH->trigger();
  EXPECT_EQ(rowsOf(a().Picture1->Picture()), QStringLiteral("cba fed"));
  a().mnuUndo->trigger();
  a().mnuFlipV->trigger();
  EXPECT_EQ(rowsOf(a().Picture1->Picture()), QStringLiteral("fed cba"));
  EXPECT_FALSE(a().mnuImage->isEnabled());  // the undo disabled it, the mirror left it so
  a().mnuFlipV->trigger();
  EXPECT_EQ(rowsOf(a().Picture1->Picture()), QStringLiteral("abc def"));
  openPicture(rows3x2());
  a().mnuFlipH->trigger();
  EXPECT_TRUE(a().mnuImage->isEnabled());  // a mirror leaves the information valid
}

// The mirror does not call RefitCanvas, so the scroll value of 200 and the crop start both survive
// it; the undo does call RefitCanvas, which sets the scroll value back to 0.
TEST_F(EditTest, MirrorKeepsTheViewTheSizeAndTheCropCorners) {
  const QImage big = pattern(1500, 1200, 5);
  openPicture(big);
  a().HScroll1->setValue(200);
  float x = 30, y = 40;
  a().SetStartCrop(x, y);
  a().mnuFlipH->trigger();
  EXPECT_EQ(a().HScroll1->value(), 200);
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("1500 x 1200"));
  EXPECT_EQ(a().st.CropStartSet, -1);
  EXPECT_EQ(a().st.CropStartX, 30);
  EXPECT_EQ(a().Picture1->Picture(), big.mirrored(true, false));
  a().mnuFlipV->trigger();
  EXPECT_EQ(a().Picture1->Picture(), big.mirrored(false, true));  // half turn of the mirrored one
  a().mnuUndo->trigger();
  EXPECT_EQ(a().HScroll1->value(), 0);
}

// 640x480 at 50% gives 320x240, and 1000x800 at 12.5% gives 125x100. For 333 at 50% the width is
// 166.5, rounded by CLng, so only the height of 50 is checked.
TEST_F(EditTest, ResizeSizesAndWhatChangesNothing) {
  openPicture(pattern(640, 480));
  EXPECT_EQ(resize(QStringLiteral("50")), QSize(320, 240));
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("320 x 240"));
  EXPECT_TRUE(a().mnuUndo->isEnabled());
  EXPECT_FALSE(a().mnuImage->isEnabled());
  openPicture(pattern(1000, 800));
  EXPECT_EQ(resize(QStringLiteral("12.5")), QSize(125, 100));
  openPicture(pattern(333, 100));
  EXPECT_EQ(resize(QStringLiteral("50")).height(), 50);
  // 100 keeps the size but is still a change.
  openPicture(pattern(200, 100));
  // Undo is disabled and both crop corners are set beforehand, so the test can see that a resize
  // to 100 still takes a snapshot and clears the crop.
  a().mnuUndo->setEnabled(false);
  a().st.CropStartSet = a().st.CropEndSet = -1;
  EXPECT_EQ(resize(QString()), QSize(200, 100));
  EXPECT_TRUE(a().mnuUndo->isEnabled());
  EXPECT_EQ(a().st.CropStartSet, 0);
  // Nothing happens, and no snapshot is taken, for 0, a negative number, a
  // size past what a picture can be, text, or cancel.
  a().mnuUndo->trigger();
  const QImage before = a().Picture1->Picture();
  // "0" ends at the percent == 0 check, "-50" at percent < 0, and "100000" asks for 200000x100000,
  // which canHoldPicture refuses. "abc" and "50%" are refused by the window itself with "NO". In
  // every case undo stays disabled, because SaveUndo was never reached.
  for (const QString& t : {QStringLiteral("0"), QStringLiteral("-50"), QStringLiteral("100000"),
                           QStringLiteral("abc"), QStringLiteral("50%")}) {
    EXPECT_EQ(resize(t), QSize(200, 100)) << t.toStdString();
    EXPECT_FALSE(a().mnuUndo->isEnabled()) << t.toStdString();
  }
  // A cancel, first by Escape and then by the second button, leaves the picture and the undo state
  // as they were.
  answerInput(QStringLiteral("50"), false);
  a().mnuResize->trigger();
  EXPECT_EQ(a().Picture1->Picture(), before);
  answerInput(QStringLiteral("50"), false, false);
  a().mnuResize->trigger();
  EXPECT_EQ(a().Picture1->Picture(), before);
  EXPECT_FALSE(a().mnuUndo->isEnabled());
}

// The responder writes DlgText2 itself. ScalaImmagine compares it with "OK" case-sensitively, so
// "Ok", "ok" and "NO" all leave the picture at 100x100.
TEST_F(EditTest, OnlyAnExactOkConfirms) {
  openPicture(pattern(100, 100));
  for (const char* word : {"Ok", "ok", "NO"}) {
    catcher.other = [&](QDialog* d) {
      DlgText1 = QStringLiteral(" 50");
      DlgText2 = QString::fromUtf8(word);
      d->done(0);
    };
    a().ScalaImmagine();
    EXPECT_EQ(a().Picture1->Picture().size(), QSize(100, 100)) << word;
  }
}

// A number that is accepted is written back with a leading blank, or its minus sign, and with a
// dot for decimals. Italian "12,5" gives " 12.5" and Italian "1.000", read with its group
// separator, gives " 1000". Text that is empty or is not a number gives "100" and "NO".
TEST(PercentageWindow, EntriesAndOutcomes) {
  struct Case {
    const char* typed;
    QLocale::Language locale;
    const char* text1;
    const char* text2;
  } cases[] = {
      {"50", QLocale::English, " 50", "OK"},        {"12,5", QLocale::Italian, " 12.5", "OK"},
      {"  75  ", QLocale::English, " 75", "OK"},    {"0", QLocale::English, " 0", "OK"},
      {"-20", QLocale::English, "-20", "OK"},       {"1.000", QLocale::Italian, " 1000", "OK"},
      {"", QLocale::English, "100", "NO"},          {"abc", QLocale::English, "100", "NO"},
      {"50%", QLocale::English, "100", "NO"},
  };
  for (const Case& c : cases) {
    // setDefault changes the locale for everything that follows, which is why it is set back to C
    // after the loop.
    QLocale::setDefault(QLocale(c.locale));
    forms::setModalResponder([&](QDialog* d) {
      auto* input = static_cast<frmInput*>(d);
      input->Text1->selectAll();
      // The selection is deleted so that the typed text replaces the proposal rather than joining
      // it.
      input->Text1->del();
      QTest::keyClicks(input->Text1, QString::fromUtf8(c.typed));
      input->Command1->click();
    });
    frmInput::Show();
    EXPECT_EQ(DlgText1, QString::fromUtf8(c.text1)) << c.typed;
    EXPECT_EQ(DlgText2, QString::fromUtf8(c.text2)) << c.typed;
  }
  QLocale::setDefault(QLocale::c());
  // "Ok" untouched gives the proposal with its blank; Escape gives "100" and "NO".
  forms::setModalResponder([](QDialog* d) { static_cast<frmInput*>(d)->Command1->click(); });
  frmInput::Show();
  EXPECT_EQ(DlgText1, QStringLiteral(" 100"));
  forms::setModalResponder([](QDialog* d) {
    auto* input = static_cast<frmInput*>(d);
    QTest::keyClicks(input->Text1, QStringLiteral("42"));
    QTest::keyClick(input->Text1, Qt::Key_Escape);
  });
  frmInput::Show();
  EXPECT_EQ(DlgText1, QStringLiteral("100"));
  EXPECT_EQ(DlgText2, QStringLiteral("NO"));
  // Closed from the title bar: as "Annulla".
  DlgText2 = QStringLiteral("OK");
  forms::setModalResponder([](QDialog* d) { d->close(); });
  frmInput::Show();
  EXPECT_EQ(DlgText2, QStringLiteral("NO"));
  forms::setModalResponder(nullptr);
}

// Command1 switches to icon mode and the click fills slot 0, which picImage_Click then selects.
// The paste makes that icon the work image at 64x64, with the image information disabled as after
// any paste.
TEST_F(EditTest, CopyThenPasteGivesTheIcon) {
  openPicture(pattern(300, 300));
  a().Command1->click();
  QTest::mouseClick(a().Picture1, Qt::LeftButton, Qt::NoModifier, QPoint(30, 30));
  a().picImage_Click(0);
  a().mnucopiare->trigger();
  const QMimeData* data = QApplication::clipboard()->mimeData();
  ASSERT_TRUE(data->hasImage());
  a().mnucopy->trigger();
  EXPECT_EQ(a().Picture1->Picture(), a().picImage[0]->Picture());
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("64 x 64"));
  EXPECT_FALSE(a().mnuImage->isEnabled());
  EXPECT_EQ(a().st.RulerReady, 1);
  // A slot with no icon copies nothing and says nothing.
  QApplication::clipboard()->setText(QStringLiteral("untouched"));
  // Slot 12 was never filled, so CopyIcon returns before clip->clear(), and the text already on
  // the clipboard survives.
  a().picImage_Click(12);
  a().mnucopiare->trigger();
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("untouched"));
  EXPECT_TRUE(catcher.messages.isEmpty());
}

// Text on the clipboard gives clipboardPicture a null image, so the step throws and IncollaClip
// shows its message and returns.
TEST_F(EditTest, PastingTextReportsAndKeepsThePicture) {
  const QImage pic = pattern(50, 50);
  openPicture(pic);
  a().mnuUndo->setEnabled(false);
  QApplication::clipboard()->setText(QStringLiteral("just text"));
  // While the message waits for the user, the pointer is not the hourglass.
  QStringList messages;
  std::optional<Qt::CursorShape> pointerDuringMessage;
  forms::setModalResponder([&](QDialog* d) {
    auto* box = qobject_cast<frmMsgBox*>(d);
    ASSERT_NE(box, nullptr);
    messages << box->Label1->text();
    const QCursor* pointer = QApplication::overrideCursor();
    // With no override cursor set, the shape counts as an arrow, so the check passes both when
    // there is no override and when the override is an arrow.
    pointerDuringMessage = pointer ? pointer->shape() : Qt::ArrowCursor;
    box->Command1->click();
  });
  a().mnucopy->trigger();
  EXPECT_EQ(messages, QStringList{QStringLiteral("Errore nella Copia o Clipboard Vuota")});
  EXPECT_EQ(pointerDuringMessage, Qt::ArrowCursor);
  EXPECT_EQ(a().Picture1->Picture(), pic);
  // SaveUndo ran before the failing step, so undo is enabled although the picture is unchanged;
  // mnuImage stays enabled because the early return skips the line that disables it.
  EXPECT_TRUE(a().mnuUndo->isEnabled());
  EXPECT_TRUE(a().mnuImage->isEnabled());
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// For each of the four clipboard forms CopiedFile must find the file, and IncollaClip then opens
// it through OpenNamedPicture. That is why no message appears and the image information is the
// file's, with a depth of 24 for the BMP.
TEST_F(EditTest, AFileCopiedInAFileManagerPastesAsItOpens) {
  const QImage first = pattern(30, 20, 3), copied = pattern(70, 40, 4);
  const QString file = path(QStringLiteral("copied.bmp"));
  ASSERT_TRUE(copied.save(file, "BMP"));
  const QString address = QUrl::fromLocalFile(file).toString();
  const std::vector<std::pair<const char*, std::function<void(QMimeData*)>>> forms = {
      {"address list", [&](QMimeData* d) { d->setUrls({QUrl::fromLocalFile(file)}); }},
      {"copied files", [&](QMimeData* d) {
         d->setData(QStringLiteral("x-special/gnome-copied-files"), ("copy\n" + address).toUtf8());
       }},
      {"plain path", [&](QMimeData* d) { d->setText(file + QLatin1Char('\n')); }},
      {"plain address", [&](QMimeData* d) { d->setText(address); }},
  };
  for (const auto& [name, fill] : forms) {
    // The first picture is reopened each round, so an equal result can only come from the copied
    // file.
    openPicture(first, QStringLiteral("first.bmp"));
    auto* data = new QMimeData;
    fill(data);
    // The clipboard takes ownership of the QMimeData given to setMimeData, so it is made with new
    // and never deleted here.
    QApplication::clipboard()->setMimeData(data);
    a().mnucopy->trigger();
    EXPECT_TRUE(catcher.messages.isEmpty()) << name << ": " << catcher.messages.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(a().Picture1->Picture(), copied) << name;
    // As after an open: the image information is the file's.
    EXPECT_TRUE(a().mnuImage->isEnabled()) << name;
    EXPECT_EQ(a().st.ImageDepth, 24) << name;
    catcher.messages.clear();
  }
  // A path of nothing is text like any other.
  QApplication::clipboard()->setText(path(QStringLiteral("gone.bmp")));
  a().mnucopy->trigger();
  EXPECT_EQ(catcher.messages, QStringList{QStringLiteral("Errore nella Copia o Clipboard Vuota")});
  EXPECT_EQ(a().Picture1->Picture(), copied);
}

TEST_F(EditTest, PastedTodaysPicturesGoThroughTheProgramsReaders) {
  // The toolkit has no reader for JPEG XL; only the program's own can show it.
  QImage drawn = pattern(24, 16);
  ASSERT_TRUE(drawn.save(path(QStringLiteral("in.png")), "PNG"));
  QProcess cjxl;
  // The test needs the cjxl encoder on the PATH; -d 0 asks for lossless coding, so the decoded
  // pixels must equal the drawn ones.
  cjxl.start(QStringLiteral("cjxl"), {QStringLiteral("-d"), QStringLiteral("0"), path(QStringLiteral("in.png")),
                                      path(QStringLiteral("out.jxl"))});
  ASSERT_TRUE(cjxl.waitForFinished(60000) && cjxl.exitCode() == 0);
  QFile jxl(path(QStringLiteral("out.jxl")));
  ASSERT_TRUE(jxl.open(QIODevice::ReadOnly));
  auto* data = new QMimeData;
  // "image/jxl" is one of kOwnTypes, so clipboardPicture passes these bytes to codec::readPicture
  // before it tries the toolkit's image.
  data->setData(QStringLiteral("image/jxl"), jxl.readAll());
  QApplication::clipboard()->setMimeData(data);
  a().mnucopy->trigger();
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char('|')).toStdString();
  // The conversion to RGB32 compares pixels only, whatever format the program holds the decoded
  // picture in.
  EXPECT_EQ(a().Picture1->Picture().convertToFormat(QImage::Format_RGB32), drawn);
  EXPECT_FALSE(a().mnuImage->isEnabled());
}
