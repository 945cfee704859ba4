#include "Seeds.h"

#include "wmf/MetafileWriter.h"

#include <QRect>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <gif_lib.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>

namespace fuzz {

namespace {

void put16(QByteArray& b, uint32_t v) {
  b.append(char(v & 0xff));
  b.append(char((v >> 8) & 0xff));
}
void put32(QByteArray& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// A pattern with every palette index and colour channel in use.
uint32_t pattern(int x, int y) { return uint32_t(x * 37 + y * 101 + (x ^ y) * 13) * 0x010307u; }

QByteArray bytesOf(std::initializer_list<int> values) {
  QByteArray b;
  for (int v : values) b.append(char(v));
  return b;
}

// ---- Windows bitmaps, icons ------------------------------------------------

// Stored rows, bottom row first unless the caller stores them top-down; each
// padded to four bytes.
QByteArray bitmapRows(int w, int h, int bits) {
  QByteArray out;
  for (int y = 0; y < h; ++y) {
    QByteArray row;
    uint32_t acc = 0;
    int filled = 0;
    for (int x = 0; x < w; ++x) {
      const uint32_t v = pattern(x, y);
      if (bits < 8) {
        acc = acc << bits | (v & ((1u << bits) - 1));
        filled += bits;
        if (filled == 8) row.append(char(acc)), acc = 0, filled = 0;
      } else if (bits == 8) {
        row.append(char(v));
      } else if (bits == 16) {
        put16(row, v);
      } else if (bits == 24) {
        row.append(char(v)), row.append(char(v >> 8)), row.append(char(v >> 16));
      } else {
        put32(row, v | uint32_t((x * 50) & 0xff) << 24);
      }
    }
    if (filled) row.append(char(acc << (8 - filled)));
    while (row.size() % 4) row.append('\0');
    out += row;
  }
  return out;
}

std::vector<uint32_t> paletteOf(int entries) {
  std::vector<uint32_t> p;
  for (int i = 0; i < entries; ++i) p.push_back(uint32_t(i * 0x3b1f47 + 0x102030) & 0xffffff);
  return p;
}

struct Bitmap {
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

  static Bitmap paletted(int bits, int entries) {
    Bitmap b;
    b.bits = uint16_t(bits);
    b.palette = paletteOf(entries);
    b.colorsUsed = uint32_t(entries) == (1u << bits) ? 0 : uint32_t(entries);
    return b;
  }

  QByteArray storedPixels() const {
    if (!pixels.isEmpty()) return pixels;
    QByteArray px = bitmapRows(width, height < 0 ? -height : height, bits);
    if (bits <= 8) {
      // Keep every index inside the palette.
      const int entries = int(palette.size());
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
    const int32_t storedHeight = iconMask ? height * 2 : height;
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
        put32(b, uint32_t(px.size()));
        put32(b, uint32_t(pelsPerMeter));
        put32(b, uint32_t(pelsPerMeter));
        put32(b, colorsUsed);
        put32(b, 0);
      }
      if (header >= 52 && header != 64)
        for (size_t i = 0; i < (header >= 56 ? 4u : 3u); ++i) put32(b, i < masks.size() ? masks[i] : 0);
      if (header >= 108) put32(b, 0x73524742);  // sRGB
      while (uint32_t(b.size()) < header) b.append('\0');
    }
    if (header == 40)
      for (uint32_t m : masks) put32(b, m);
    for (uint32_t c : palette) {
      b.append(char(c & 0xff)), b.append(char((c >> 8) & 0xff)), b.append(char((c >> 16) & 0xff));
      if (header != 12) b.append('\0');
    }
    b += px;
    if (iconMask) {
      for (int y = 0; y < height; ++y)
        for (int i = 0; i < (width + 31) / 32 * 4; ++i) b.append(char(y & 1 ? 0x0f : 0xc3));
    }
    return b;
  }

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

std::vector<std::pair<std::string, Bitmap>> bitmaps() {
  std::vector<std::pair<std::string, Bitmap>> out;
  for (int bits : {1, 4, 8}) {
    out.push_back({"pal" + std::to_string(bits), Bitmap::paletted(bits, 1 << bits)});
    out.push_back({"pal" + std::to_string(bits) + "-few", Bitmap::paletted(bits, 2)});
    Bitmap core = Bitmap::paletted(bits, 1 << bits);
    core.header = 12;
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
  b.pelsPerMeter = 11811;
  out.push_back({"rgb24-topdown-300dpi", b});
  b = Bitmap::paletted(8, 256);
  b.height = -4;
  out.push_back({"pal8-topdown", b});
  b = Bitmap{};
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
  b.bits = 32, b.palette = paletteOf(4), b.colorsUsed = 4;
  out.push_back({"rgb32-with-table", b});

  // Runs, absolute runs (padded), delta, end of line and end of bitmap.
  b = Bitmap::paletted(8, 4);
  b.compression = 1;
  b.pixels = bytesOf({2, 1, 0, 3, 2, 3, 1, 0, 0, 0, 5, 2, 0, 0, 0, 2, 2, 0, 3, 3, 0, 0, 0, 1});
  out.push_back({"rle8", b});
  b.height = -3;
  out.push_back({"rle8-topdown", b});
  b = Bitmap::paletted(4, 16);
  b.compression = 2;
  b.pixels = bytesOf({5, 0x12, 0, 0, 0, 5, 0x12, 0x34, 0x50, 0, 0, 0, 0, 2, 1, 0, 4, 0x33, 0, 1});
  out.push_back({"rle4", b});
  return out;
}

QByteArray icon(const std::vector<std::pair<std::array<int, 3>, QByteArray>>& images) {
  QByteArray out;
  put16(out, 0), put16(out, 1), put16(out, uint32_t(images.size()));
  uint32_t offset = uint32_t(6 + 16 * images.size());
  for (const auto& [size, bytes] : images) {
    out.append(char(size[0] & 0xff)), out.append(char(size[1] & 0xff));
    out.append(char(size[2] <= 8 ? 1 << size[2] : 0)), out.append('\0');
    put16(out, 1), put16(out, uint32_t(size[2]));
    put32(out, uint32_t(bytes.size())), put32(out, offset);
    offset += uint32_t(bytes.size());
  }
  for (const auto& image : images) out += image.second;
  return out;
}

// ---- PNG ---------------------------------------------------------------

struct PngLayout {
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  bool interlace = false;
  bool transparency = false;
  bool phys = false;
  int width = 7, height = 5;
};

QByteArray encodePng(const PngLayout& s) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  QByteArray out;
  png_set_write_fn(
      p, &out,
      [](png_structp png, png_bytep data, png_size_t n) {
        static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(n));
      },
      [](png_structp) {});
  png_set_IHDR(p, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  const int entries = 1 << std::min(s.depth, 8);
  std::vector<png_color> palette;
  for (uint32_t c : paletteOf(entries)) palette.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(p, info, palette.data(), entries);
  std::vector<png_byte> alphas(static_cast<size_t>(entries));
  for (int i = 0; i < entries; ++i) alphas[size_t(i)] = png_byte(i * 255 / std::max(1, entries - 1));
  png_color_16 key{};
  key.gray = 1, key.red = 1, key.green = 2, key.blue = 3;
  if (s.transparency) png_set_tRNS(p, info, alphas.data(), s.colourType == PNG_COLOR_TYPE_PALETTE ? entries : 0, &key);
  if (s.phys) png_set_pHYs(p, info, 11811, 11811, PNG_RESOLUTION_METER);
  png_write_info(p, info);
  const size_t rowBytes = png_get_rowbytes(p, info);
  std::vector<png_byte> pixels(rowBytes * size_t(s.height));
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = png_byte(pattern(int(i % rowBytes), int(i / rowBytes)));
  if (s.colourType == PNG_COLOR_TYPE_PALETTE && s.depth == 8)
    for (auto& v : pixels) v = png_byte(v % entries);
  std::vector<png_bytep> rows;
  for (int y = 0; y < s.height; ++y) rows.push_back(pixels.data() + size_t(y) * rowBytes);
  png_write_image(p, rows.data());
  png_write_end(p, nullptr);
  png_destroy_write_struct(&p, &info);
  return out;
}

std::vector<Seed> pngSeeds() {
  std::vector<Seed> out;
  const std::pair<int, std::vector<int>> kinds[] = {{PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}},
                                                     {PNG_COLOR_TYPE_RGB, {8, 16}},
                                                     {PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}},
                                                     {PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}},
                                                     {PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}}};
  for (const auto& [type, depths] : kinds)
    for (int depth : depths) {
      PngLayout s;
      s.colourType = type, s.depth = depth;
      out.push_back({"type" + std::to_string(type) + "-" + std::to_string(depth) + ".png", encodePng(s)});
    }
  PngLayout s;
  s.interlace = true, s.phys = true;
  out.push_back({"rgb8-interlaced-300dpi.png", encodePng(s)});
  s = PngLayout{};
  s.colourType = PNG_COLOR_TYPE_PALETTE, s.depth = 4, s.transparency = true, s.interlace = true;
  out.push_back({"pal4-trns-interlaced.png", encodePng(s)});
  s = PngLayout{};
  s.colourType = PNG_COLOR_TYPE_GRAY, s.transparency = true;
  out.push_back({"gray8-trns.png", encodePng(s)});
  s = PngLayout{};
  s.transparency = true;
  out.push_back({"rgb8-trns.png", encodePng(s)});
  return out;
}

// ---- JPEG ----------------------------------------------------------------

struct JpegLayout {
  J_COLOR_SPACE in = JCS_RGB;
  int components = 3;
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: the library's default for `in`
  bool progressive = false;
  bool arithmetic = false;
  bool adobe = true;
  bool fullChroma = false;
  int restartRows = 0;
  int densityUnit = 0;
  int density = 1;
  QByteArray app1;
  int width = 19, height = 13;
};

QByteArray encodeJpeg(const JpegLayout& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* mem = nullptr;
  unsigned long memSize = 0;
  jpeg_mem_dest(&c, &mem, &memSize);
  c.image_width = JDIMENSION(s.width);
  c.image_height = JDIMENSION(s.height);
  c.input_components = s.components;
  c.in_color_space = s.in;
  jpeg_set_defaults(&c);
  if (s.stored != JCS_UNKNOWN) jpeg_set_colorspace(&c, s.stored);
  jpeg_set_quality(&c, 90, TRUE);
  if (s.fullChroma)
    for (int i = 0; i < c.num_components; ++i) c.comp_info[i].h_samp_factor = c.comp_info[i].v_samp_factor = 1;
  if (s.in == JCS_CMYK) c.write_Adobe_marker = s.adobe;
  c.arith_code = s.arithmetic;
  c.restart_in_rows = s.restartRows;
  if (s.progressive) jpeg_simple_progression(&c);
  c.density_unit = UINT8(s.densityUnit);
  c.X_density = c.Y_density = UINT16(s.density);
  jpeg_start_compress(&c, TRUE);
  if (!s.app1.isEmpty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(s.app1.constData()), unsigned(s.app1.size()));
  std::vector<JSAMPLE> row(size_t(s.width * s.components));
  while (c.next_scanline < c.image_height) {
    for (size_t i = 0; i < row.size(); ++i) row[i] = JSAMPLE(pattern(int(i), int(c.next_scanline)));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  QByteArray out(reinterpret_cast<const char*>(mem), qsizetype(memSize));
  free(mem);
  return out;
}

// An Exif block whose first directory gives the resolution.
QByteArray exif(bool littleEndian, uint32_t numerator, uint32_t denominator, uint16_t unit) {
  QByteArray t(littleEndian ? "II" : "MM");
  auto u16 = [&](uint32_t v) {
    if (littleEndian) put16(t, v);
    else t.append(char(v >> 8)), t.append(char(v));
  };
  auto u32 = [&](uint32_t v) {
    if (littleEndian) put32(t, v);
    else u16(v >> 16), u16(v & 0xffff);
  };
  u16(42), u32(8);
  u16(2);
  u16(0x011A), u16(5), u32(1), u32(38);  // XResolution, a RATIONAL at 38
  u16(0x0128), u16(3), u32(1), u16(unit), u16(0);
  u32(0);
  u32(numerator), u32(denominator);
  return QByteArray("Exif\0\0", 6) + t;
}

std::vector<Seed> jpegSeeds() {
  std::vector<Seed> out;
  JpegLayout s;
  out.push_back({"ycc420.jpg", encodeJpeg(s)});
  s.fullChroma = true, s.densityUnit = 1, s.density = 300;
  out.push_back({"ycc444-300dpi.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.stored = JCS_RGB, s.densityUnit = 2, s.density = 118;
  out.push_back({"rgb-dpcm.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.in = JCS_GRAYSCALE, s.components = 1;
  out.push_back({"gray.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.in = JCS_CMYK, s.components = 4;
  out.push_back({"cmyk-adobe.jpg", encodeJpeg(s)});
  s.adobe = false;
  out.push_back({"cmyk-plain.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.in = JCS_CMYK, s.components = 4, s.stored = JCS_YCCK;
  out.push_back({"ycck.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.progressive = true;
  out.push_back({"progressive.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.arithmetic = true;
  out.push_back({"arithmetic.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.restartRows = 1, s.width = 40, s.height = 24;
  out.push_back({"restarts.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  s.app1 = exif(true, 300, 1, 2);
  out.push_back({"exif-le-inch.jpg", encodeJpeg(s)});
  s.app1 = exif(false, 1000, 10, 3);
  out.push_back({"exif-be-cm.jpg", encodeJpeg(s)});
  return out;
}

// ---- GIF -----------------------------------------------------------------

struct GifFrameLayout {
  int left = 0, top = 0, width = 8, height = 6;
  bool interlace = false;
  int transparent = -1;
  int localColours = 0;  // 0: the global map
};

QByteArray encodeGif(int screenW, int screenH, int globalColours, const std::vector<GifFrameLayout>& frames,
                     bool version89 = true, bool comment = false) {
  QByteArray out;
  int error = 0;
  GifFileType* g = EGifOpen(&out,
                            [](GifFileType* gif, const GifByteType* data, int n) {
                              static_cast<QByteArray*>(gif->UserData)->append(reinterpret_cast<const char*>(data), n);
                              return n;
                            },
                            &error);
  auto makeMap = [](int count) -> ColorMapObject* {
    if (count == 0) return nullptr;
    std::vector<GifColorType> c;
    for (uint32_t v : paletteOf(count)) c.push_back({GifByteType(v >> 16), GifByteType(v >> 8), GifByteType(v)});
    return GifMakeMapObject(count, c.data());
  };
  ColorMapObject* global = makeMap(globalColours);
  EGifSetGifVersion(g, version89);
  EGifPutScreenDesc(g, screenW, screenH, 8, 0, global);
  if (comment) EGifPutComment(g, "made for the fuzzer");
  for (const GifFrameLayout& f : frames) {
    if (f.transparent >= 0) {
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    ColorMapObject* local = makeMap(f.localColours);
    EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, local);
    const int colours = std::max(1, f.localColours ? f.localColours : globalColours);
    std::vector<GifPixelType> line(size_t(f.width));
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) line[size_t(x)] = GifPixelType(pattern(x, y) % uint32_t(colours));
      EGifPutLine(g, line.data(), f.width);
    }
    GifFreeMapObject(local);
  }
  EGifCloseFile(g, &error);
  GifFreeMapObject(global);
  return out;
}

std::vector<Seed> gifSeeds() {
  std::vector<Seed> out;
  out.push_back({"global.gif", encodeGif(8, 6, 4, {GifFrameLayout{}})});
  out.push_back({"gif87a.gif", encodeGif(8, 6, 2, {GifFrameLayout{}}, false)});
  GifFrameLayout f;
  f.localColours = 256, f.interlace = true, f.height = 11;
  out.push_back({"local-interlaced.gif", encodeGif(8, 11, 0, {f})});
  f = GifFrameLayout{};
  f.left = 3, f.top = 2, f.transparent = 1;
  out.push_back({"offset-transparent.gif", encodeGif(16, 12, 16, {f}, true, true)});
  f = GifFrameLayout{};
  f.left = 4, f.top = 3;
  out.push_back({"frame-past-screen.gif", encodeGif(8, 6, 4, {f})});
  out.push_back({"zero-screen.gif", encodeGif(0, 0, 4, {f})});
  GifFrameLayout second = f;
  second.localColours = 8;
  out.push_back({"two-frames.gif", encodeGif(12, 9, 4, {GifFrameLayout{}, second})});
  return out;
}

// ---- TIFF ----------------------------------------------------------------

struct MemoryFile {
  QByteArray bytes;
  qint64 pos = 0;
};

struct TiffLayout {
  const char* mode = "w";  // "wb": big-endian, "w8": BigTIFF
  int width = 16, height = 12;
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samples = 3;
  uint16_t bits = 8;
  uint16_t planar = PLANARCONFIG_CONTIG;
  uint16_t extra = 0;  // EXTRASAMPLE_* of a last, alpha sample
  uint16_t predictor = 0;
  uint16_t orientation = 0;
  uint32_t rowsPerStrip = 4;
  bool tiled = false;
  bool jpegRgb = false;  // YCbCr JPEG fed with RGB
  float xResolution = 0;
  uint16_t unit = RESUNIT_INCH;
  int pages = 1;
};

QByteArray encodeTiff(const TiffLayout& s) {
  MemoryFile file;
  TIFF* t = TIFFClientOpen(
      "seed", s.mode, &file,
      [](thandle_t h, void* buf, tmsize_t n) -> tmsize_t {
        auto* f = static_cast<MemoryFile*>(h);
        const qint64 k = std::max<qint64>(0, std::min<qint64>(n, f->bytes.size() - f->pos));
        std::memcpy(buf, f->bytes.constData() + f->pos, size_t(k));
        f->pos += k;
        return k;
      },
      [](thandle_t h, void* buf, tmsize_t n) -> tmsize_t {
        auto* f = static_cast<MemoryFile*>(h);
        if (f->pos + n > f->bytes.size()) f->bytes.resize(f->pos + n, '\0');
        std::memcpy(f->bytes.data() + f->pos, buf, size_t(n));
        f->pos += n;
        return n;
      },
      [](thandle_t h, toff_t offset, int whence) -> toff_t {
        auto* f = static_cast<MemoryFile*>(h);
        const qint64 base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? f->bytes.size() : 0;
        f->pos = base + qint64(offset);
        return toff_t(f->pos);
      },
      [](thandle_t) { return 0; }, [](thandle_t h) { return toff_t(static_cast<MemoryFile*>(h)->bytes.size()); },
      [](thandle_t, void**, toff_t*) { return 0; }, [](thandle_t, void*, toff_t) {});
  for (int page = 0; page < s.pages; ++page) {
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(s.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(s.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, s.bits);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, s.samples);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, s.photometric);
    TIFFSetField(t, TIFFTAG_COMPRESSION, s.compression);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, s.planar);
    if (s.extra) TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &s.extra);
    if (s.predictor) TIFFSetField(t, TIFFTAG_PREDICTOR, s.predictor);
    if (s.orientation) TIFFSetField(t, TIFFTAG_ORIENTATION, s.orientation);
    if (s.photometric == PHOTOMETRIC_SEPARATED) TIFFSetField(t, TIFFTAG_INKSET, INKSET_CMYK);
    if (s.jpegRgb) TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
    if (s.photometric == PHOTOMETRIC_PALETTE) {
      std::vector<uint16_t> r, g, b;
      for (uint32_t c : paletteOf(1 << s.bits)) {
        r.push_back(uint16_t((c >> 16 & 0xff) * 257)), g.push_back(uint16_t((c >> 8 & 0xff) * 257));
        b.push_back(uint16_t((c & 0xff) * 257));
      }
      TIFFSetField(t, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
    }
    if (s.xResolution > 0) {
      TIFFSetField(t, TIFFTAG_XRESOLUTION, s.xResolution);
      TIFFSetField(t, TIFFTAG_YRESOLUTION, s.xResolution);
      TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, s.unit);
    }
    if (s.pages > 1) {
      TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_PAGE);
      TIFFSetField(t, TIFFTAG_PAGENUMBER, uint16_t(page), uint16_t(s.pages));
    }
    const int planes = s.planar == PLANARCONFIG_SEPARATE ? s.samples : 1;
    const int perPixel = s.planar == PLANARCONFIG_SEPARATE ? 1 : s.samples;
    if (s.tiled) {
      TIFFSetField(t, TIFFTAG_TILEWIDTH, 16u);
      TIFFSetField(t, TIFFTAG_TILELENGTH, 16u);
      std::vector<uint8_t> tile(size_t(TIFFTileSize(t)));
      for (int plane = 0; plane < planes; ++plane)
        for (int y = 0; y < s.height; y += 16)
          for (int x = 0; x < s.width; x += 16) {
            for (size_t i = 0; i < tile.size(); ++i) tile[i] = uint8_t(pattern(x + int(i), y + plane));
            TIFFWriteTile(t, tile.data(), uint32_t(x), uint32_t(y), 0, uint16_t(plane));
          }
    } else {
      TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, s.rowsPerStrip);
      std::vector<uint8_t> row(size_t((s.width * perPixel * s.bits + 7) / 8));
      for (int plane = 0; plane < planes; ++plane)
        for (int y = 0; y < s.height; ++y) {
          for (size_t i = 0; i < row.size(); ++i) row[i] = uint8_t(pattern(int(i), y + plane * 7));
          if (s.photometric == PHOTOMETRIC_PALETTE && s.bits == 8)
            for (auto& v : row) v = uint8_t(v % (1 << s.bits));
          TIFFWriteScanline(t, row.data(), uint32_t(y), uint16_t(plane));
        }
    }
    TIFFWriteDirectory(t);
  }
  TIFFClose(t);
  return file.bytes;
}

std::vector<Seed> tiffSeeds() {
  std::vector<std::pair<std::string, TiffLayout>> layouts;
  TiffLayout s;
  layouts.push_back({"rgb8", s});
  s.compression = COMPRESSION_LZW, s.predictor = 2, s.xResolution = 300;
  layouts.push_back({"rgb8-lzw-predictor-300dpi", s});
  s = TiffLayout{};
  s.compression = COMPRESSION_ADOBE_DEFLATE, s.xResolution = 118, s.unit = RESUNIT_CENTIMETER;
  layouts.push_back({"rgb8-deflate-dpcm", s});
  s = TiffLayout{};
  s.compression = COMPRESSION_PACKBITS, s.mode = "wb";
  layouts.push_back({"rgb8-packbits-bigendian", s});
  s = TiffLayout{};
  s.mode = "w8";
  layouts.push_back({"rgb8-bigtiff", s});
  s = TiffLayout{};
  s.compression = COMPRESSION_JPEG, s.rowsPerStrip = 16;
  layouts.push_back({"rgb8-jpeg", s});
  s.photometric = PHOTOMETRIC_YCBCR, s.jpegRgb = true;
  layouts.push_back({"ycbcr-jpeg", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_MINISBLACK, s.samples = 1;
  for (uint16_t bits : {2, 4, 8, 16}) {
    s.bits = bits;
    layouts.push_back({"gray" + std::to_string(bits), s});
  }
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_MINISWHITE, s.samples = 1, s.bits = 1;
  layouts.push_back({"bilevel", s});
  s.compression = COMPRESSION_CCITTFAX3;
  layouts.push_back({"bilevel-g3", s});
  s.compression = COMPRESSION_CCITTFAX4;
  layouts.push_back({"bilevel-g4", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_PALETTE, s.samples = 1;
  for (uint16_t bits : {4, 8}) {
    s.bits = bits;
    layouts.push_back({"palette" + std::to_string(bits), s});
  }
  s = TiffLayout{};
  s.samples = 4, s.extra = EXTRASAMPLE_UNASSALPHA;
  layouts.push_back({"rgba-straight", s});
  s.extra = EXTRASAMPLE_ASSOCALPHA, s.bits = 16;
  layouts.push_back({"rgba16-premultiplied", s});
  s = TiffLayout{};
  s.photometric = PHOTOMETRIC_SEPARATED, s.samples = 4;
  layouts.push_back({"cmyk", s});
  s = TiffLayout{};
  s.tiled = true, s.width = 20, s.height = 18;
  layouts.push_back({"rgb8-tiled", s});
  s = TiffLayout{};
  s.planar = PLANARCONFIG_SEPARATE;
  layouts.push_back({"rgb8-planar", s});
  s = TiffLayout{};
  s.orientation = ORIENTATION_BOTLEFT;
  layouts.push_back({"rgb8-bottom-left", s});
  s = TiffLayout{};
  s.pages = 2;
  layouts.push_back({"two-pages", s});
  for (auto [codec, name] : {std::pair{COMPRESSION_ZSTD, "zstd"}, std::pair{COMPRESSION_LZMA, "lzma"}})
    if (TIFFIsCODECConfigured(uint16_t(codec))) {
      s = TiffLayout{};
      s.compression = uint16_t(codec);
      layouts.push_back({std::string("rgb8-") + name, s});
    }
  std::vector<Seed> out;
  for (const auto& [name, layout] : layouts) out.push_back({name + ".tif", encodeTiff(layout)});
  return out;
}

// ---- Metafiles -------------------------------------------------------------

std::vector<Seed> wmfSeeds() {
  using wmftest::MetafileWriter;
  using wmftest::Params;
  std::vector<Seed> out;
  const QRgb red = qRgb(220, 20, 20), blue = qRgb(20, 20, 220);

  MetafileWriter shapes;
  shapes.objects(3).windowOrg(0, 0).windowExt(64, 48).pen(0, 2, blue).brush(0, red).select(0).select(1);
  shapes.rectangle(2, 2, 30, 20).ellipse(10, 10, 60, 40).polygon({{5, 40}, {30, 45}, {20, 30}});
  shapes.moveTo(0, 0).lineTo(63, 47).saveDc().intersectClip(0, 0, 32, 24).brush(2, blue, 3).select(2);
  shapes.rectangle(0, 0, 64, 48).restoreDc(-1).deleteObject(2).rop2(7).polyFill(2);
  shapes.record(0x061C, {8, 8, 40, 60, 10, 4});              // round rectangle
  shapes.record(0x0817, {24, 0, 0, 40, 40, 60, 10, 4});       // arc
  shapes.record(0x0538, {2, 3, 3, 0, 0, 10, 0, 10, 10, 20, 20, 30, 20, 25, 30});  // two polygons
  out.push_back({"shapes.wmf", shapes.plain()});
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

  auto stretchDib = [](MetafileWriter& w, QRect dest, QRect src, const QByteArray& dib) {
    w.record(0x0F43, Params().d(0x00CC0020).w(0).w(src.height()).w(src.width()).w(src.y()).w(src.x())
                         .w(dest.height()).w(dest.width()).w(dest.y()).w(dest.x()).raw(dib));
  };
  for (const auto& [name, bitmap] : bitmaps()) {
    if (name != "pal1" && name != "pal8" && name != "rgb24" && name != "rle4" && name != "bitfields16-565") continue;
    MetafileWriter w;
    w.windowExt(10, 6);
    stretchDib(w, QRect(0, 0, 10, 6), QRect(0, 0, bitmap.width, std::abs(bitmap.height)), bitmap.dib());
    out.push_back({"stretchdib-" + name + ".wmf", w.placeable(QRect(0, 0, 10, 6), 96)});
  }
  MetafileWriter blt;
  blt.objects(2).windowExt(40, 40).nullPen().brush(0, red).select(0).select(1).rectangle(0, 0, 11, 11);
  blt.record(0x0940, Params().d(0x00CC0020).w(0).w(0).w(0).w(10).w(10).w(20).w(20));
  blt.record(0x0142, Params().w(5).w(0).raw(bitmaps()[0].second.dib()));  // pattern brush from a DIB
  blt.record(0x061D, Params().d(0x00F00021).w(20).w(20).w(0).w(0));      // pattern fill
  out.push_back({"bitblt-pattern.wmf", blt.plain()});
  return out;
}

// ---- Targets -------------------------------------------------------------

std::vector<Seed> bitmapSeeds(bool withFileHeader) {
  std::vector<Seed> out;
  for (const auto& [name, b] : bitmaps()) out.push_back({name + (withFileHeader ? ".bmp" : ".dib"), withFileHeader ? b.file() : b.dib()});
  return out;
}

std::vector<Seed> iconSeeds() {
  std::vector<Seed> out;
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
  Bitmap b32 = b24;
  b32.bits = 32;
  out.push_back({"rgb24.ico", icon({{{16, 16, 24}, b24.dib()}})});
  out.push_back({"rgba32.ico", icon({{{16, 16, 32}, b32.dib()}})});
  PngLayout png;
  png.colourType = PNG_COLOR_TYPE_RGB_ALPHA, png.width = 32, png.height = 32;
  out.push_back({"png.ico", icon({{{32, 32, 32}, encodePng(png)}})});
  Bitmap small = iconImage(Bitmap::paletted(4, 16));
  small.width = 8, small.height = 8;
  out.push_back({"three-images.ico", icon({{{8, 8, 4}, small.dib()}, {{16, 16, 32}, b32.dib()}, {{16, 16, 24}, b24.dib()}})});
  Bitmap noMask = b24;
  noMask.iconMask = false;
  noMask.height = 32;  // an icon's height counts the mask rows, which this one leaves out
  noMask.pixels = bitmapRows(16, 16, 24);
  out.push_back({"no-mask.ico", icon({{{16, 16, 24}, noMask.dib()}})});
  return out;
}

// Larger than the head LoadFile reads first, so the streamed rows come from past it.
std::vector<Seed> largeBitmaps() {
  Bitmap b;
  b.width = 160, b.height = 150;
  Bitmap top = b;
  top.height = -150, top.bits = 32;
  return {{"large-rgb24.bmp", b.file()}, {"large-rgb32-topdown.bmp", top.file()}};
}

}  // namespace

std::vector<Seed> seedsFor(std::string_view target) {
  if (target == "bmp") return bitmapSeeds(true);
  if (target == "dib") return bitmapSeeds(false);
  if (target == "bmp_stream") {
    std::vector<Seed> out = bitmapSeeds(true);
    for (Seed& s : bitmapSeeds(false)) out.push_back(std::move(s));
    return out;
  }
  if (target == "ico") return iconSeeds();
  if (target == "jpeg") return jpegSeeds();
  if (target == "png") return pngSeeds();
  if (target == "gif") return gifSeeds();
  if (target == "tiff") return tiffSeeds();
  if (target == "wmf") return wmfSeeds();
  if (target == "load_file") {
    std::vector<Seed> out = largeBitmaps();
    for (const char* t : {"bmp", "dib", "ico", "jpeg", "png", "gif", "tiff", "wmf"})
      for (Seed& s : seedsFor(t)) out.push_back({std::string(t) + "-" + s.name, std::move(s.bytes)});
    return out;
  }
  return {};
}

}  // namespace fuzz
