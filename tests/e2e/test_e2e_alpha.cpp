// A sheet of icons on a transparent background, as a person uses it: opened,
// shown over the checkerboard, an icon captured across an edge, saved as PNG
// and as an icon file, copied and pasted, and the files read back with their
// alpha.

#include "EndToEnd.h"

#include <QPainter>

using namespace e2e;

namespace {

uint32_t raw(const QImage& img, int x, int y) { return reinterpret_cast<const uint32_t*>(img.constScanLine(y))[x]; }

// 640 x 480, premultiplied: an opaque patch of the test picture at the corner
// (where the program's place on the screen is found), and round icons with
// soft edges on nothing.
QImage transparentSheet() {
  const QImage colours = testPicture({640, 480});
  QImage sheet(640, 480, QImage::Format_ARGB32);
  for (int y = 0; y < 480; ++y)
    for (int x = 0; x < 640; ++x) {
      const double d = std::hypot(x % 96 - 48.0, y % 96 - 48.0);
      int a = std::clamp(int((40 - d) * 32), 0, 255);
      if (x < 48 && y < 48) a = 255;
      sheet.setPixel(x, y, (colours.pixel(x, y) & 0xffffff) | uint32_t(a) << 24);
    }
  return sheet.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// What the viewport shows: the picture over light-grey squares of 8 pixels
// from its corner, white first.
QImage overCheckerboard(const QImage& picture) {
  QImage shown(picture.size(), QImage::Format_RGB32);
  for (int y = 0; y < shown.height(); ++y)
    for (int x = 0; x < shown.width(); ++x) shown.setPixel(x, y, ((x / 8) ^ (y / 8)) & 1 ? 0xffccccccu : 0xffffffffu);
  QPainter(&shown).drawImage(0, 0, picture);
  return shown;
}

// A capture with the 64 square: stretched to 66 x 66, the top-left 64 x 64 kept.
QImage capturedIcon(const QImage& picture, QPoint corner) {
  QImage icon(64, 64, QImage::Format_ARGB32_Premultiplied);
  for (int j = 0; j < 64; ++j)
    for (int i = 0; i < 64; ++i)
      reinterpret_cast<uint32_t*>(icon.scanLine(j))[i] =
          raw(picture, corner.x() + (2 * i + 1) * 64 / 132, corner.y() + (2 * j + 1) * 64 / 132);
  return icon;
}

// Largest difference of a channel, premultiplied.
int alphaDifference(const QImage& a, const QImage& b) {
  if (a.size() != b.size()) return 256;
  const QImage pa = a.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  const QImage pb = b.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  int worst = 0;
  for (int y = 0; y < pa.height(); ++y)
    for (int x = 0; x < pa.width(); ++x)
      for (int k = 0; k < 32; k += 8)
        worst = std::max(worst, std::abs(int((raw(pa, x, y) >> k) & 0xff) - int((raw(pb, x, y) >> k) & 0xff)));
  return worst;
}

QImage readWithAlpha(const QString& path) {
  QImageReader reader(path);
  return reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

TEST_F(EndToEnd, TransparentSheetToPngAndIconFile) {
  const QImage sheet = transparentSheet();
  ASSERT_TRUE(sheet.save(in(QStringLiteral("sheet.png")), "PNG"));
  const QImage shown = overCheckerboard(sheet);
  ASSERT_NO_FATAL_FAILURE(openPicture(in(QStringLiteral("sheet.png")), shown));
  expectShown(shown, "the sheet over the checkerboard");

  // The square from (60, 60) takes the lower right edge of one icon and the
  // upper left of the next, leaving the middle of the capture on nothing.
  const QPoint corner(60, 60);
  const QImage icon = capturedIcon(sheet, corner);
  ASSERT_EQ(raw(icon, 32, 32), 0u);
  key(QStringLiteral("F2"));
  ASSERT_TRUE(desk.click(client + kOption64));
  ASSERT_TRUE(desk.click(origin + corner));
  // The slot shows the icon on white, not on the checkerboard.
  parkPointer();
  EXPECT_TRUE(desk.waitScreen([&](const QImage& s) { return s.pixel(client + kSlotCentre[0]) == 0xffffffffu; }))
      << "the slot does not show white where the icon is transparent";

  ASSERT_TRUE(desk.click(client + kSlotCentre[0]));
  ASSERT_TRUE(desk.click(client + kSaveSelected));
  const QString png = out(QStringLiteral("icon.png"));
  ASSERT_NO_FATAL_FAILURE(fillSaveDialog(Png, png));
  ASSERT_NO_FATAL_FAILURE(waitForFile(png));
  EXPECT_EQ(identify(png), "PNG 64x64");
  EXPECT_LE(alphaDifference(readWithAlpha(png), icon), 1) << "the PNG lost the icon's alpha";

  ASSERT_TRUE(desk.click(client + kSaveSelected));
  const QString ico = out(QStringLiteral("icon.ico"));
  ASSERT_NO_FATAL_FAILURE(fillSaveDialog(Ico, ico));
  ASSERT_NO_FATAL_FAILURE(waitForFile(ico));
  QProcess entries;
  entries.start(QStringLiteral("identify"), {QStringLiteral("-format"), QStringLiteral("%m %wx%h %A\\n"), ico});
  ASSERT_TRUE(entries.waitForFinished(int(kWait.count())));
  // Every entry, largest first, with its alpha channel.
  EXPECT_EQ(QString::fromLocal8Bit(entries.readAllStandardOutput()).trimmed().toStdString(),
            "ICO 64x64 True\nICO 48x48 True\nICO 32x32 True\nICO 24x24 True\nICO 16x16 True");
  EXPECT_LE(alphaDifference(readWithAlpha(ico), icon), 1) << "the icon file's largest entry is not the icon";

  // Copied, the icon reaches other programs as PNG with its alpha.
  key(QStringLiteral("ctrl+c"));
  QImage copied;
  waitFor([&] {
    copied = QImage::fromData(desk.clipboard(QStringLiteral("image/png")), "PNG");
    return !copied.isNull();
  });
  EXPECT_LE(alphaDifference(copied, icon), 1) << "the clipboard's PNG lost the icon's alpha";

  // Pasted, a picture with alpha keeps it: shown over the checkerboard, saved with it.
  const QImage offered = sheet.copy(0, 0, 300, 200);
  ASSERT_TRUE(offered.save(in(QStringLiteral("offered.png")), "PNG"));
  ASSERT_TRUE(desk.offerClipboard(in(QStringLiteral("offered.png")))) << "xclip did not take the clipboard";
  key(QStringLiteral("ctrl+v"));
  expectShown(overCheckerboard(offered), "the pasted picture over the checkerboard");
}

}  // namespace
