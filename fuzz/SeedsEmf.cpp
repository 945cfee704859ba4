// Seeds of enhanced metafiles, a few records of each class in each, and of
// Windows metafiles carrying an enhanced copy in their comment records.

#include "SeedParts.h"

#include "wmf/EmfWriter.h"

#include <QRect>

namespace fuzz::seeds {

namespace {

using wmftest::EmfWriter;
using wmftest::Fields;
using wmftest::MetafileWriter;
using wmftest::Params;

const QRgb kRed = qRgb(220, 20, 20), kBlue = qRgb(20, 20, 220), kGreen = qRgb(20, 180, 40);

// 24-bit DIB rows: each pattern value's low byte first (blue, green, red), each row padded to a
// multiple of 4 bytes, so width 7 gives 21 bytes plus 3.
QByteArray pixels24(int w, int h) {
  QByteArray b;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pattern(x, y);
      b.append(char(v)).append(char(v >> 8)).append(char(v >> 16));
    }
    while (b.size() % 4) b.append('\0');
  }
  return b;
}

// 32-bit pixels with alpha in the top byte and each channel a fraction of it, so no channel
// exceeds alpha; 4-byte pixels need no row padding.
QByteArray pixels32(int w, int h) {
  QByteArray b;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int a = (x * 60 + y * 30) & 0xFF;
      put32(b, uint32_t(a) << 24 | uint32_t(a / 2) << 16 | uint32_t(a / 3) << 8 | uint32_t(a / 4));
    }
  return b;
}

// The enhanced copy of a picture in comment pieces of at most `piece` bytes.
void embed(MetafileWriter& w, const QByteArray& emf, int piece) {
  // Pieces needed, rounded up: 700 bytes in 300-byte pieces gives 3, of 300, 300 and 100, with
  // 400, 100 and 0 bytes left after each.
  const int total = int(emf.size()), count = (total + piece - 1) / piece;
  for (int at = 0; at < total; at += piece) {
    const int length = std::min(piece, total - at);
    // Each piece's header: identifier, comment type 1, version 0x10000, a 16-bit checksum, flags,
    // piece count, this piece's size, bytes left after it, and the whole copy's size.
    QByteArray c("WMFC");
    put32(c, 1);
    put32(c, 0x10000);
    put16(c, 0);
    put32(c, 0);
    put32(c, uint32_t(count));
    put32(c, uint32_t(length));
    put32(c, uint32_t(total - at - length));
    put32(c, uint32_t(total));
    c += emf.mid(at, length);
    // Record 0x0626 is an escape; function 0x000F marks a metafile comment and is followed by its
    // byte count.
    w.record(0x0626, Params().w(0x000F).w(int(c.size())).raw(c));
  }
}

}  // namespace

std::vector<Seed> emfSeeds() {
  std::vector<Seed> out;

  EmfWriter shapes(QSize(64, 48));
  // Mapping mode 8 (anisotropic) with a 640×480 window on the 64×48 viewport scales logical units
  // by a tenth; the geometric pen's flags select miter joins and flat caps.
  shapes.mapMode(8).windowExt(640, 480).viewportExt(64, 48).extPen(1, 0x10000 | 0x2000 | 0x200, 20, kBlue);
  shapes.brush(2, kRed).brush(3, kGreen, 2, 4).select(1).select(2).rectangle(20, 20, 300, 200);
  shapes.ellipse(100, 100, 600, 400).record(44, Fields().d(80).d(80).d(400).d(600).d(100).d(40));
  shapes.record(47, Fields().d(0).d(0).d(400).d(400).d(400).d(200).d(200).d(0));  // pie
  shapes.points(3, {{50, 400}, {300, 450}, {200, 300}}).points(87, {{0, 0}, {639, 479}});
  shapes.select(3).polyFill(2).polyPolygon({{{0, 0}, {100, 0}, {100, 100}}, {{200, 200}, {300, 200}, {300, 300}}});
  shapes.saveDc().intersectClip(0, 0, 320, 240).excludeClip(10, 10, 50, 50).ellipse(0, 0, 640, 480).restoreDc(-1);
  // 57 sets the arc direction (2, clockwise) and 45 draws an arc.
  shapes.record(57, Fields().d(2)).record(45, Fields().d(0).d(0).d(640).d(480).d(640).d(0).d(0).d(480));
  // 15 sets one pixel and 20 the raster operation (7, XOR).
  shapes.record(15, Fields().d(5).d(5).d(wmftest::colorRef(kGreen))).record(20, Fields().d(7));
  out.push_back({"shapes.emf", shapes.bytes()});

  EmfWriter paths(QSize(64, 48));
  paths.worldTransform(0.1f, 0, 0, 0.1f, 0, 0).modifyWorld(0.9f, 0.3f, -0.3f, 0.9f, 10, 0, 3);
  paths.pen(1, 0, 3, kBlue).brush(2, kRed).select(1).select(2);
  paths.beginPath().moveTo(50, 50).points(5, {{100, 0}, {300, 100}, {400, 300}}).lineTo(500, 400);
  paths.points(6, {{100, 400}, {50, 200}}).closeFigure().ellipse(200, 200, 300, 300).endPath().strokeAndFillPath();
  // Record 2 is a four-point polybezier; 66 widens the path before stroking.
  paths.beginPath().points(2, {{0, 0}, {100, 200}, {200, -100}, {600, 450}}).endPath().record(66).strokePath();
  // The path becomes the clip (mode 1, intersect) before the full rectangle is drawn.
  paths.beginPath().rectangle(100, 100, 500, 400).endPath().selectClipPath(1).rectangle(0, 0, 640, 480);
  paths.record(56, Fields().bounds().d(4).d(10).d(10).d(200).d(10).d(300).d(100).d(400).d(450).raw(
                   QByteArray::fromRawData("\x06\x02\x04\x07", 4)));
  paths.record(41, Fields().d(320).d(240).d(100).f(30).f(200));  // angle arc
  out.push_back({"paths.emf", paths.bytes()});

  EmfWriter clips(QSize(64, 48));
  // Region modes 5 copy, 2 or and 4 difference; 28 turns the clip into the meta region.
  clips.selectClipRegion({QRect(0, 0, 30, 30), QRect(40, 10, 20, 30)}, 5).record(28);
  clips.selectClipRegion({QRect(10, 10, 50, 20)}, 2).selectClipRegion({QRect(20, 0, 5, 48)}, 4);
  // 26 offsets the clip by (3, 2).
  clips.record(26, Fields().d(3).d(2)).brush(1, kBlue).select(1).rectangle(0, 0, 64, 48);
  // 74 paints a region.
  clips.selectClipRegion({}, 5).record(74, Fields().bounds().d(48).raw(EmfWriter::region({QRect(1, 1, 8, 8)})));
  out.push_back({"clips.emf", clips.bytes()});

  EmfWriter bitmaps(QSize(64, 48));
  const QByteArray rgb = wmftest::dib(7, 5, 24, {}, pixels24(7, 5));
  // 21 sets stretch mode 4, then a 5×3 part of the source is stretched; the next two blits use
  // SRCPAINT and SRCAND.
  bitmaps.record(21, Fields().d(4)).stretchDiBits(QRect(0, 0, 32, 24), QRect(1, 1, 5, 3), rgb);
  bitmaps.stretchDiBits(QRect(32, 0, 32, 24), QRect(0, 0, 7, 5), rgb, 0x00EE0086);
  bitmaps.stretchDiBits(QRect(32, 0, 32, 24), QRect(0, 0, 7, 5), rgb, 0x008800C6);
  // 114 alpha-blends with constant alpha 0xC0 and per-pixel alpha; 116 is a transparent blit keyed
  // on colour 0x00102030.
  bitmaps.blend(114, QRect(0, 24, 32, 24), QRect(0, 0, 7, 5), wmftest::dib(7, 5, 32, {}, pixels32(7, 5)), 0x01C00000);
  bitmaps.blend(116, QRect(32, 24, 32, 24), QRect(0, 0, 7, 5), rgb, 0x00102030);
  bitmaps.record(76, Fields().bounds().d(10).d(10).d(20).d(20).d(0x00F00021).d(0).d(0).f(1).f(0).f(0).f(1).f(0).f(0)
                     .d(0).d(0).d(0).d(0).d(0).d(0));  // a pattern blit
  out.push_back({"bitmaps.emf", bitmaps.bytes()});

  EmfWriter gradients(QSize(64, 48));
  Fields g;
  // Bounds, 3 vertices, 1 triangle, mode 2 (triangles); each vertex colour has 16-bit channels
  // with the 8-bit value in the high byte.
  g.bounds().d(3).d(1).d(2);
  for (const auto& [x, y, c] : {std::tuple{0, 0, kRed}, std::tuple{64, 10, kGreen}, std::tuple{10, 48, kBlue}}) {
    g.d(x).d(y);
    QByteArray v;
    put16(v, qRed(c) << 8);
    put16(v, qGreen(c) << 8);
    put16(v, qBlue(c) << 8);
    put16(v, 0xFF00);
    g.raw(v);
  }
  g.d(0).d(1).d(2);
  gradients.record(118, g);
  out.push_back({"gradients.emf", gradients.bytes()});

  EmfWriter text(QSize(120, 40));
  text.font(1, -16, QStringLiteral("Arial"), 150, 700).font(2, -14, QStringLiteral("Symbol"), 0, 400, 2);
  // Background mode 2 is opaque; alignment 24 puts text on its baseline.
  text.select(1).textColor(kBlue).bkColor(kGreen).bkMode(2).textAlign(24);
  // Options 6 fill the background and clip to the given rectangle.
  text.textOut(4, 20, QStringLiteral("Icona"), {9, 9, 9, 9, 9}, 0x0006, QRect(0, 0, 60, 24));
  text.select(2).textOut(60, 36, QString::fromUtf8("\uF061\uF062 ab"));
  // Alignment 1 updates the current position, so the next text starts where moveTo left it rather
  // than at (0, 0).
  text.font(3, -12, QStringLiteral("DejaVu Sans")).select(3).textAlign(1).moveTo(2, 30);
  text.textOut(0, 0, QStringLiteral("ffi x"), {14, 0, 0, 4, 7});
  out.push_back({"text.emf", text.bytes()});

  return out;
}

// Windows metafiles carrying an enhanced copy: whole, in pieces of a few
// hundred bytes, over records of their own.
std::vector<Seed> embeddedEmfSeeds() {
  std::vector<Seed> out;
  for (const Seed& copy : emfSeeds()) {
    MetafileWriter w;
    embed(w, copy.bytes, 300);
    w.objects(2).nullPen().brush(0, kRed).select(0).select(1).rectangle(0, 0, 64, 48);
    out.push_back({"embedded-" + copy.name + ".wmf", w.placeable(QRect(0, 0, 64, 48), 96)});
    // Only the first two enhanced seeds are embedded.
    if (out.size() >= 2) break;
  }
  return out;
}

}  // namespace fuzz::seeds
