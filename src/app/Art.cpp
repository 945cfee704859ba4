/*
 * Draws the program's built-in pictures into new QImages with an antialiased QPainter and returns
 * each by value. paintBadge paints the rounded blue field and the yellow square with its white
 * inner square. logo calls it at one unit per pixel and writes the name beside it, while appIcon
 * scales it by size / 48 and keeps only the square end. symbol gives the two 64-pixel message
 * pictures a filled background before their own drawing, and grid and whiteSheet are plain pixel
 * fills.
 */
#include "app/Art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace art {

namespace {
// The logo's blue field and its glyph, a square cut from a larger one; unit
// is the size of one pixel of the 48 pixels high logo.
void paintBadge(QPainter& p, const QRectF& field, QPointF glyph, double unit) {
  // The gradient runs top to bottom from one unit above the field to one unit below it, so the
  // field's own edges stop just short of both end colours.
  QLinearGradient g(0, field.top() - unit, 0, field.bottom() + unit);
  g.setColorAt(0, QColor(0x2a, 0x6f, 0xc9));
  g.setColorAt(1, QColor(0x12, 0x3e, 0x7a));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(field, 8 * unit, 8 * unit);
  p.setBrush(QColor(0xff, 0xc8, 0x3d));
  p.drawRect(QRectF(glyph, QSizeF(28 * unit, 28 * unit)));
  p.setBrush(QColor(0xff, 0xff, 0xff));
  // The white square starts 6 units in from the yellow square's corner and is 12 units across, so
  // it covers only the upper-left part of the 28-unit square (6 to 18 on each axis).
  p.drawRect(QRectF(glyph + QPointF(6 * unit, 6 * unit), QSizeF(12 * unit, 12 * unit)));
}
}  // namespace

QImage logo() {
  QImage img(138, 48, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The field leaves a one-pixel white margin all round the 138 x 48 image, and the glyph at (9,
  // 10) ends at (37, 38).
  paintBadge(p, QRectF(1, 1, 136, 46), QPointF(9, 10), 1);
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(17);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  // The text box starts at x 42, to the right of the glyph, and ends at 136, inside the field's
  // right edge.
  p.drawText(QRectF(42, 0, 94, 48), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Glyphsmith"));
  return img;
}

QImage appIcon(int size) {
  QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  // The logo's square end alone, its glyph in the middle.
  const double unit = size / 48.0;
  // At size 48 the unit is 1 and the glyph spans 10 to 38, centred because (48 - 28) / 2 = 10; at
  // size 16 the unit is 1/3 and the field starts a third of a pixel in.
  paintBadge(p, QRectF(unit, unit, 46 * unit, 46 * unit), QPointF(10 * unit, 10 * unit), unit);
  return img;
}

namespace {
QImage symbol(QColor back, const std::function<void(QPainter&)>& draw) {
  QImage img(64, 64, QImage::Format_RGB32);
  img.fill(back);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  draw(p);
  return img;
}
}  // namespace

QImage errorSymbol() {
  return symbol(QColor(223, 0, 36), [](QPainter& p) {
    QPen pen(Qt::white, 5);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(QRectF(10, 10, 44, 44));
    p.drawLine(QPointF(22, 22), QPointF(42, 42));
    p.drawLine(QPointF(42, 22), QPointF(22, 42));
  });
}

QImage questionSymbol() {
  return symbol(QColor(37, 161, 213), [](QPainter& p) {
    QFont f(QStringLiteral("Liberation Sans"));
    f.setPixelSize(50);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Qt::white);
    p.drawText(QRectF(0, 0, 64, 64), Qt::AlignCenter, QStringLiteral("?"));
  });
}

QImage infoSymbol() {
  QImage img(32, 32, QImage::Format_ARGB32_Premultiplied);
  img.fill(Qt::transparent);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  p.setBrush(QColor(0, 96, 192));
  p.setPen(Qt::NoPen);
  p.drawEllipse(QRectF(1, 1, 30, 30));
  QFont f(QStringLiteral("Liberation Serif"));
  f.setPixelSize(24);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(0, 0, 32, 32), Qt::AlignCenter, QStringLiteral("i"));
  return img;
}

QImage grid() {
  QImage img(1600, 1600, QImage::Format_RGB32);
  const QRgb back = qRgb(238, 238, 238), line = qRgb(192, 192, 192);
  for (int y = 0; y < img.height(); ++y) {
    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
    // Column and row 0, 16, 32 and so on are lines, so the 1600-pixel image has 100 cells each
    // way, with lines on their left and top edges and none at x or y 1599.
    for (int x = 0; x < img.width(); ++x) row[x] = (x % 16 == 0 || y % 16 == 0) ? line : back;
  }
  return img;
}

QImage whiteSheet() {
  QImage img(256, 256, QImage::Format_RGB32);
  img.fill(Qt::white);
  return img;
}

}  // namespace art
