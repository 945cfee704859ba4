// Capture into the slots, the slot cycle, the index sheet, the crop.

#include "AppFixture.h"

#include <QAction>
#include <QRadioButton>
#include <QScrollBar>
#include <functional>
#include <string>
#include <cmath>

namespace {
// The grey given to pixels that fall outside the picture. The crop test checks the same value.
constexpr QRgb kOutside = 0xff808080;

// The icon a capture at (x, y) of a size x size square must give, worked out
// pixel by pixel from the area each icon pixel covers: the square is
// stretched to 66 x 66 and the top-left 64 x 64 kept; pixels outside the
// picture count as the fixed grey.
QImage expectedIcon(const QImage& pic, int x, int y, int size) {
  QImage out(64, 64, QImage::Format_RGB32);
  auto src = [&](int sx, int sy) -> QRgb {
    return (sx >= 0 && sy >= 0 && sx < pic.width() && sy < pic.height()) ? pic.pixel(sx, sy) : kOutside;
  };
  // The number of source pixels per pixel of the 66-wide stretch. For example, a size of 32 gives
  // about 0.485 and a size of 128 gives about 1.94.
  const double scale = size / 66.0;
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) {
      // Uses the source pixel under the icon pixel's centre. With size 32, i = 63 gives int(63.5 *
      // 0.485) = 30 pixels right of x.
      if (size <= 66) {  // enlargement: the nearest source pixel
        out.setPixel(i, j, src(x + int((i + 0.5) * scale), y + int((j + 0.5) * scale)));
        continue;
      }
      double r = 0, g = 0, b = 0, total = 0;
      // Each icon pixel covers the span from i * scale to (i + 1) * scale, and every source pixel
      // it touches is weighted by the overlap. With scale 1.94 and i = 1, the span runs from 1.94
      // to 3.88, giving column weights of 0.06, 1 and 0.88.
      const double x0 = i * scale, x1 = (i + 1) * scale, y0 = j * scale, y1 = (j + 1) * scale;
      for (int sy = int(std::floor(y0)); sy < int(std::ceil(y1)); ++sy)
        for (int sx = int(std::floor(x0)); sx < int(std::ceil(x1)); ++sx) {
          const double w = (std::min<double>(x1, sx + 1) - std::max<double>(x0, sx)) *
                           (std::min<double>(y1, sy + 1) - std::max<double>(y0, sy));
          const QRgb p = src(x + sx, y + sy);
          r += qRed(p) * w;
          g += qGreen(p) * w;
          b += qBlue(p) * w;
          total += w;
        }
      // Dividing by the total weight gives the average, and adding 0.5 before the int cast rounds
      // it to the nearest value.
      out.setPixel(i, j, qRgb(int(r / total + 0.5), int(g / total + 0.5), int(b / total + 0.5)));
    }
  return out;
}

// Returns the largest difference in any colour channel over all pixels, ignoring alpha. The loop
// uses a's size, so b must be at least as large.
int maxDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                        std::abs(qBlue(p) - qBlue(q))});
    }
  return worst;
}
}  // namespace

// Every test starts with the 700 x 600 pattern open and icon mode on, so each click captures.
class IconTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    picture = pattern(700, 600, 9);
    openPicture(picture);
    a().Command1->click();  // icon mode
  }
  void click(int x, int y) { QTest::mouseClick(a().Picture1, Qt::LeftButton, Qt::NoModifier, QPoint(x, y)); }
  QImage picture;
};

// These cases combine all four sizes with positions inside the picture and positions partly
// outside it.
TEST_F(IconTest, CaptureGivesTheSquareScaledTo66AndCutTo64) {
  struct Case {
    int option, x, y;
  } cases[] = {{0, 10, 20}, {1, 300, 200}, {2, 100, 100}, {3, 50, 30},
               {2, 600, 500},   // runs past the right and bottom edges
               {3, 400, 300},   // 512 past both edges
               {0, 680, 590}};
  for (const Case& c : cases) {
    a().optCapt[c.option]->click();
    const int size = a().st.CaptureW;
    // A frame is drawn over the picture first: the capture must not see it.
    a().Picture1_MouseMove(0, 0, float(c.x), float(c.y));
    // NextSlot is read before the click because the capture advances it.
    const int slot = a().st.NextSlot;
    click(c.x, c.y);
    const QImage icon = a().picImage[slot]->Picture();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    // A tolerance of 1 allows for rounding differences between the program's scaling and
    // expectedIcon.
    EXPECT_LE(maxDifference(icon, expectedIcon(picture, c.x, c.y, size)), 1)
        << "size " << size << " at " << c.x << "," << c.y;
  }
  // The picture is unchanged after all captures, so the frames were never painted into it.
  EXPECT_EQ(a().Picture1->Picture(), picture);
}

TEST_F(IconTest, SixteenAndSeventeenCaptures) {
  // Sixteen captures fill slots 0 to 15 and wrap NextSlot back to 0.
  for (int i = 0; i < 16; ++i) click(5 + i, 5);
  for (int i = 0; i < 16; ++i) {
    EXPECT_TRUE(a().picImage[i]->isVisible()) << i;
    EXPECT_TRUE(a().lblNum[i]->isVisible()) << i;
    EXPECT_EQ(a().lblNum[i]->text(), QString::number(i + 1));
  }
  EXPECT_EQ(a().st.IconCount, 16);
  EXPECT_EQ(a().st.NextSlot, 0);
  // The selection follows the wrapped NextSlot to 0 instead of staying on slot 15. The border and
  // the ClipSel mark agree with it.
  EXPECT_EQ(a().st.SelectedSlot, 0);
  EXPECT_EQ(a().picImage[0]->BorderStyle(), 0);
  EXPECT_EQ(a().picImage[1]->BorderStyle(), 1);
  EXPECT_TRUE(a().ClipSel[0]->isVisible());
  EXPECT_FALSE(a().ClipSel[15]->isVisible());
  const QImage old0 = a().picImage[0]->Picture();
  // The seventeenth capture overwrites slot 0. No slot 16 appears, but IconCount still rises to
  // 17.
  click(200, 200);
  EXPECT_NE(a().picImage[0]->Picture(), old0);
  EXPECT_EQ(a().st.NextSlot, 1);
  EXPECT_EQ(a().st.IconCount, 17);
  EXPECT_FALSE(a().picImage[16]->isVisible());
}

TEST_F(IconTest, SlotsSelectAndClear) {
  for (int i = 0; i < 4; ++i) click(10 * i, 10);
  EXPECT_TRUE(a().ClipSel[3]->isVisible());
  EXPECT_EQ(a().st.SelectedSlot, 3);
  EXPECT_EQ(a().st.NextSlot, 4);
  for (QWidget* w : std::initializer_list<QWidget*>{a().Command2, a().Command3}) EXPECT_TRUE(w->isEnabled());
  EXPECT_TRUE(a().mnuSavAll->isEnabled());
  EXPECT_TRUE(a().mnuIcoIndex->isEnabled());
  // Clicking an empty slot selects it. Label1 shows the index itself, and the next capture goes
  // into that slot.
  a().picImage_Click(7);
  EXPECT_EQ(a().Label1->text(), QStringLiteral("7"));
  click(300, 300);
  EXPECT_TRUE(a().picImage[7]->isVisible());
  EXPECT_EQ(a().st.NextSlot, 8);
  // Clearing disables Command2 and Command3 but leaves save all enabled, in line with the save-all
  // test's empty case.
  a().Command3->click();
  EXPECT_EQ(a().st.IconCount, 0);
  EXPECT_EQ(a().st.NextSlot, 0);
  EXPECT_FALSE(a().picImage[7]->isVisible());
  EXPECT_FALSE(a().Command2->isEnabled());
  EXPECT_FALSE(a().Command3->isEnabled());
  EXPECT_TRUE(a().mnuSavAll->isEnabled());
  // A plain click in crop mode captures nothing.
  a().Command1->click();
  click(20, 20);
  EXPECT_EQ(a().st.IconCount, 0);
}

// Whatever led there, the slot the mark frames is the selected one, and the
// one that copying and saving take.
TEST_F(IconTest, TheMarkedSlotIsTheSelectedOne) {
  // Returns the one visible mark among the first 18, or -1 when none or more than one is visible.
  // A stray second mark therefore also fails.
  auto markedSlot = [&] {
    int marked = -1, count = 0;
    for (int i = 0; i < 18; ++i)
      if (a().ClipSel[i]->isVisible()) marked = i, ++count;
    return count == 1 ? marked : -1;
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    int selected, next;
  } steps[] = {
      {"first capture", [&] { click(10, 10); }, 0, 1},
      {"second capture", [&] { click(200, 100); }, 1, 2},
      {"slot click", [&] { a().picImage_Click(0); }, 0, 0},
      {"capture over the clicked slot", [&] { click(300, 300); }, 0, 1},
      {"click on slot 7", [&] { a().picImage_Click(7); }, 7, 7},
      {"capture into slot 7", [&] { click(50, 400); }, 7, 8},
      {"capture into slot 14", [&] { for (int i = 8; i <= 14; ++i) click(5 * i, 20); }, 14, 15},
      {"capture into slot 15 wraps", [&] { click(60, 60); }, 0, 0},
      {"clear", [&] { a().Command3->click(); }, 0, 0},
      {"capture after the clear", [&] { click(90, 90); }, 0, 1},
  };
  for (const Step& step : steps) {
    step.act();
    EXPECT_EQ(a().st.SelectedSlot, step.selected) << step.what;
    EXPECT_EQ(a().st.NextSlot, step.next) << step.what;
    // After a clear, only the slot counters are checked, not which mark is shown.
    if (std::string(step.what) != "clear") {
      EXPECT_EQ(markedSlot(), step.selected) << step.what;
    }
  }
  // The icon just made goes to the clipboard.
  const QImage made = a().picImage[0]->Picture();
  ASSERT_EQ(made.size(), QSize(64, 64));
  QApplication::clipboard()->clear();
  // mnucopiare puts the selected slot's icon on the clipboard.
  a().mnucopiare->trigger();
  EXPECT_EQ(QApplication::clipboard()->image().convertToFormat(QImage::Format_RGB32), made);
}

TEST_F(IconTest, IndexSheetPlacesIconsBySlot) {
  a().optCapt[0]->click();
  // Five captures of the smallest size fill slots 0 to 4.
  for (int i = 0; i < 5; ++i) click(64 * i, 64);
  const QSize before = a().Picture1->Picture().size();
  const bool undo = a().mnuUndo->isEnabled();
  a().mnuIcoIndex->trigger();
  const QImage sheet = a().Picture1->Picture();
  ASSERT_EQ(sheet.size(), QSize(256, 256));
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(sheet.copy(64 * (i % 4), 64 * (i / 4), 64, 64), a().picImage[i]->Picture()) << i;
  // Point (100, 100) lies in slot 5's cell and (255, 255) in slot 15's cell. Both slots are empty,
  // so both points are white.
  EXPECT_EQ(sheet.pixel(100, 100), 0xffffffff);
  EXPECT_EQ(sheet.pixel(255, 255), 0xffffffff);
  EXPECT_EQ(a().Command1->text(), QStringLiteral("Icon Mode ON"));
  // Building the sheet leaves icon mode with IconMode at 0.
  EXPECT_EQ(a().st.IconMode, 0);
  // Building the sheet neither takes nor drops an undo snapshot.
  EXPECT_EQ(a().mnuUndo->isEnabled(), undo);
  // Panel5 still shows the size of the picture before the sheet.
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("%1 x %2").arg(before.width()).arg(before.height()));
  // After a clear the sheet is plain white.
  a().Command3->click();
  a().mnuIcoIndex->trigger();
  QImage white(256, 256, QImage::Format_RGB32);
  white.fill(Qt::white);
  EXPECT_EQ(a().Picture1->Picture(), white);
}

TEST_F(WorkTest, IndexSheetIsBuiltInSight) {
  openPicture(pattern(1500, 1200, 3));
  a().Command1->click();
  QTest::mouseClick(a().Picture1, Qt::LeftButton, Qt::NoModifier, QPoint(40, 40));
  // Scrolling moves the picture so that it is offset, as the following assertion confirms.
  a().HScroll1->setValue(500);
  a().VScroll1->setValue(400);
  ASSERT_EQ(a().Picture1->pos(), QPoint(-500, -400));
  a().mnuIcoIndex->trigger();
  EXPECT_EQ(a().Picture1->Picture().size(), QSize(256, 256));
  // The sheet is shown at the origin, with both scroll bars reset to 0.
  EXPECT_EQ(a().Picture1->pos(), QPoint(0, 0));
  EXPECT_EQ(a().HScroll1->value(), 0);
  EXPECT_EQ(a().VScroll1->value(), 0);
  // The bars keep the old picture's ranges, as without a refit.
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("1500 x 1200"));
}

TEST_F(WorkTest, CropCutsBetweenTheCornersInEitherOrder) {
  const QImage pic = pattern(300, 200, 4);
  struct Case {
    QPoint first, second;
    Qt::KeyboardModifier firstKey;
  } cases[] = {
      {{10, 20}, {110, 70}, Qt::ShiftModifier},    // start, then end
      {{110, 70}, {10, 20}, Qt::ControlModifier},  // end first
      {{110, 20}, {10, 70}, Qt::ShiftModifier},    // corners in the wrong order
  };
  for (const Case& c : cases) {
    openPicture(pic);
    const Qt::KeyboardModifier secondKey = c.firstKey == Qt::ShiftModifier ? Qt::ControlModifier : Qt::ShiftModifier;
    QTest::mouseClick(a().Picture1, Qt::LeftButton, c.firstKey, c.first);
    // With one corner set, cropping stays disabled.
    EXPECT_FALSE(a().mnucrop->isEnabled());
    QTest::mouseClick(a().Picture1, Qt::LeftButton, secondKey, c.second);
    ASSERT_TRUE(a().mnucrop->isEnabled());
    a().mnucrop->trigger();
    EXPECT_EQ(a().Picture1->Picture(), pic.copy(10, 20, 100, 50));
    EXPECT_EQ(a().Panel5->text(), QStringLiteral("100 x 50"));
    EXPECT_FALSE(a().mnucrop->isEnabled());
    EXPECT_FALSE(a().mnuImage->isEnabled());
    EXPECT_EQ(a().st.CropStartSet, 0);
    // A crop takes an undo snapshot, so undo restores the whole picture.
    a().mnuUndo->trigger();
    EXPECT_EQ(a().Picture1->Picture(), pic);
  }
}

TEST_F(WorkTest, CropThatCannotCutChangesNothing) {
  const QImage pic = pattern(300, 200, 4);
  openPicture(pic);
  // One corner only.
  float cx = 10, cy = 10;
  // The corner setters take their coordinates through variables, not literals.
  a().SetStartCrop(cx, cy);
  a().CopiaCrop();
  EXPECT_EQ(a().Picture1->Picture(), pic);
  // A zero-width rectangle: no cut and no snapshot.
  float x1 = 50, y1 = 10, x2 = 50, y2 = 90;
  a().SetStartCrop(x1, y1);
  a().SetEndCrop(x2, y2);
  a().CopiaCrop();
  EXPECT_EQ(a().Picture1->Picture(), pic);
  // No cut was made, so no snapshot was taken and undo stays disabled.
  EXPECT_FALSE(a().mnuUndo->isEnabled());
  // Alt+click clears the corners and leaves the menu item as it was.
  EXPECT_TRUE(a().mnucrop->isEnabled());
  QTest::mouseClick(a().Picture1, Qt::LeftButton, Qt::AltModifier, QPoint(5, 5));
  EXPECT_EQ(a().st.CropStartSet, 0);
  EXPECT_TRUE(a().mnucrop->isEnabled());
  a().mnucrop->trigger();
  EXPECT_EQ(a().Picture1->Picture(), pic);
  // A rectangle reaching past the picture fills the outside with the fixed grey.
  float sx = 250, sy = 150, ex = 350, ey = 250;
  a().SetStartCrop(sx, sy);
  a().SetEndCrop(ex, ey);
  a().CopiaCrop();
  const QImage cut = a().Picture1->Picture();
  ASSERT_EQ(cut.size(), QSize(100, 100));
  EXPECT_EQ(cut.pixel(10, 10), pic.pixel(260, 160));
  EXPECT_EQ(cut.pixel(60, 60), kOutside);
}

TEST_F(WorkTest, CropMarksLiveOnlyInTheDrawingLayer) {
  const QImage pic = pattern(300, 200, 4);
  openPicture(pic);
  float x = 20, y = 30;
  a().SetStartCrop(x, y);
  // The start mark alone draws 2 primitives, both dashed and inverting.
  EXPECT_EQ(a().Picture1->primitives().size(), 2u);
  EXPECT_TRUE(a().Picture1->primitives()[0].dashed);
  EXPECT_TRUE(a().Picture1->primitives()[0].invert);
  a().Picture1_MouseMove(0, 0, 100, 100);  // the redraw shows the start mark solid red, then the crosshair
  const auto& prims = a().Picture1->primitives();
  // After the move, 6 primitives are present, starting with the start mark drawn solid red.
  ASSERT_EQ(prims.size(), 6u);
  EXPECT_FALSE(prims[0].dashed);
  EXPECT_EQ(prims[0].color, qRgb(255, 0, 0));
  EXPECT_TRUE(prims[2].invert);
  // The marks never reach the picture itself.
  EXPECT_EQ(a().Picture1->Picture(), pic);
  // Panel4 shows the mouse position given to the move.
  EXPECT_EQ(a().Panel4->text(), QStringLiteral("x:100  y:100"));
}
