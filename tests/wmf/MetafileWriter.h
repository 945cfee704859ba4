#pragma once
// A tiny metafile writer for the tests: records are written word by word in
// file order, so each test shows exactly the bytes it feeds the player.

#include <QByteArray>
#include <QColor>
#include <QList>
#include <QRect>
#include <QSize>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <optional>

namespace wmftest {

inline void put16(QByteArray& b, int v) {
  b.append(char(v & 0xFF));
  b.append(char((v >> 8) & 0xFF));
}
inline void put32(QByteArray& b, uint32_t v) {
  put16(b, int(v & 0xFFFF));
  put16(b, int(v >> 16));
}
// A COLORREF: red, green, blue, flags.
inline uint32_t colorRef(QRgb c) { return uint32_t(qRed(c)) | uint32_t(qGreen(c)) << 8 | uint32_t(qBlue(c)) << 16; }

// Raw parameter bytes for records that carry more than words.
struct Params {
  QByteArray bytes;
  Params& w(int v) {
    put16(bytes, v);
    return *this;
  }
  Params& d(uint32_t v) {
    put32(bytes, v);
    return *this;
  }
  Params& raw(const QByteArray& b) {
    bytes.append(b);
    return *this;
  }
};

class MetafileWriter {
 public:
  // A record of 16-bit words, in the order they are stored.
  MetafileWriter& record(uint16_t function, std::initializer_list<int> words) {
    Params p;
    for (int v : words) p.w(v);
    return record(function, p);
  }
  MetafileWriter& record(uint16_t function, const Params& p) {
    QByteArray params = p.bytes;
    if (params.size() & 1) params.append('\0');
    put32(records_, uint32_t(3 + params.size() / 2));
    put16(records_, function);
    records_.append(params);
    return *this;
  }
  // Bytes appended as they are, for framing faults.
  MetafileWriter& rawBytes(const QByteArray& b) {
    records_.append(b);
    return *this;
  }
  MetafileWriter& objects(int count) {
    objects_ = count;
    return *this;
  }
  MetafileWriter& noEof() {
    eof_ = false;
    return *this;
  }

  // Common records, arguments in the usual order (the writer reverses them
  // the way the format stores them).
  MetafileWriter& windowOrg(int x, int y) { return record(0x020B, {y, x}); }
  MetafileWriter& windowExt(int x, int y) {
    if (firstExtent_.isEmpty()) firstExtent_ = QSize(std::abs(x), std::abs(y));
    return record(0x020C, {y, x});
  }
  MetafileWriter& pen(int style, int width, QRgb c) {
    return record(0x02FA, Params().w(style).w(width).w(0).d(colorRef(c)));
  }
  MetafileWriter& brush(int style, QRgb c, int hatch = 0) {
    return record(0x02FC, Params().w(style).d(colorRef(c)).w(hatch));
  }
  MetafileWriter& nullPen() { return pen(5, 0, qRgb(0, 0, 0)); }
  MetafileWriter& select(int index) { return record(0x012D, {index}); }
  MetafileWriter& deleteObject(int index) { return record(0x01F0, {index}); }
  MetafileWriter& rectangle(int l, int t, int r, int b) { return record(0x041B, {b, r, t, l}); }
  MetafileWriter& ellipse(int l, int t, int r, int b) { return record(0x0418, {b, r, t, l}); }
  MetafileWriter& moveTo(int x, int y) { return record(0x0214, {y, x}); }
  MetafileWriter& lineTo(int x, int y) { return record(0x0213, {y, x}); }
  MetafileWriter& polygon(std::initializer_list<QPoint> points) {
    Params p;
    p.w(int(points.size()));
    for (QPoint q : points) p.w(q.x()).w(q.y());
    return record(0x0324, p);
  }
  MetafileWriter& saveDc() { return record(0x001E, {}); }
  MetafileWriter& restoreDc(int which) { return record(0x0127, {which}); }
  MetafileWriter& intersectClip(int l, int t, int r, int b) { return record(0x0416, {b, r, t, l}); }
  MetafileWriter& excludeClip(int l, int t, int r, int b) { return record(0x0415, {b, r, t, l}); }
  MetafileWriter& rop2(int mode) { return record(0x0104, {mode}); }
  MetafileWriter& polyFill(int mode) { return record(0x0106, {mode}); }
  MetafileWriter& bkMode(int mode) { return record(0x0102, {mode}); }
  MetafileWriter& bkColor(QRgb c) { return record(0x0201, Params().d(colorRef(c))); }
  MetafileWriter& textColor(QRgb c) { return record(0x0209, Params().d(colorRef(c))); }
  MetafileWriter& textAlign(int align) { return record(0x012E, {align}); }
  MetafileWriter& palette(int entries) {
    Params p;
    p.w(0x0300).w(entries);
    for (int i = 0; i < entries; ++i) p.d(0);
    return record(0x00F7, p);
  }
  // The orientation follows the escapement unless given.
  MetafileWriter& font(int height, const char* face, int escapement = 0, int charset = 0, int width = 0,
                       std::optional<int> orientation = {}) {
    Params p;
    p.w(height).w(width).w(escapement).w(orientation.value_or(escapement)).w(400);
    QByteArray flags(8, '\0');  // italic, underline, strike-out, charset, precisions, quality, family
    flags[3] = char(charset);
    p.raw(flags);
    QByteArray name(face);
    name.append('\0');
    p.raw(name);
    return record(0x02FB, p);
  }
  // ExtTextOut without a rectangle, with a spacing array when one is given.
  MetafileWriter& extTextOut(int x, int y, const QByteArray& text, std::initializer_list<int> dx = {}) {
    Params p;
    p.w(y).w(x).w(int(text.size())).w(0).raw(text);
    if (text.size() & 1) p.raw(QByteArray(1, '\0'));
    for (int d : dx) p.w(d);
    return record(0x0A32, p);
  }
  MetafileWriter& textOut(int x, int y, const QByteArray& text) {
    Params p;
    p.w(int(text.size())).raw(text);
    if (text.size() & 1) p.raw(QByteArray(1, '\0'));
    return record(0x0521, p.w(y).w(x));
  }

  QByteArray plain() const { return header() + body(); }
  // Placeable at 96 units an inch around the first window extent: a picture
  // whose logical units are its pixels.
  QByteArray framed() const { return placeable(QRect(QPoint(0, 0), firstExtent_), 96); }
  QByteArray placeable(QRect box, int inch) const {
    QByteArray b;
    put32(b, 0x9AC6CDD7);
    put16(b, 0);
    put16(b, box.left());
    put16(b, box.top());
    put16(b, box.left() + box.width());
    put16(b, box.top() + box.height());
    put16(b, inch);
    put32(b, 0);
    put16(b, 0);
    return b + header() + body();
  }

 private:
  QByteArray body() const {
    QByteArray b = records_;
    if (eof_) {
      put32(b, 3);
      put16(b, 0);
    }
    return b;
  }
  QByteArray header() const {
    QByteArray h;
    put16(h, 1);
    put16(h, 9);
    put16(h, 0x0300);
    put32(h, uint32_t((18 + body().size()) / 2));
    put16(h, objects_);
    put32(h, 0);
    put16(h, 0);
    return h;
  }

  QByteArray records_;
  QSize firstExtent_;
  int objects_ = 0;
  bool eof_ = true;
};

// A packed DIB: 40-byte header, colour table, bits as given (rows already
// padded to four bytes, in file order).
inline QByteArray dib(int width, int height, int bitCount, const QList<QRgb>& table, const QByteArray& bits,
                      int compression = 0, int headerSize = 40) {
  QByteArray b;
  put32(b, uint32_t(headerSize));
  put32(b, uint32_t(width));
  put32(b, uint32_t(height));
  put16(b, 1);
  put16(b, bitCount);
  put32(b, uint32_t(compression));
  put32(b, uint32_t(bits.size()));
  put32(b, 0);
  put32(b, 0);
  put32(b, uint32_t(table.size()));
  put32(b, 0);
  for (QRgb c : table) {
    b.append(char(qBlue(c)));
    b.append(char(qGreen(c)));
    b.append(char(qRed(c)));
    b.append('\0');
  }
  return b + bits;
}

}  // namespace wmftest
