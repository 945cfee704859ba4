// The layout pass and the canvas refit.

#include "AppFixture.h"
#include "app/ScrollBars.h"
#include "forms/Geometry.h"
#include "forms/Vb.h"

#include <QDate>
#include <QGroupBox>
#include <QScrollBar>
#include <functional>

using namespace forms;

TEST_F(AtelierTest, LayoutAtTheMinimumSize) {
  setWindowWidth(&a(), 16150);
  setWindowHeight(&a(), 11520);
  a().LayoutPass();
  EXPECT_EQ(WindowWidth(&a()), 16150);
  EXPECT_EQ(WindowHeight(&a()), 11520);
  EXPECT_EQ(Left(a().List1), 10550);
  EXPECT_EQ(Left(a().Command2), 10550);
  EXPECT_EQ(Top(a().Command2), 9520);
  EXPECT_EQ(Height(a().List1), 9360);
  EXPECT_EQ(Width(a().FONDO), 10220);
  EXPECT_EQ(Height(a().FONDO), 9620);
  EXPECT_EQ(Top(a().Logo), 544);
  EXPECT_EQ(Top(a().lblWWW), 592);
  EXPECT_EQ(Left(a().VScroll1), 10270);
  EXPECT_EQ(Top(a().HScroll1), 9700);
  EXPECT_EQ(Width(a().HScroll1), 10220);
  EXPECT_EQ(Height(a().VScroll1), 9620);
  EXPECT_EQ(Width(a().Panel3), 8560);
  EXPECT_EQ(Left(a().picSave), 16250);
  EXPECT_EQ(Top(a().picSave), 11620);
  EXPECT_EQ(Left(a().picCopy), 16250);
  EXPECT_EQ(Top(a().picCopy), 11620);
  EXPECT_EQ(a().Panel1->text(), FormatDate(QDate::currentDate()));
  // Before any picture the work surface fills the viewport: no scroll bar,
  // no size in the status bar, and ranges of 0.
  EXPECT_NEAR(Width(a().Picture1), 10220 / 15.0, 1e-9);
  EXPECT_FALSE(a().HScroll1->isVisible());
  EXPECT_FALSE(a().VScroll1->isVisible());
  EXPECT_EQ(a().Panel5->text(), QString());
  EXPECT_EQ(ScrollMax(a().HScroll1), 0);
  EXPECT_EQ(a().st.ImageW, 681);
  EXPECT_FALSE(a().HScroll1->isEnabled());
}

TEST_F(AtelierTest, ASmallerWindowSnapsBackToTheMinimum) {
  a().resize(600, 400);
  QCoreApplication::processEvents();
  EXPECT_EQ(WindowWidth(&a()), 16150);
  EXPECT_EQ(WindowHeight(&a()), 11520);
  // A window taller than the minimum keeps its height.
  setWindowHeight(&a(), 12000);
  a().LayoutPass();
  EXPECT_EQ(WindowHeight(&a()), 12000);
  EXPECT_EQ(Top(a().Command2), 10000);
}

TEST_F(AtelierTest, RefitCanvasScrollRanges) {
  struct Case {
    double viewportTwips;
    int pictureWidth;
    int max, small, large;
    bool shown;
  } cases[] = {
      {731 * 15, 300, -431, 27, 108, false},
      {731 * 15, 731, 0, 1, 1, false},
      {731 * 15, 732, 1, 1, 1, true},
      {731 * 15, 831, 100, 7, 26, true},
      {731 * 15, 714, -17, 2, 5, false},
      {10220, 1000, 319, 20, 80, true},  // 681.33 pixels wide: nearest integer
  };
  for (const Case& c : cases) {
    a().HScroll1->setVisible(false);
    setWidth(a().FONDO, c.viewportTwips);
    QImage pic(c.pictureWidth, 10, QImage::Format_RGB32);
    pic.fill(Qt::white);
    a().Picture1->setPicture(pic);
    a().RefitCanvas(false, false);
    EXPECT_EQ(ScrollMax(a().HScroll1), c.max) << c.pictureWidth;
    EXPECT_EQ(a().HScroll1->singleStep(), c.small) << c.pictureWidth;
    EXPECT_EQ(a().HScroll1->pageStep(), c.large) << c.pictureWidth;
    EXPECT_EQ(a().HScroll1->isVisible(), c.shown) << c.pictureWidth;
    EXPECT_EQ(a().HScroll1->value(), 0);
    EXPECT_EQ(a().Panel5->text(), QStringLiteral("%1 x 10").arg(c.pictureWidth));
    EXPECT_EQ(a().st.ImageW, c.pictureWidth);
  }
  // A bar shown once stays shown with a negative range.
  QImage big(2000, 2000, QImage::Format_RGB32), small(100, 100, QImage::Format_RGB32);
  big.fill(Qt::white);
  small.fill(Qt::white);
  a().Picture1->setPicture(big);
  a().RefitCanvas(false, false);
  a().Picture1->setPicture(small);
  a().RefitCanvas(false, false);
  EXPECT_TRUE(a().HScroll1->isVisible());
  EXPECT_TRUE(a().VScroll1->isVisible());
  EXPECT_LT(ScrollMax(a().VScroll1), 0);
}

TEST_F(AtelierTest, RefitRoundsHalvesToEvenAtOtherScreenScales) {
  Screen::TwipsPerPixelX = 12;
  setWidth(a().FONDO, 10218);  // 851.5 pixels
  for (auto [width, max] : {std::pair{1000, 148}, std::pair{1001, 150}}) {
    QImage pic(width, 10, QImage::Format_RGB32);
    pic.fill(Qt::white);
    a().Picture1->setPicture(pic);
    a().RefitCanvas(false, false);
    EXPECT_EQ(ScrollMax(a().HScroll1), max) << width;
  }
  Screen::TwipsPerPixelX = 15;
}

// A bar is enabled whenever the picture reaches past the view its way,
// whatever made it so; the layout pass disables only a bar with nothing to
// scroll.
TEST_F(AtelierTest, ScrollBarsFollowWhatThereIsToScroll) {
  auto picture = [](int w, int h) {
    QImage img(w, h, QImage::Format_RGB32);
    img.fill(Qt::white);
    return img;
  };
  auto paste = [&](const QImage& img) {
    QApplication::clipboard()->setImage(img);
    a().mnucopy->trigger();
  };
  struct Case {
    const char* what;
    std::function<void()> act;
    bool horizontal, vertical;
  } cases[] = {
      {"start", [] {}, false, false},
      {"paste larger both ways", [&] { paste(picture(2000, 1500)); }, true, true},
      {"layout pass", [&] { a().LayoutPass(); }, true, true},
      {"window made larger", [&] { setWindowWidth(&a(), WindowWidth(&a()) + 600); }, true, true},
      {"paste wider only", [&] { paste(picture(2000, 100)); }, true, true},
      {"layout pass after it", [&] { a().LayoutPass(); }, true, false},
      {"paste of a small one", [&] { paste(picture(50, 50)); }, true, false},
      {"layout pass after that", [&] { a().LayoutPass(); }, false, false},
  };
  for (const Case& c : cases) {
    c.act();
    QCoreApplication::processEvents();
    EXPECT_EQ(a().HScroll1->isEnabled(), c.horizontal) << c.what;
    EXPECT_EQ(a().VScroll1->isEnabled(), c.vertical) << c.what;
  }
  EXPECT_TRUE(catcher.messages.isEmpty());
}

// The decoration beside the capture sizes sits inside the frame's border,
// which stays whole, and shows the frame's own background around its symbol.
TEST_F(AtelierTest, TheFrameDecorationLeavesTheBorderAndBackgroundAlone) {
  a().Command1->click();  // icon mode shows the frame
  ASSERT_TRUE(a().Frame1->isVisible());
  const QImage frame = a().Frame1->grab().toImage();
  const QRect deco = a().Picture2->geometry();
  // The frame's top line, found down the middle of the frame, past the title.
  const int x0 = frame.width() / 2;
  int borderY = 0;
  while (borderY < frame.height() && frame.pixel(x0, borderY) == frame.pixel(x0, 0)) ++borderY;
  ASSERT_LT(borderY, deco.top()) << "the decoration starts on or above the border";
  EXPECT_EQ(frame.pixel(deco.center().x(), borderY), frame.pixel(x0, borderY)) << "the border is covered";
  EXPECT_LT(deco.right(), frame.width() - 2) << "the decoration reaches the right border";
  EXPECT_LT(deco.bottom(), frame.height() - 2) << "the decoration reaches the bottom border";
  // The corners of the decoration, outside its round symbol, show what the
  // frame shows on the same row just left of it (its shading included).
  for (QPoint corner : {deco.topLeft(), deco.topRight(), deco.bottomLeft(), deco.bottomRight()})
    EXPECT_EQ(frame.pixel(corner), frame.pixel(deco.left() - 8, corner.y())) << corner.x() << "," << corner.y();
}
