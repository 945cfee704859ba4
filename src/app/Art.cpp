#include "app/Art.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <functional>

namespace art {

QImage logo() {
  QImage img(138, 48, QImage::Format_RGB32);
  img.fill(Qt::white);
  QPainter p(&img);
  p.setRenderHint(QPainter::Antialiasing);
  QLinearGradient g(0, 0, 0, 48);
  g.setColorAt(0, QColor(0x2a, 0x6f, 0xc9));
  g.setColorAt(1, QColor(0x12, 0x3e, 0x7a));
  p.setBrush(g);
  p.setPen(Qt::NoPen);
  p.drawRoundedRect(QRectF(1, 1, 136, 46), 8, 8);
  // A small glyph: a square cut from a larger one.
  p.setBrush(QColor(0xff, 0xc8, 0x3d));
  p.drawRect(QRectF(9, 10, 28, 28));
  p.setBrush(QColor(0xff, 0xff, 0xff));
  p.drawRect(QRectF(15, 16, 12, 12));
  QFont f(QStringLiteral("Liberation Sans"));
  f.setPixelSize(17);
  f.setBold(true);
  p.setFont(f);
  p.setPen(Qt::white);
  p.drawText(QRectF(42, 0, 94, 48), Qt::AlignVCenter | Qt::AlignLeft, QStringLiteral("Glyphsmith"));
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
