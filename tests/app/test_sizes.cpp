// Pictures past the 16 bits of the scroll figures: the ranges, the bars and
// the pan reach their far edges; pictures within 16 bits keep the figures and
// the overflow they always had. The pictures are a few pixels thin, so the
// tests stay small in memory.

#include "AppFixture.h"
#include "app/ScrollBars.h"
#include "dialogs/frmImgInfo.h"
#include "dialogs/frmInput.h"
#include "forms/Geometry.h"
#include "forms/Memory.h"

#include <QFile>
#include <QLineEdit>
#include <QRadioButton>
#include <QScrollBar>

using namespace forms;

namespace {

constexpr int kViewport = 731;  // the viewport's outer width and height, in pixels

QImage blank(int w, int h) {
  QImage img(w, h, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

// The header of a PNG claiming a size, and nothing else a decoder could use.
QByteArray pngClaiming(uint32_t w, uint32_t h) {
  QByteArray b("\x89PNG\r\n\x1a\n", 8);
  auto be = [&](uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.append(char((v >> shift) & 0xff));
  };
  be(13);
  b.append("IHDR");
  be(w);
  be(h);
  b.append("\x08\x02\x00\x00\x00", 5);
  be(0);  // CRC: never looked at before the size is
  be(0);
  b.append("IEND");
  be(0xae426082);
  return b;
}

}  // namespace

class SizesTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    setWidth(a().FONDO, kViewport * 15);
    setHeight(a().FONDO, kViewport * 15);
  }
  void show(const QImage& picture) {
    a().st.ImageLoaded = -1;
    a().Picture1->setPicture(picture);
    a().RefitCanvas(false, false);
  }
  // One right-button drag from one picture position to another.
  void drag(float fromX, float toX, float y = 2) {
    a().Picture1_MouseDown(2, 0, fromX, y);
    a().Picture1_MouseMove(2, 0, toX, y);
    a().Picture1_MouseUp(2, 0, toX, y);
  }
};

TEST_F(SizesTest, RangesPast16BitsReachTheFarEdge) {
  for (int side : {32767, 32768, 65535, 65536, 100000}) {
    SCOPED_TRACE(side);
    for (bool across : {true, false}) {
      ASSERT_NO_THROW(show(across ? blank(side, 4) : blank(4, side)));
      QScrollBar* bar = across ? a().HScroll1 : a().VScroll1;
      const int max = side - kViewport;
      EXPECT_EQ(ScrollMax(bar), max);
      EXPECT_EQ(bar->maximum(), max);
      EXPECT_EQ(bar->singleStep(), max / 16 + 1);
      EXPECT_EQ(bar->pageStep(), max / 4 + 1);
      EXPECT_TRUE(bar->isVisible());
      EXPECT_EQ(a().Panel5->text(), across ? QStringLiteral("%1 x 4").arg(side) : QStringLiteral("4 x %1").arg(side));
      // At the bar's end the picture's last pixel sits at the viewport's far edge.
      bar->setValue(max);
      EXPECT_EQ(across ? a().Picture1->x() : a().Picture1->y(), -max);
      a().KeyDown(36, 0);  // Home
      EXPECT_EQ(a().Picture1->pos(), QPoint(0, 0));
    }
  }
  EXPECT_TRUE(catcher.messages.isEmpty());
}

TEST_F(SizesTest, PanAlongAPicturePast16Bits) {
  show(blank(100000, 4));
  const int max = 100000 - kViewport;
  struct Case {
    int value;          // where the view is
    float from, to;     // the drag, in picture pixels
    int expected;
  } cases[] = {
      {33000, 33100, 33130, 33030},            // pointer past 32,767
      {65500, 65600, 65900, 65800},            // past 65,535
      {65800, 66000, 65700, 65500},            // back across it
      {99000, 99300, 99300 + (max - 99000), max},  // exactly to the far edge
      {max, 99900, 99901, max},                // and no further
      {10, 500, 480, 10},                      // nor before the start
  };
  for (const Case& c : cases) {
    a().HScroll1->setValue(c.value);
    drag(c.from, c.to);
    EXPECT_EQ(a().HScroll1->value(), c.expected) << c.from << " to " << c.to;
    EXPECT_EQ(a().Picture1->x(), -a().HScroll1->value());
  }
}

// Within 16 bits a pointer position past 32,767 is an overflow that skips
// its step, as it always was: dragged off the right of a 32000 pixel picture
// scrolled to its end, the view stays put, then pans from where it is.
TEST_F(SizesTest, APictureWithin16BitsKeepsItsPanArithmetic) {
  show(blank(32000, 4));
  const int max = 32000 - kViewport;
  a().HScroll1->setValue(max);
  a().Picture1_MouseDown(2, 0, 32700, 2);
  a().Picture1_MouseMove(2, 0, 32800, 2);
  a().Picture1_MouseMove(2, 0, 32750, 2);
  EXPECT_EQ(a().HScroll1->value(), max);
  a().Picture1_MouseMove(2, 0, 32700, 2);
  EXPECT_EQ(a().HScroll1->value(), max - 50);
  a().Picture1_MouseUp(2, 0, 32700, 2);
}

TEST_F(SizesTest, APictureTallerThan32767OpensAndScrollsToItsFoot) {
  openPicture(pattern(40, 30));
  QImage tall(2, 40000, QImage::Format_RGB32);
  tall.fill(Qt::red);
  ASSERT_TRUE(tall.save(path(QStringLiteral("tall.bmp")), "BMP"));
  openFile(path(QStringLiteral("tall.bmp")));
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char('\n')).toStdString();
  EXPECT_EQ(a().Picture1->Picture().size(), QSize(2, 40000));
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("2 x 40000"));
  EXPECT_EQ(a().st.ImageH, 40000);
  EXPECT_FLOAT_EQ(a().st.ImageMegabytes, 0.24f);  // 24 bits of 2 x 40000 pixels
  EXPECT_TRUE(a().mnuImage->isEnabled());
  a().VScroll1->setValue(40000 - kViewport);
  EXPECT_EQ(a().Picture1->y(), -(40000 - kViewport));
}

// A picture beyond the ceiling is refused on its header, naming its size and
// the limit it passes; the picture shown before stays.
TEST_F(SizesTest, ThePictureBeyondTheCeilingIsRefusedWithItsSize) {
  const QImage first = pattern(40, 30);
  openPicture(first);
  const qint64 limitMb = pictureCeilingBytes() / 1000000;
  struct Case {
    uint32_t w, h;
    QString description;
  } cases[] = {
      {120000, 10, QStringLiteral("Immagine troppo grande: 120000 x 10 pixel; il limite è 100000 pixel per lato")},
      {10, 100001, QStringLiteral("Immagine troppo grande: 10 x 100001 pixel; il limite è 100000 pixel per lato")},
      {100000, 100000,
       QStringLiteral("Immagine troppo grande: 100000 x 100000 pixel (40000 MB); il limite è %1 MB").arg(limitMb)},
  };
  for (const Case& c : cases) {
    if (qint64(c.w) * c.h * 4 <= pictureCeilingBytes()) continue;  // a machine that holds it
    catcher.messages.clear();
    const QString file = path(QStringLiteral("claim.png"));
    QFile f(file);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(pngClaiming(c.w, c.h));
    f.close();
    openFile(file);
    ASSERT_EQ(catcher.messages.size(), 1);
    EXPECT_TRUE(catcher.messages[0].startsWith(QStringLiteral("Peso: "))) << catcher.messages[0].toStdString();
    EXPECT_TRUE(catcher.messages[0].endsWith(QStringLiteral(" MBytes   7 - ") + c.description))
        << catcher.messages[0].toStdString();
    EXPECT_EQ(a().Picture1->Picture(), first);
  }
}

// Every command works at the far end of a picture 70,000 pixels wide as near
// its corner: each gives what it gives on the same pixels in a small picture.
TEST_F(SizesTest, EveryCommandWorksAtTheFarEndOfAWidePicture) {
  const QImage wide = pattern(70000, 24);
  openPicture(wide);
  ASSERT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char('\n')).toStdString();
  QStringList info;
  catcher.other = [&](QDialog* d) {
    if (auto* window = qobject_cast<frmImgInfo*>(d))
      for (QLabel* l : window->lblINFO) info << l->text();
    d->close();
  };
  a().mnuImage->trigger();
  EXPECT_EQ(info.value(0), QStringLiteral(" 70000 x  24 Pixel"));

  // A capture at the far end takes what the same square of a small picture gives.
  a().Command1->click();
  a().optCapt[0]->click();
  float x = 69950, y = 3;
  a().CaptureIcon(x, y);
  const QImage farIcon = a().picImage[0]->Picture();
  a().Picture1->setPicture(wide.copy(69900, 0, 100, 24));
  x = 50;
  a().CaptureIcon(x, y);
  EXPECT_EQ(farIcon, a().picImage[1]->Picture());
  a().Picture1->setPicture(wide);

  float x0 = 66000, y0 = 2, x1 = 69000, y1 = 20;
  a().SetStartCrop(x0, y0);
  a().SetEndCrop(x1, y1);
  a().mnucrop->trigger();
  EXPECT_EQ(a().Picture1->Picture(), wide.copy(66000, 2, 3000, 18));
  a().mnuUndo->trigger();
  EXPECT_EQ(a().Picture1->Picture(), wide);
  a().mnuFlipH->trigger();
  EXPECT_EQ(a().Picture1->Picture(), wide.mirrored(true, false));
  a().mnuUndo->trigger();
  a().mnuFlipV->trigger();
  EXPECT_EQ(a().Picture1->Picture(), wide.mirrored(true, true));

  catcher.other = [](QDialog* d) {
    auto* input = qobject_cast<frmInput*>(d);
    ASSERT_NE(input, nullptr);
    input->Text1->setText(QStringLiteral("50"));
    input->Command1->click();
  };
  a().mnuResize->trigger();
  EXPECT_EQ(a().Picture1->Picture().size(), QSize(35000, 12));
  EXPECT_EQ(a().Panel5->text(), QStringLiteral("35000 x 12"));

  // Pasted, the wide picture scrolls to its end as an opened one does.
  QApplication::clipboard()->setImage(wide);
  a().mnucopy->trigger();
  EXPECT_EQ(a().Picture1->Picture(), wide);
  EXPECT_EQ(ScrollMax(a().HScroll1), 70000 - kViewport);
  EXPECT_TRUE(catcher.messages.isEmpty()) << catcher.messages.join(QLatin1Char('\n')).toStdString();
}
