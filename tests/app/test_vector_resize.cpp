// Resizing a picture opened from a drawing (SVG, metafile) draws it again at
// the new size; undo brings back what was shown; any other edit leaves a plain
// picture whose pixels are scaled.

#include "AppFixture.h"
#include "dialogs/frmInput.h"
#include "wmf/EmfWriter.h"
#include "wmf/MetafileWriter.h"

#include <QFile>
#include <QLineEdit>

namespace {

// An edge half way through pixel 2 of 10: black left of x = 2.5, nothing right.
const QByteArray kEdgeSvg =
    "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"4\">"
    "<rect x=\"0\" y=\"0\" width=\"2.5\" height=\"4\" fill=\"#000\"/></svg>";

// How the edge of kEdgeSvg looks at ten times the size: drawn again, it
// falls between pixels 24 and 25; scaled, pixels 20 to 29 are all the grey
// of the half-covered pixel, or a blend of it.
bool sharpEdge(const QImage& image) {
  return image.pixel(24, 20) == qRgb(0, 0, 0) && image.pixel(25, 20) == qRgba(0, 0, 0, 0);
}

}  // namespace

class VectorResizeTest : public WorkTest {
 protected:
  void resizeBy(const QString& percent) {
    catcher.other = [=](QDialog* d) {
      auto* input = qobject_cast<frmInput*>(d);
      ASSERT_NE(input, nullptr);
      input->Text1->selectAll();
      QTest::keyClicks(input->Text1, percent);
      QTest::keyClick(input->Text1, Qt::Key_Return);
    };
    a().mnuResize->trigger();
  }
  QString write(const QString& name, const QByteArray& bytes) {
    QFile f(path(name));
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    return f.fileName();
  }
  QImage shown() { return a().Picture1->Picture(); }
};

TEST_F(VectorResizeTest, ResizeDrawsAgainAndUndoKeepsTheDrawing) {
  openFile(write(QStringLiteral("edge.svg"), kEdgeSvg));
  const QImage opened = shown();
  ASSERT_EQ(opened.size(), QSize(10, 4));
  resizeBy(QStringLiteral("1000"));
  ASSERT_EQ(shown().size(), QSize(100, 40));
  EXPECT_TRUE(sharpEdge(shown()));
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("100 x 40"));

  // Smaller, then larger again: each time from the drawing, not the pixels.
  resizeBy(QStringLiteral("10"));
  ASSERT_EQ(shown().size(), QSize(10, 4));
  resizeBy(QStringLiteral("1000"));
  EXPECT_TRUE(sharpEdge(shown()));

  // Undo gives back the picture shown before, which still resizes sharp.
  a().mnuUndo->trigger();
  EXPECT_EQ(shown().size(), QSize(10, 4));
  resizeBy(QStringLiteral("1000"));
  EXPECT_TRUE(sharpEdge(shown()));
  a().mnuUndo->trigger();
  EXPECT_EQ(shown(), opened);
}

TEST_F(VectorResizeTest, AnyOtherEditMakesAPlainPicture) {
  const QString file = write(QStringLiteral("edge.svg"), kEdgeSvg);
  struct Edit {
    const char* name;
    std::function<void(Atelier&)> run;
  };
  const Edit edits[] = {
      {"half turn twice", [](Atelier& a) { a.mnuFlipV->trigger(), a.mnuFlipV->trigger(); }},
      {"mirror twice", [](Atelier& a) { a.mnuFlipH->trigger(), a.mnuFlipH->trigger(); }},
      {"crop to the whole", [](Atelier& a) {
         float x0 = 0, y0 = 0, x1 = 10, y1 = 4;
         a.SetStartCrop(x0, y0);
         a.SetEndCrop(x1, y1);
         a.CopiaCrop();
       }},
  };
  for (const Edit& e : edits) {
    SCOPED_TRACE(e.name);
    openFile(file);
    e.run(a());
    ASSERT_EQ(shown().size(), QSize(10, 4));
    resizeBy(QStringLiteral("1000"));
    ASSERT_EQ(shown().size(), QSize(100, 40));
    EXPECT_FALSE(sharpEdge(shown()));
    // Still plain at the next resize.
    resizeBy(QStringLiteral("50"));
    resizeBy(QStringLiteral("200"));
    EXPECT_FALSE(sharpEdge(shown()));
  }
  // A picture opened from a bitmap file is scaled as before.
  openPicture(pattern(10, 4));
  resizeBy(QStringLiteral("1000"));
  EXPECT_EQ(shown().size(), QSize(100, 40));
}

// A metafile's thin line stays one pixel thick when drawn again larger, in
// both kinds of metafile.
TEST_F(VectorResizeTest, MetafileLinesStayThin) {
  wmftest::MetafileWriter wmf;
  wmf.objects(1).pen(0, 0, qRgb(0, 0, 0)).select(0).moveTo(0, 48).lineTo(96, 48);
  wmftest::EmfWriter emf(QSize(96, 96));
  emf.pen(1, 0, 0, qRgb(0, 0, 0)).select(1).moveTo(0, 48).lineTo(96, 48);
  for (const auto& [name, bytes] : {std::pair{"line.wmf", wmf.placeable(QRect(0, 0, 96, 96), 96)},
                                    std::pair{"line.emf", emf.bytes()}}) {
    SCOPED_TRACE(name);
    openFile(write(QString::fromLatin1(name), bytes));
    ASSERT_EQ(shown().size(), QSize(96, 96));
    resizeBy(QStringLiteral("400"));
    ASSERT_EQ(shown().size(), QSize(384, 384));
    int dark = 0;
    for (int y = 0; y < 384; ++y) dark += qGray(shown().pixel(200, y)) < 128;
    EXPECT_EQ(dark, 1);
  }
}
