// Transparency through the work image: opening, the edits, capture, the
// index sheet and the clipboard.

#include "AppFixture.h"
#include "dialogs/frmInput.h"
#include "forms/Pixels.h"

#include <QAction>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>

namespace {

uint32_t raw(const QImage& img, int x, int y) { return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x]; }

// A sheet of transparency: colour from the pattern, alpha rising to the
// right in steps, a band of full transparency whose hidden colour (green)
// must never show, and a block that is fully opaque.
QImage transparentSheet(int w, int h) {
  QImage img = pattern(w, h, 5).convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int a = std::min(255, x * 2);
      if (y >= h / 2 && y < h / 2 + 20) a = 0;
      if (x >= w - 60 && y < 60) a = 255;
      const QRgb p = a == 0 ? qRgba(0, 255, 0, 0) : qRgba(qRed(img.pixel(x, y)), qGreen(img.pixel(x, y)), 200, a);
      img.setPixel(x, y, p);
    }
  return img;
}

// Premultiplied, as the program holds it, each channel rounded to nearest
// (the toolkit's own conversion is one off here and there).
QImage held(const QImage& straight) {
  QImage out(straight.size(), QImage::Format_ARGB32_Premultiplied);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x)
      reinterpret_cast<uint32_t*>(out.scanLine(y))[x] = forms::pixels::premultiply(straight.pixel(x, y));
  return out;
}

// The icon a capture of a size x size square at (x, y) must give: the mean of
// the premultiplied pixels each icon pixel covers, or for an enlargement the
// nearest one; beyond the picture, nothing.
QImage expectedIcon(const QImage& pic, int x, int y, int size) {
  QImage out(64, 64, QImage::Format_ARGB32_Premultiplied);
  auto src = [&](int sx, int sy) -> uint32_t {
    return (sx >= 0 && sy >= 0 && sx < pic.width() && sy < pic.height()) ? raw(pic, sx, sy) : 0u;
  };
  const double scale = size / 66.0;
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i) {
      if (size <= 66) {  // enlargement: the nearest source pixel
        reinterpret_cast<uint32_t*>(out.scanLine(j))[i] = src(x + int((i + 0.5) * scale), y + int((j + 0.5) * scale));
        continue;
      }
      double sum[4] = {}, total = 0;
      const double x0 = i * scale, x1 = (i + 1) * scale, y0 = j * scale, y1 = (j + 1) * scale;
      for (int sy = int(std::floor(y0)); sy < int(std::ceil(y1)); ++sy)
        for (int sx = int(std::floor(x0)); sx < int(std::ceil(x1)); ++sx) {
          const double w = (std::min<double>(x1, sx + 1) - std::max<double>(x0, sx)) *
                           (std::min<double>(y1, sy + 1) - std::max<double>(y0, sy));
          for (int k = 0; k < 4; ++k) sum[k] += ((src(x + sx, y + sy) >> (8 * k)) & 0xff) * w;
          total += w;
        }
      uint32_t p = 0;
      for (int k = 0; k < 4; ++k) p |= uint32_t(sum[k] / total + 0.5) << (8 * k);
      reinterpret_cast<uint32_t*>(out.scanLine(j))[i] = p;
    }
  return out;
}

// The first pixel where two pictures differ, for the failure message.
std::string firstDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size() || a.format() != b.format()) return "size or format differs";
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (raw(a, x, y) != raw(b, x, y))
        return std::to_string(x) + "," + std::to_string(y) + ": " + std::to_string(raw(a, x, y)) + " vs " +
               std::to_string(raw(b, x, y));
  return {};
}

int maxDifference(const QImage& a, const QImage& b) {
  int worst = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      for (int k = 0; k < 32; k += 8)
        worst = std::max(worst, std::abs(int((raw(a, x, y) >> k) & 0xff) - int((raw(b, x, y) >> k) & 0xff)));
  return worst;
}

}  // namespace

class AlphaTest : public WorkTest {
 protected:
  void SetUp() override {
    WorkTest::SetUp();
    sheet = transparentSheet(300, 200);
    ASSERT_TRUE(sheet.save(path(QStringLiteral("sheet.png")), "PNG"));
    openFile(path(QStringLiteral("sheet.png")));
  }
  void click(int x, int y) { QTest::mouseClick(a().Picture1, Qt::LeftButton, Qt::NoModifier, QPoint(x, y)); }
  QImage sheet;
};

TEST_F(AlphaTest, OpenedAndEditedPicturesKeepTheirAlpha) {
  const QImage opened = a().Picture1->Picture();
  ASSERT_EQ(opened.format(), QImage::Format_ARGB32_Premultiplied);
  EXPECT_EQ(firstDifference(opened, held(sheet)), "");
  EXPECT_TRUE(a().Picture1->Checkerboard());

  a().mnuFlipH->trigger();
  EXPECT_EQ(firstDifference(a().Picture1->Picture(), held(sheet).mirrored(true, false)), "");
  a().mnuFlipV->trigger();  // a half turn on top: upside down
  EXPECT_EQ(firstDifference(a().Picture1->Picture(), held(sheet).mirrored(false, true)), "");
  a().mnuUndo->trigger();
  EXPECT_EQ(firstDifference(a().Picture1->Picture(), held(sheet).mirrored(true, false)), "");

  openFile(path(QStringLiteral("sheet.png")));
  float x1 = 100, y1 = 50, x2 = 200, y2 = 150;
  a().SetStartCrop(x1, y1);
  a().SetEndCrop(x2, y2);
  a().mnucrop->trigger();
  EXPECT_EQ(firstDifference(a().Picture1->Picture(), held(sheet).copy(100, 50, 100, 100)), "");

  // Halving averages premultiplied values: no colour of the hidden green.
  catcher.other = [](QDialog* d) {
    auto* input = qobject_cast<frmInput*>(d);
    input->Text1->selectAll();
    QTest::keyClicks(input->Text1, QStringLiteral("50"));
    QTest::keyClick(input->Text1, Qt::Key_Return);
  };
  a().mnuResize->trigger();
  const QImage half = a().Picture1->Picture();
  ASSERT_EQ(half.size(), QSize(50, 50));
  ASSERT_EQ(half.format(), QImage::Format_ARGB32_Premultiplied);
  const QImage cropped = held(sheet).copy(100, 50, 100, 100);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 50; ++x)
      for (int k = 0; k < 32; k += 8) {
        int sum = 0;
        for (int dy = 0; dy < 2; ++dy)
          for (int dx = 0; dx < 2; ++dx) sum += (raw(cropped, 2 * x + dx, 2 * y + dy) >> k) & 0xff;
        ASSERT_NEAR(int((raw(half, x, y) >> k) & 0xff), sum / 4.0, 0.5 + 1e-9) << x << "," << y;
      }
}

TEST_F(AlphaTest, CaptureAveragesPremultipliedValues) {
  a().Command1->click();  // icon mode
  const QImage pic = held(sheet);
  struct Case {
    int option, x, y;
  } cases[] = {
      {1, 30, 60},    // 128 reduced, across the transparent band
      {0, 10, 90},    // 64 enlarged
      {2, 150, 100},  // 256 past the right and bottom edges: nothing there
      {3, 1, 1},      // 512, most of it beyond the picture
  };
  for (const Case& c : cases) {
    a().optCapt[c.option]->click();
    const int slot = a().st.NextSlot;
    click(c.x, c.y);
    const QImage icon = a().picImage[slot]->Picture();
    ASSERT_EQ(icon.size(), QSize(64, 64));
    EXPECT_EQ(icon.format(), QImage::Format_ARGB32_Premultiplied);
    const QImage want = expectedIcon(pic, c.x, c.y, a().st.CaptureW);
    EXPECT_LE(maxDifference(icon, want), 1) << c.x << "," << c.y << " " << firstDifference(icon, want);
  }
  // A fully transparent square gives a fully transparent icon.
  a().optCapt[0]->click();
  const int slot = a().st.NextSlot;
  click(100, 101);
  const QImage empty = a().picImage[slot]->Picture();
  for (int y = 0; y < 64; y += 7)
    for (int x = 0; x < 64; x += 7)
      if (y < 19) ASSERT_EQ(raw(empty, x, y), 0u) << x << "," << y;

  // The index sheet stays the opaque white sheet, icons composited onto it.
  a().mnuIcoIndex->trigger();
  const QImage index = a().Picture1->Picture();
  ASSERT_EQ(index.format(), QImage::Format_RGB32);
  for (int i = 0; i <= slot; ++i) {
    const QImage icon = a().picImage[i]->Picture();
    for (int y = 0; y < 64; y += 5)
      for (int x = 0; x < 64; x += 5)
        ASSERT_EQ(raw(index, 64 * (i % 4) + x, 64 * (i / 4) + y), forms::pixels::overWhite(raw(icon, x, y)))
            << i << ": " << x << "," << y;
  }
}

TEST_F(AlphaTest, PastedPicturesKeepTheirAlpha) {
  QApplication::clipboard()->setImage(sheet);
  a().mnucopy->trigger();
  EXPECT_EQ(firstDifference(a().Picture1->Picture(), held(sheet)), "");
  // An opaque picture with an alpha channel is held as opaque.
  QImage opaque = sheet;
  opaque.fill(qRgba(1, 2, 3, 255));
  QApplication::clipboard()->setImage(opaque);
  a().mnucopy->trigger();
  EXPECT_EQ(a().Picture1->Picture().format(), QImage::Format_RGB32);
  EXPECT_TRUE(catcher.messages.isEmpty());
}
