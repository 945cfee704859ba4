#pragma once
// A tiny enhanced metafile writer for the tests: records are written field by
// field in file order, so each test shows exactly the bytes it feeds the
// player. By default the reference device is a screen of 96 pixels an inch
// and the frame is the picture's size there, so that logical units in the
// default map mode are the picture's pixels.

#include <QByteArray>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <vector>

#include "wmf/MetafileWriter.h"

namespace wmftest {

inline void putF(QByteArray& b, float f) {
  uint32_t v;
  std::memcpy(&v, &f, 4);
  put32(b, v);
}

// Fields of 32 bits, and raw bytes.
struct Fields {
  QByteArray bytes;
  Fields& d(int64_t v) {
    put32(bytes, uint32_t(v));
    return *this;
  }
  Fields& f(float v) {
    putF(bytes, v);
    return *this;
  }
  Fields& raw(const QByteArray& b) {
    bytes.append(b);
    return *this;
  }
  Fields& bounds() { return d(0).d(0).d(-1).d(-1); }
};

class EmfWriter {
 public:
  explicit EmfWriter(QSize picture = QSize(100, 100)) : picture_(picture) {}

  // The reference device, in pixels and micrometres.
  EmfWriter& device(QSize pixels, QSize micrometres) {
    devicePixels_ = pixels;
    deviceMicrometres_ = micrometres;
    return *this;
  }
  // The frame in hundredths of a millimetre (inclusive).
  EmfWriter& frame(QRect hundredthsOfMm) {
    frame_ = hundredthsOfMm;
    return *this;
  }
  EmfWriter& handles(int count) {
    handles_ = count;
    return *this;
  }

  EmfWriter& record(uint32_t type, const Fields& f = {}) {
    QByteArray params = f.bytes;
    while (params.size() % 4) params.append('\0');
    put32(records_, type);
    put32(records_, uint32_t(8 + params.size()));
    records_.append(params);
    return *this;
  }
  // A record whose fields come with a tail (bitmaps, strings) that the
  // fields point at by offsets from the record's start: `at(n)` in the
  // fields is filled in with the offset of byte n of the tail.
  EmfWriter& recordWithTail(uint32_t type, const std::function<Fields(std::function<uint32_t(uint32_t)> at)>& fields,
                            const QByteArray& tail) {
    const int headSize = int(fields([](uint32_t) { return 0u; }).bytes.size());
    const uint32_t tailStart = uint32_t(8 + headSize);
    Fields f = fields([tailStart](uint32_t n) { return tailStart + n; });
    f.raw(tail);
    return record(type, f);
  }

  // Common records, arguments in the usual order.
  EmfWriter& mapMode(int mode) { return record(17, Fields().d(mode)); }
  EmfWriter& windowExt(int x, int y) { return record(9, Fields().d(x).d(y)); }
  EmfWriter& windowOrg(int x, int y) { return record(10, Fields().d(x).d(y)); }
  EmfWriter& viewportExt(int x, int y) { return record(11, Fields().d(x).d(y)); }
  EmfWriter& viewportOrg(int x, int y) { return record(12, Fields().d(x).d(y)); }
  EmfWriter& worldTransform(float m11, float m12, float m21, float m22, float dx, float dy) {
    return record(35, Fields().f(m11).f(m12).f(m21).f(m22).f(dx).f(dy));
  }
  EmfWriter& modifyWorld(float m11, float m12, float m21, float m22, float dx, float dy, int mode) {
    return record(36, Fields().f(m11).f(m12).f(m21).f(m22).f(dx).f(dy).d(mode));
  }
  EmfWriter& brush(int index, QRgb c, int style = 0, int hatch = 0) {
    return record(39, Fields().d(index).d(style).d(colorRef(c)).d(hatch));
  }
  EmfWriter& pen(int index, int style, int width, QRgb c) {
    return record(38, Fields().d(index).d(style).d(width).d(0).d(colorRef(c)));
  }
  EmfWriter& extPen(int index, uint32_t style, int width, QRgb c, std::initializer_list<int> dashes = {}) {
    Fields f;
    f.d(index).d(0).d(0).d(0).d(0).d(style).d(width).d(0).d(colorRef(c)).d(0).d(int(dashes.size()));
    for (int v : dashes) f.d(v);
    return record(95, f);
  }
  EmfWriter& nullPen(int index) { return pen(index, 5, 0, 0); }
  EmfWriter& select(uint32_t index) { return record(37, Fields().d(index)); }
  EmfWriter& deleteObject(int index) { return record(40, Fields().d(index)); }
  EmfWriter& polyFill(int mode) { return record(19, Fields().d(mode)); }
  EmfWriter& bkMode(int mode) { return record(18, Fields().d(mode)); }
  EmfWriter& bkColor(QRgb c) { return record(25, Fields().d(colorRef(c))); }
  EmfWriter& textColor(QRgb c) { return record(24, Fields().d(colorRef(c))); }
  EmfWriter& textAlign(int align) { return record(22, Fields().d(align)); }
  EmfWriter& saveDc() { return record(33); }
  EmfWriter& restoreDc(int which) { return record(34, Fields().d(which)); }
  EmfWriter& rectangle(int l, int t, int r, int b) { return record(43, Fields().d(l).d(t).d(r).d(b)); }
  EmfWriter& ellipse(int l, int t, int r, int b) { return record(42, Fields().d(l).d(t).d(r).d(b)); }
  EmfWriter& moveTo(int x, int y) { return record(27, Fields().d(x).d(y)); }
  EmfWriter& lineTo(int x, int y) { return record(54, Fields().d(x).d(y)); }
  EmfWriter& intersectClip(int l, int t, int r, int b) { return record(30, Fields().d(l).d(t).d(r).d(b)); }
  EmfWriter& excludeClip(int l, int t, int r, int b) { return record(29, Fields().d(l).d(t).d(r).d(b)); }
  EmfWriter& beginPath() { return record(59); }
  EmfWriter& endPath() { return record(60); }
  EmfWriter& closeFigure() { return record(61); }
  EmfWriter& fillPath() { return record(62, Fields().bounds()); }
  EmfWriter& strokePath() { return record(64, Fields().bounds()); }
  EmfWriter& strokeAndFillPath() { return record(63, Fields().bounds()); }
  EmfWriter& selectClipPath(int mode) { return record(67, Fields().d(mode)); }

  // Polygon (3), Polyline (4), PolyBezier (2), PolyBezierTo (5), PolylineTo
  // (6); the 16-bit forms have their numbers (86, 87, 85, 88, 89).
  EmfWriter& points(uint32_t type, std::initializer_list<QPoint> pts) {
    const bool small = type >= 85;
    Fields f;
    f.bounds().d(int(pts.size()));
    for (QPoint p : pts) {
      if (small) {
        QByteArray b;
        put16(b, p.x());
        put16(b, p.y());
        f.raw(b);
      } else {
        f.d(p.x()).d(p.y());
      }
    }
    return record(type, f);
  }
  EmfWriter& polyPolygon(const std::vector<std::vector<QPoint>>& shapes) {
    Fields f;
    int total = 0;
    for (const auto& s : shapes) total += int(s.size());
    f.bounds().d(int(shapes.size())).d(total);
    for (const auto& s : shapes) f.d(int(s.size()));
    for (const auto& s : shapes)
      for (QPoint p : s) f.d(p.x()).d(p.y());
    return record(8, f);
  }
  // A region of rectangles (right and bottom outside) in device pixels.
  static QByteArray region(std::initializer_list<QRect> rects) {
    QByteArray b;
    put32(b, 32);
    put32(b, 1);
    put32(b, uint32_t(rects.size()));
    put32(b, uint32_t(rects.size() * 16));
    for (int i = 0; i < 4; ++i) put32(b, 0);
    for (QRect r : rects) {
      put32(b, uint32_t(r.left()));
      put32(b, uint32_t(r.top()));
      put32(b, uint32_t(r.left() + r.width()));
      put32(b, uint32_t(r.top() + r.height()));
    }
    return b;
  }
  EmfWriter& selectClipRegion(std::initializer_list<QRect> rects, int mode) {
    const QByteArray data = rects.size() ? region(rects) : QByteArray();
    return record(75, Fields().d(data.size()).d(mode).raw(data));
  }
  // StretchDIBits of a packed DIB (see dib()), its header of 40 bytes and
  // table apart from its bits as the record stores them.
  EmfWriter& stretchDiBits(QRect dest, QRect source, const QByteArray& packed, uint32_t rop = 0x00CC0020,
                           int tableEntries = 0) {
    const int bmiSize = 40 + 4 * tableEntries;
    const QByteArray bmi = packed.left(bmiSize), bits = packed.mid(bmiSize);
    return recordWithTail(
        81,
        [&](auto at) {
          return Fields().bounds().d(dest.x()).d(dest.y()).d(source.x()).d(source.y()).d(source.width())
              .d(source.height()).d(at(0)).d(bmiSize).d(at(uint32_t(bmiSize))).d(bits.size()).d(0).d(rop)
              .d(dest.width()).d(dest.height());
        },
        bmi + bits);
  }
  // AlphaBlend (114) or TransparentBlt (116); `blend` is the blend function
  // or the transparent colour.
  EmfWriter& blend(uint32_t type, QRect dest, QRect source, const QByteArray& packed, uint32_t blend) {
    const QByteArray bmi = packed.left(40), bits = packed.mid(40);
    return recordWithTail(
        type,
        [&](auto at) {
          Fields f;
          f.bounds().d(dest.x()).d(dest.y()).d(dest.width()).d(dest.height()).d(blend).d(source.x()).d(source.y());
          f.f(1).f(0).f(0).f(1).f(0).f(0).d(0).d(0);
          f.d(at(0)).d(40).d(at(40)).d(bits.size()).d(source.width()).d(source.height());
          return f;
        },
        bmi + bits);
  }
  EmfWriter& font(int index, int height, const QString& face, int escapement = 0, int weight = 400,
                  int charset = 1) {
    Fields f;
    f.d(index).d(height).d(0).d(escapement).d(escapement).d(weight);
    f.raw(QByteArray::fromRawData("\0\0\0", 3)).raw(QByteArray(1, char(charset))).raw(QByteArray(4, '\0'));
    QByteArray name(64, '\0');
    for (int i = 0; i < face.size() && i < 31; ++i) {
      name[2 * i] = char(face[i].unicode() & 0xFF);
      name[2 * i + 1] = char(face[i].unicode() >> 8);
    }
    return record(82, f.raw(name));
  }
  // ExtTextOutW with a spacing array if given, an opaque or clipping
  // rectangle if the options ask for one.
  EmfWriter& textOut(int x, int y, const QString& text, std::initializer_list<int> dx = {}, int options = 0,
                     QRect rect = {}) {
    QByteArray tail;
    for (QChar c : text) put16(tail, c.unicode());
    while (tail.size() % 4) tail.append('\0');
    const uint32_t dxAt = uint32_t(tail.size());
    for (int v : dx) put32(tail, uint32_t(v));
    return recordWithTail(
        84,
        [&](auto at) {
          Fields f;
          f.bounds().d(1).f(1).f(1).d(x).d(y).d(int(text.size())).d(at(0)).d(options);
          f.d(rect.left()).d(rect.top()).d(rect.left() + rect.width()).d(rect.top() + rect.height());
          f.d(dx.size() ? at(dxAt) : 0);
          return f;
        },
        tail);
  }
  EmfWriter& comment(const QByteArray& data) { return record(70, Fields().d(data.size()).raw(data)); }

  QByteArray bytes() const {
    QByteArray body = records_;
    put32(body, 14);
    put32(body, 20);
    put32(body, 0);
    put32(body, 16);
    put32(body, 20);
    QByteArray h;
    const QRect frame = frame_.isValid() ? frame_
                                         : QRect(0, 0, int(picture_.width() * 2540.0 / 96 + 0.5),
                                                 int(picture_.height() * 2540.0 / 96 + 0.5));
    put32(h, 1);
    put32(h, 108);
    for (int v : {0, 0, picture_.width() - 1, picture_.height() - 1}) put32(h, uint32_t(v));
    for (int v : {frame.left(), frame.top(), frame.left() + frame.width(), frame.top() + frame.height()})
      put32(h, uint32_t(v));
    put32(h, 0x464D4520);
    put32(h, 0x10000);
    put32(h, uint32_t(108 + body.size()));
    put32(h, 0);  // records, not read
    put16(h, handles_);
    put16(h, 0);
    put32(h, 0);
    put32(h, 0);
    put32(h, 0);
    put32(h, uint32_t(devicePixels_.width()));
    put32(h, uint32_t(devicePixels_.height()));
    put32(h, uint32_t(deviceMicrometres_.width() / 1000));
    put32(h, uint32_t(deviceMicrometres_.height() / 1000));
    put32(h, 0);
    put32(h, 0);
    put32(h, 0);
    put32(h, uint32_t(deviceMicrometres_.width()));
    put32(h, uint32_t(deviceMicrometres_.height()));
    return h + body;
  }

 private:
  QSize picture_;
  QRect frame_;
  QSize devicePixels_{1000, 1000};
  QSize deviceMicrometres_{264583, 264583};  // 96 pixels an inch
  int handles_ = 16;
  QByteArray records_;
};

}  // namespace wmftest
