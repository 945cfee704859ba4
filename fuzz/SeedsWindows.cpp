// Seeds of the Windows formats (bitmaps, icons, metafiles), written field by field.

#include "SeedParts.h"

#include "wmf/MetafileWriter.h"

#include <QRect>
#include <array>
#include <cstdlib>
#include <string>

namespace fuzz::seeds {

namespace {

// ---- Windows bitmaps, icons ------------------------------------------------

// Stored rows, bottom row first unless the caller stores them top-down; each
// padded to four bytes.
QByteArray bitmapRows(int w, int h, int bits) {
  // Each row is built separately, padded, and then appended.
  QByteArray out;
  for (int y = 0; y < h; ++y) {
    QByteArray row;
    uint32_t acc = 0;
    int filled = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pattern(x, y);
      if (bits < 8) {
        // Depths below 8 keep only the pattern's low bits and pack pixels first into the high end
        // of the byte.
        acc = acc << bits | (v & ((1u << bits) - 1));
        filled += bits;
        // Depths 1, 2 and 4 divide 8, so filled reaches exactly 8 when a byte is full.
        if (filled == 8) row.append(char(acc)), acc = 0, filled = 0;
      } else if (bits == 8) {
        row.append(char(v));
      } else if (bits == 16) {
        put16(row, v);
      } else if (bits == 24) {
        // The pattern value goes out low byte first, three bytes per pixel.
        row.append(char(v)), row.append(char(v >> 8)), row.append(char(v >> 16));
      } else {
        // The top byte varies with x as (x × 50) mod 256: x 5 gives 250, x 6 gives 44.
        put32(row, v | uint32_t((x * 50) & 0xff) << 24);
      }
    }
    // A partial last byte is shifted to the high end: 5 one-bit pixels leave filled at 5, so the
    // byte shifts by 3.
    if (filled) row.append(char(acc << (8 - filled)));
    while (row.size() % 4) row.append('\0');
    out += row;
  }
  return out;
}


// Holds one device-independent bitmap: header fields, optional masks and palette, and pixels. The
// default is a 5 by 3, 24-bit image with a 40-byte header.
struct Bitmap {
  // The header size picks the layout dib writes: 12 core; 16 and 64 for the two OS/2 sizes; 40; 52
  // and 56 with masks inside; 108 and 124 with a colour-space tag.
  uint32_t header = 40;
  int32_t width = 5;
  int32_t height = 3;  // negative: rows stored top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  int32_t pelsPerMeter = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> masks;    // red, green, blue[, alpha]
  QByteArray pixels;              // as stored; made from the pattern when empty
  bool iconMask = false;          // an icon's image: height doubled, AND mask after the pixels

  // colorsUsed is 0 when the palette fills the depth, meaning a full table, and otherwise the
  // entry count: 8 bits with 4 entries stores 4, and 1 bit with 4 entries stores 4 too.
  static Bitmap paletted(int bits, int entries) {
    Bitmap b;
    b.bits = uint16_t(bits);
    b.palette = paletteOf(entries);
    b.colorsUsed = uint32_t(entries) == (1u << bits) ? 0 : uint32_t(entries);
    return b;
  }

  // Explicit pixels, such as RLE streams, are returned as they are. Otherwise rows come from the
  // pattern, unsigned height, with palette indices brought inside the table.
  QByteArray storedPixels() const {
    if (!pixels.isEmpty()) return pixels;
    QByteArray px = bitmapRows(width, height < 0 ? -height : height, bits);
    if (bits <= 8) {
      // Keep every index inside the palette.
      const int entries = int(palette.size());
      // At 4 bits there are two indices per byte, at shifts 4 and 0; each is reduced modulo the
      // entry count, so with 4 entries index 13 becomes 1.
      const int perByte = 8 / bits;
      for (qsizetype i = 0; i < px.size(); ++i) {
        uint8_t in = uint8_t(px[i]), out = 0;
        for (int k = 0; k < perByte; ++k) {
          const int shift = 8 - bits * (k + 1);
          const int index = ((in >> shift) & ((1 << bits) - 1)) % entries;
          out = uint8_t(out | index << shift);
        }
        px[i] = char(out);
      }
    }
    return px;
  }

  QByteArray dib() const {
    const QByteArray px = storedPixels();
    QByteArray b;
    put32(b, header);
    // An icon's header counts its AND-mask rows, so its height is doubled here while the pixels
    // keep the real height.
    const int32_t storedHeight = iconMask ? height * 2 : height;
    // The core header stores 16-bit width and height with no compression or size fields.
    if (header == 12) {
      put16(b, uint32_t(width));
      put16(b, uint32_t(storedHeight));
      put16(b, 1);
      put16(b, bits);
    } else {
      put32(b, uint32_t(width));
      put32(b, uint32_t(storedHeight));
      put16(b, 1);
      put16(b, bits);
      if (header >= 40) {
        put32(b, compression);
        // The image-size field counts only the colour pixels, never the icon mask.
        put32(b, uint32_t(px.size()));
        put32(b, uint32_t(pelsPerMeter));
        put32(b, uint32_t(pelsPerMeter));
        put32(b, colorsUsed);
        put32(b, 0);
      }
      // The 52-byte header holds three masks and 56 or more hold four. The 64-byte OS/2 header has
      // no masks, and its remaining fields are left as zero padding.
      if (header >= 52 && header != 64)
        for (size_t i = 0; i < (header >= 56 ? 4u : 3u); ++i) put32(b, i < masks.size() ? masks[i] : 0);
      if (header >= 108) put32(b, 0x73524742);  // sRGB
      while (uint32_t(b.size()) < header) b.append('\0');
    }
    // Only the 40-byte header places masks after itself, as separate dwords.
    if (header == 40)
      for (uint32_t m : masks) put32(b, m);
    for (uint32_t c : palette) {
      // Palette entries go out as blue, green, red from 0xRRGGBB, with a fourth zero byte except
      // in the 3-byte core form.
      b.append(char(c & 0xff)), b.append(char((c >> 8) & 0xff)), b.append(char((c >> 16) & 0xff));
      if (header != 12) b.append('\0');
    }
    b += px;
    // The AND mask has one bit per pixel, with rows padded to 32 bits: width 16 gives 4 bytes per
    // row, alternating 0xc3 and 0x0f.
    if (iconMask) {
      for (int y = 0; y < height; ++y)
        for (int i = 0; i < (width + 31) / 32 * 4; ++i) b.append(char(y & 1 ? 0x0f : 0xc3));
    }
    return b;
  }

  // Puts the 14-byte file header before the DIB. The pixel offset is 14 plus the DIB size less the
  // pixel bytes, since pixels end the DIB. The default 5 by 3 image has 16-byte rows, so 48 pixel
  // bytes, an 88-byte DIB, a 102-byte file and an offset of 54.
  QByteArray file() const {
    const QByteArray d = dib();
    const QByteArray px = storedPixels();
    QByteArray b("BM");
    put32(b, uint32_t(14 + d.size()));
    put32(b, 0);
    put32(b, uint32_t(14 + d.size() - px.size()));
    return b + d;
  }
};

// Names are relied on elsewhere: wmfSeeds picks bitmaps by name, and takes the first entry, pal1,
// by index.
std::vector<std::pair<std::string, Bitmap>> bitmaps() {
  std::vector<std::pair<std::string, Bitmap>> out;
  for (int bits : {1, 4, 8}) {
    out.push_back({"pal" + std::to_string(bits), Bitmap::paletted(bits, 1 << bits)});
    out.push_back({"pal" + std::to_string(bits) + "-few", Bitmap::paletted(bits, 2)});
    Bitmap core = Bitmap::paletted(bits, 1 << bits);
    core.header = 12;
    // The core header has no colorsUsed field, so the value that paletted set is cleared.
    core.colorsUsed = 0;
    out.push_back({"core" + std::to_string(bits), core});
  }
  Bitmap b;
  for (int bits : {16, 24, 32}) {
    b = Bitmap{};
    b.bits = uint16_t(bits);
    out.push_back({"rgb" + std::to_string(bits), b});
  }
  b = Bitmap{};
  b.header = 12;
  out.push_back({"core24", b});
  b = Bitmap{};
  b.height = -3;
  // 11811 pixels per metre is about 300 per inch.
  b.pelsPerMeter = 11811;
  out.push_back({"rgb24-topdown-300dpi", b});
  b = Bitmap::paletted(8, 256);
  b.height = -4;
  out.push_back({"pal8-topdown", b});
  b = Bitmap{};
  // Compression 3 takes its channels from the masks, here 5-6-5. Further down, 6 adds a fourth,
  // alpha mask.
  b.bits = 16, b.compression = 3, b.masks = {0xf800, 0x07e0, 0x001f};
  out.push_back({"bitfields16-565", b});
  b = Bitmap{};
  b.bits = 32, b.compression = 3, b.masks = {0xff000000, 0x00ff0000, 0x0000ff00};
  out.push_back({"bitfields32", b});
  b = Bitmap{};
  b.bits = 32, b.compression = 6, b.masks = {0xff0000, 0xff00, 0xff, 0xff000000};
  out.push_back({"alphabitfields32", b});
  b = Bitmap{};
  b.header = 52, b.bits = 16, b.compression = 3, b.masks = {0x0f00, 0x00f0, 0x000f};
  out.push_back({"v2-bitfields16", b});
  b = Bitmap{};
  b.header = 56, b.bits = 16, b.compression = 3, b.masks = {0x0f00, 0x00f0, 0x000f, 0xf000};
  out.push_back({"v3-argb4444", b});
  b = Bitmap{};
  b.header = 108, b.bits = 32, b.compression = 3, b.masks = {0xff0000, 0xff00, 0xff, 0};
  out.push_back({"v4-bitfields32", b});
  b = Bitmap{};
  b.header = 124, b.bits = 32, b.compression = 3, b.masks = {0xff0000, 0xff00, 0xff, 0xff000000};
  out.push_back({"v5-alpha32", b});
  b = Bitmap::paletted(8, 256);
  b.header = 124;
  out.push_back({"v5-pal8", b});
  b = Bitmap::paletted(4, 16);
  b.header = 64;
  out.push_back({"os2v2-pal4", b});
  b = Bitmap{};
  b.header = 16;
  out.push_back({"os2v2short-rgb24", b});
  b = Bitmap{};
  // A direct-colour image that still carries a 4-entry table.
  b.bits = 32, b.palette = paletteOf(4), b.colorsUsed = 4;
  out.push_back({"rgb32-with-table", b});
  b = Bitmap{};
  b.palette = paletteOf(4), b.colorsUsed = 4;
  out.push_back({"rgb24-with-table", b});
  out.push_back({"pal1-long-palette", Bitmap::paletted(1, 4)});
  out.push_back({"pal2", Bitmap::paletted(2, 4)});
  b = Bitmap::paletted(2, 4);
  b.header = 12, b.colorsUsed = 0;
  out.push_back({"core2", b});

  // Runs, absolute runs (padded), delta, end of line and end of bitmap.
  b = Bitmap::paletted(8, 4);
  b.compression = 1;
  b.pixels = bytesOf({2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 5, 2, 0, 0, 0, 2, 2, 0, 3, 3, 0, 0, 0, 1});
  out.push_back({"rle8", b});
  // The same RLE8 stream, with the height's sign marking top-down rows.
  b.height = -3;
  out.push_back({"rle8-topdown", b});
  b = Bitmap::paletted(4, 16);
  b.compression = 2;
  b.pixels = bytesOf({5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 2, 1, 0, 4, 0x33, 0, 1});
  out.push_back({"rle4", b});
  // OS/2's 24-bit runs: a run, an absolute run of three triples and its pad,
  // end of line; a delta, one pixel, end of bitmap.
  b = Bitmap{};
  b.header = 64, b.compression = 4;
  b.pixels = bytesOf({2, 0x00, 0x00, 0xff, 0, 3, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 2, 3, 0, 1, 0xff, 0x00, 0x00,
                      0, 0, 5, 0x10, 0x20, 0x30, 0, 1});
  out.push_back({"os2v2-rle24", b});
  return out;
}

// type 1: icon; 2: cursor, whose directory holds a hot spot in place of the
// planes and depth.
QByteArray icon(const std::vector<std::pair<std::array<int, 3>, QByteArray>>& images, uint16_t type = 1) {
  // The 6-byte header holds a reserved zero, the type and the count. Each directory entry is 16
  // bytes, so the first image starts at 6 + 16n, which is 54 for three images.
  QByteArray out;
  put16(out, 0), put16(out, type), put16(out, uint32_t(images.size()));
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const auto& [size, bytes] : images) {
    // Width and height are single bytes; 256 would wrap to 0.
    out.append(char(size[0] & 0xff)), out.append(char(size[1] & 0xff));
    // The colour count is 1 << depth up to 8 bits, with 256 cut to 0 by the byte conversion, and 0
    // for deeper images.
    out.append(char(size[2] <= 8 ? 1 << size[2] : 0)), out.append('\0');
    // A cursor's hot spot is put at (w/2, h/3), so 32 by 32 gives (16, 10).
    if (type == 2) put16(out, uint32_t(size[0] / 2)), put16(out, uint32_t(size[1] / 3));
    else put16(out, 1), put16(out, uint32_t(size[2]));
    put32(out, uint32_t(bytes.size())), put32(out, offset);
    // Each image follows the previous one, in the same order as the directory.
    offset += uint32_t(bytes.size());
  }
  for (const auto& image : images) out += image.second;
  return out;
}

}  // namespace

// ---- Metafiles -------------------------------------------------------------

std::vector<Seed> wmfSeeds() {
  using wmftest::MetafileWriter;
  using wmftest::Params;
  std::vector<Seed> out;
  const QRgb red = qRgb(220, 20, 20), blue = qRgb(20, 20, 220);

  MetafileWriter shapes;
  // The red brush and blue pen are made and selected before the shapes that use them.
  shapes.objects(3).windowOrg(0, 0).windowExt(64, 48).pen(0, 2, blue).brush(0, red).select(0).select(1);
  shapes.rectangle(2, 2, 30, 20).ellipse(10, 10, 60, 40).polygon({{5, 40}, {30, 45}, {20, 30}});
  shapes.moveTo(0, 0).lineTo(63, 47).saveDc().intersectClip(0, 0, 32, 24).brush(2, blue, 3).select(2);
  shapes.rectangle(0, 0, 64, 48).restoreDc(-1).deleteObject(2).rop2(7).polyFill(2);
  // The raw records below take a record type and their parameter words as given.
  shapes.record(0x061C, {8, 8, 40, 60, 10, 4});              // round rectangle
  shapes.record(0x0817, {24, 0, 0, 40, 40, 60, 10, 4});       // arc
  shapes.record(0x0538, {2, 3, 3, 0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 25, 30});  // two polygons
  out.push_back({"shapes.wmf", shapes.plain()});
  // The same records, once as a bare metafile and once with the placeable header over 64 by 48 and
  // 1440 as the scale argument.
  out.push_back({"shapes-placeable.wmf", shapes.placeable(QRect(0, 0, 64, 48), 1440)});

  MetafileWriter text;
  text.objects(1).windowExt(120, 40).font(-20, "Liberation Sans").select(0).bkMode(1).textColor(blue);
  text.record(0x0521, Params().w(4).raw("Icon").w(10).w(4));
  text.record(0x0A32, Params().w(20).w(50).w(3).w(0x0006).w(0).w(0).w(100).w(38).raw("abc").raw(QByteArray(1, 0))
                          .w(12).w(12).w(12));
  out.push_back({"text.wmf", text.plain()});

  // Fonts of other character sets and symbol fonts, turned text at the
  // current position: the decoder's paths.
  MetafileWriter charsets;
  charsets.objects(5).windowExt(2400, 1200).font(-240, "\xcb\xce\xcc\xe5", 0, 134).font(-240, "MS Mincho", 900, 128);
  charsets.font(-240, "Symbol", 0, 2).font(-240, "Wingdings", 0, 2).font(-240, "Arial", 0, 163).textAlign(0x19);
  charsets.select(0).moveTo(100, 300).extTextOut(0, 0, "\xb7\xa8\xc0\xed", {240, 0, 240, 0});
  charsets.select(1).moveTo(1200, 1100).extTextOut(0, 0, "A\x82\xa0\x82", {120, 240, 0, 240});
  charsets.select(2).textOut(100, 700, "D\xb3\xec\xef\xee").select(3).textOut(100, 1000, "J\xfc!");
  charsets.select(4).textOut(1500, 500, "a\xec\xd2");
  out.push_back({"text-charsets.wmf", charsets.plain()});

  // Widths near the lowercase average, near the height and far from both;
  // face lists; extra character spacing on turned text; the symbol fonts
  // with layouts of their own.
  MetafileWriter widths;
  widths.objects(6).windowExt(300, 200).font(-24, "Arial", 0, 0, 10).font(-24, "Segoe UI;Tahoma", 0, 0, 21);
  widths.font(-24, "Bitstream Vera Sans", 600, 0, 60, 1700).font(-24, "Wingdings 2", 0, 2, 20);
  widths.font(-24, "Wingdings 3", 0, 2).font(-24, "MT Extra", 0, 2, 8).bkMode(1);
  widths.select(0).textOut(4, 4, "Quick").select(1).textOut(4, 40, "Quick").record(0x0108, {10});
  widths.select(2).textOut(100, 180, "Turned").select(3).textOut(4, 80, "!T\xab");
  widths.select(4).textOut(4, 120, "!\x7f\x80\xef\xf0").select(5).textOut(4, 160, "LKl$\xa1");
  out.push_back({"text-widths-symbols.wmf", widths.plain()});

  // Plain metafiles whose units only their drawing tells: a chart in
  // pixels, and a bitmap stretched as twips stretch it.
  MetafileWriter chart;
  chart.objects(2).windowExt(324, 252).font(-13, "Arial").select(0).pen(0, 1, blue).select(1);
  chart.moveTo(0, 0).lineTo(300, 0).lineTo(300, 200).textOut(10, 10, "100");
  out.push_back({"units-pixels.wmf", chart.plain()});

  auto stretchDib = [](MetafileWriter& w, QRect dest, QRect src, const QByteArray& dib) {
    // The parameters go in stored order: a dword, a zero word, then source height, width, y and x,
    // then destination height, width, y and x, with the DIB last.
    w.record(0x0F43, Params().d(0x00CC0020).w(0).w(src.height()).w(src.width()).w(src.y()).w(src.x())
                         .w(dest.height()).w(dest.width()).w(dest.y()).w(dest.x()).raw(dib));
  };
  for (const auto& [name, bitmap] : bitmaps()) {
    // Only five of the bitmaps are used, each stretched from its full size (the absolute height
    // for top-down ones) onto the 10 by 6 window.
    if (name != "pal1" && name != "pal8" && name != "rgb24" && name != "rle4" && name != "bitfields16-565") continue;
    MetafileWriter w;
    w.windowExt(10, 6);
    stretchDib(w, QRect(0, 0, 10, 6), QRect(0, 0, bitmap.width, std::abs(bitmap.height)), bitmap.dib());
    out.push_back({"stretchdib-" + name + ".wmf", w.placeable(QRect(0, 0, 10, 6), 96)});
  }
  MetafileWriter blt;
  blt.objects(2).windowExt(40, 40).nullPen().brush(0, red).select(0).select(1).rectangle(0, 0, 11, 11);
  blt.record(0x0940, Params().d(0x00CC0020).w(0).w(0).w(0).w(10).w(10).w(20).w(20));
  // bitmaps()[0] is pal1, the 1-bit bitmap with a full palette.
  blt.record(0x0142, Params().w(5).w(0).raw(bitmaps()[0].second.dib()));  // pattern brush from a DIB
  blt.record(0x061D, Params().d(0x00F00021).w(20).w(20).w(0).w(0));      // pattern fill
  out.push_back({"bitblt-pattern.wmf", blt.plain()});
  MetafileWriter twips;
  twips.windowExt(2880, 1440);
  // The 2880 by 1440 window stretches the 1-bit bitmap over 200 by 120.
  stretchDib(twips, QRect(0, 0, 200, 120), QRect(0, 0, bitmaps()[0].second.width, std::abs(bitmaps()[0].second.height)),
             bitmaps()[0].second.dib());
  out.push_back({"units-twips-bitmap.wmf", twips.plain()});
  return out;
}

std::vector<Seed> bitmapSeeds(bool withFileHeader) {
  std::vector<Seed> out;
  // The same bitmap list gives .bmp files with the 14-byte file header or bare .dib data.
  for (const auto& [name, b] : bitmaps()) out.push_back({name + (withFileHeader ? ".bmp" : ".dib"), withFileHeader ? b.file() : b.dib()});
  return out;
}

std::vector<Seed> iconSeeds() {
  std::vector<Seed> out;
  // Takes its argument by value, so the caller's bitmap stays unchanged and only the returned copy
  // carries the mask.
  auto iconImage = [](Bitmap b) {
    b.iconMask = true;
    return b;
  };
  for (int bits : {1, 4, 8}) {
    Bitmap b = iconImage(Bitmap::paletted(bits, 1 << bits));
    b.width = 16, b.height = 16;
    out.push_back({"pal" + std::to_string(bits) + ".ico", icon({{{16, 16, bits}, b.dib()}})});
  }
  Bitmap b24 = iconImage(Bitmap{});
  b24.width = 16, b24.height = 16;
  // The copy keeps the 16 by 16 size and the mask, and changes only the depth.
  Bitmap b32 = b24;
  b32.bits = 32;
  out.push_back({"rgb24.ico", icon({{{16, 16, 24}, b24.dib()}})});
  out.push_back({"rgba32.ico", icon({{{16, 16, 32}, b32.dib()}})});
  PngLayout png;
  png.colourType = PNG_COLOR_TYPE_RGB_ALPHA, png.width = 32, png.height = 32;
  // A PNG stored whole as the directory's single image.
  out.push_back({"png.ico", icon({{{32, 32, 32}, encodePng(png)}})});
  Bitmap small = iconImage(Bitmap::paletted(4, 16));
  small.width = 8, small.height = 8;
  // Three entries with different sizes and depths; their offsets follow each other.
  out.push_back({"three-images.ico", icon({{{8, 8, 4}, small.dib()}, {{16, 16, 32}, b32.dib()}, {{16, 16, 24}, b24.dib()}})});
  Bitmap noMask = b24;
  noMask.iconMask = false;
  noMask.height = 32;  // an icon's height counts the mask rows, which this one leaves out
  // Explicit pixels supply just the 16 colour rows, with no AND mask after them.
  noMask.pixels = bitmapRows(16, 16, 24);
  out.push_back({"no-mask.ico", icon({{{16, 16, 24}, noMask.dib()}})});
  Bitmap pointer = iconImage(Bitmap::paletted(1, 2));
  pointer.width = 32, pointer.height = 32;
  // Type 2 puts hot spots in the directory: (16, 10) for the 32-pixel image and (8, 5) for the
  // 8-pixel one.
  out.push_back({"cursor.cur", icon({{{32, 32, 1}, pointer.dib()}, {{16, 16, 4}, small.dib()}}, 2)});
  // The directory lists the image as far shorter than its bitmap.
  QByteArray shortLength = icon({{{32, 32, 1}, pointer.dib()}}, 2);
  // Bytes 14 to 17 are the first entry's size field, 8 bytes into the directory entry after the
  // 6-byte header; it is set to 8.
  shortLength[14] = 8, shortLength[15] = 0, shortLength[16] = 0, shortLength[17] = 0;
  out.push_back({"cursor-short-length.cur", shortLength});
  // The largest entry cannot be decoded (a chunk's checksum is wrong), so the
  // next one is shown.
  QByteArray badPng = encodePng(png);
  // The byte 8 past the start of the IDAT tag lies in the chunk's data, so flipping it with 0x55
  // leaves the stored checksum wrong.
  badPng[badPng.indexOf("IDAT") + 8] = char(badPng[badPng.indexOf("IDAT") + 8] ^ 0x55);
  out.push_back({"bad-png-entry.ico", icon({{{32, 32, 32}, badPng}, {{16, 16, 24}, b24.dib()}})});
  return out;
}

// A 160 by 150 bitmap stored bottom-up at 24 bits (480-byte rows, 72000 pixel bytes) and top-down
// at 32 bits (640-byte rows).
std::vector<Seed> largeBitmaps() {
  Bitmap b;
  b.width = 160, b.height = 150;
  Bitmap top = b;
  top.height = -150, top.bits = 32;
  return {{"large-rgb24.bmp", b.file()}, {"large-rgb32-topdown.bmp", top.file()}};
}

}  // namespace fuzz::seeds
