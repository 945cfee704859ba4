// Seeds of the PNG, JPEG and GIF targets, made with the formats' own encoders.

#include "SeedParts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <gif_lib.h>
#include <jpeglib.h>
#include <string>

namespace fuzz::seeds {

namespace {

// ---- JPEG ----------------------------------------------------------------

struct JpegLayout {
  J_COLOR_SPACE in = JCS_RGB;
  int components = 3;
  J_COLOR_SPACE stored = JCS_UNKNOWN;  // JCS_UNKNOWN: the library's default for `in`
  bool progressive = false;
  bool arithmetic = false;
  // Only applied when `in` is JCS_CMYK; for other inputs the choice jpeg_set_defaults makes
  // stands.
  bool adobe = true;
  // Sets every component's sampling factors to 1, so no chroma is subsampled (4:4:4 rather than
  // the default 4:2:0).
  bool fullChroma = false;
  // MCU rows between restart markers; 0 writes none.
  int restartRows = 0;
  // JFIF density unit: 0 gives only an aspect ratio, 1 dots per inch, 2 dots per centimetre.
  int densityUnit = 0;
  int density = 1;
  QByteArray app1;
  int width = 19, height = 13;
};

// Compresses the pattern into an in-memory JPEG. The order of calls matters: size, components and
// colour space must be set before jpeg_set_defaults, which derives its defaults from them;
// jpeg_set_colorspace rebuilds the component table, so sampling factors and the progression script
// come after it; markers can only be written between jpeg_start_compress and the first scanline.
QByteArray encodeJpeg(const JpegLayout& s) {
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  // With the standard error manager a libjpeg error ends the process rather than returning here.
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
    // The sample's index within the row serves as x, so the channels of one pixel differ as well
    // as neighbouring pixels.
    for (size_t i = 0; i < row.size(); ++i) row[i] = JSAMPLE(pattern(int(i), int(c.next_scanline)));
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // Copies out the buffer jpeg_mem_dest allocated, which the caller must free.
  QByteArray out(reinterpret_cast<const char*>(mem), qsizetype(memSize));
  free(mem);
  return out;
}

// Exif's TIFF structure, in either byte order.
class ExifBytes {
 public:
  // The byte-order mark "II" or "MM" opens the TIFF structure and every later value follows it;
  // for "MM" u16 sends the high byte first and u32 the high half first.
  explicit ExifBytes(bool littleEndian) : little_(littleEndian), t_(littleEndian ? "II" : "MM") {}
  void u16(uint32_t v) {
    if (little_) put16(t_, v);
    else t_.append(char(v >> 8)), t_.append(char(v));
  }
  void u32(uint32_t v) {
    if (little_) put32(t_, v);
    else u16(v >> 16), u16(v & 0xffff);
  }
  // The APP1 identifier goes in front, so the result can be written directly as a JPEG APP1
  // marker.
  QByteArray block() const { return QByteArray("Exif\0\0", 6) + t_; }

 private:
  bool little_;
  QByteArray t_;
};

// An Exif block whose first directory gives the resolution.
QByteArray exif(bool littleEndian, uint32_t numerator, uint32_t denominator, uint16_t unit) {
  // Offsets count from the byte-order mark: the 8-byte header, the directory's count (2), two
  // 12-byte entries (24) and the next-directory link (4) end at 38, where the rational follows;
  // (300, 1, 2) means 300 per inch, (1000, 10, 3) 100 per centimetre.
  ExifBytes e(littleEndian);
  // The TIFF magic 42, then the first directory's offset, right after this 8-byte header.
  e.u16(42), e.u32(8);
  e.u16(2);
  e.u16(0x011A), e.u16(5), e.u32(1), e.u32(38);  // XResolution, a RATIONAL at 38
  // ResolutionUnit, a SHORT left-justified in its four-byte value field; 2 means inches, 3
  // centimetres.
  e.u16(0x0128), e.u16(3), e.u32(1), e.u16(unit), e.u16(0);
  e.u32(0);
  e.u32(numerator), e.u32(denominator);
  return e.block();
}

// An Exif block whose first directory gives only the orientation, as a
// SHORT or as another integer type of four bytes or fewer.
QByteArray exifOrientation(bool littleEndian, uint16_t orientation, uint16_t type = 3) {
  ExifBytes e(littleEndian);
  e.u16(42), e.u32(8);
  e.u16(1);
  e.u16(0x0112), e.u16(type), e.u32(1);
  // A value field holds four bytes with a small value left-justified. LONG (4) and SLONG (9) fill
  // it; the one-byte types BYTE, SBYTE and UNDEFINED (1, 6, 7) need the orientation in the first
  // byte, which big-endian u16 only writes there once shifted up: 5 as 0x0500 gives bytes 05 00.
  // SHORT and SSHORT take two bytes plus padding.
  if (type == 4 || type == 9) e.u32(orientation);
  else if (type == 1 || type == 6 || type == 7) e.u16(littleEndian ? orientation : uint16_t(orientation << 8)), e.u16(0);
  else e.u16(orientation), e.u16(0);
  e.u32(0);
  return e.block();
}

// ---- GIF -----------------------------------------------------------------

// A GIF written byte by byte, for what giflib will not write: no colour table
// at all (tableBits 0), indices past a short table, or codes that start wider
// than 9 bits (a minimum code size above 8). The LZW data is literal codes
// only (clear, the indices, end), each as wide as the reader's table has
// grown by then.
QByteArray gifByHand(int w, int h, int tableBits, int minCodeSize = 8) {
  QByteArray out("GIF89a");
  put16(out, uint32_t(w)), put16(out, uint32_t(h));
  // Packed screen field: bit 7 flags a global table of 2^(low three bits + 1) entries; tableBits 2
  // gives 0x81 and four entries, 0 gives no table and no palette bytes.
  out.append(char(tableBits ? 0x80 | (tableBits - 1) : 0));
  out.append(2, '\0');  // background 0, no aspect
  for (uint32_t c : paletteOf(tableBits ? 1 << tableBits : 0))
    out.append(char(c >> 16)), out.append(char(c >> 8)), out.append(char(c));
  out.append(',');
  put16(out, 0), put16(out, 0), put16(out, uint32_t(w)), put16(out, uint32_t(h));
  out.append('\0');  // no local table, not interlaced
  out.append(char(minCodeSize));
  // The clear code is 2^minCodeSize, end is clear + 1, and the reader's first free entry is clear
  // + 2.
  const uint16_t clear = uint16_t(1 << minCodeSize);
  std::vector<uint16_t> codes{clear};
  // Indices are the pattern's low byte, so they reach past any table shorter than 256 entries.
  for (int i = 0; i < w * h; ++i) codes.push_back(uint16_t(pattern(i % w, i / w) & 0xff));
  codes.push_back(uint16_t(clear + 1));
  QByteArray data;
  // Codes are packed least significant bit first: each goes above the bits still held and whole
  // bytes are taken off the bottom.
  uint32_t bits = 0, held = 0;
  int width = minCodeSize + 1, entries = clear + 2;
  for (size_t i = 0; i < codes.size(); ++i) {
    bits |= uint32_t(codes[i]) << held;
    for (held += uint32_t(width); held >= 8; held -= 8, bits >>= 8) data.append(char(bits & 0xff));
    // Each literal after the first adds an entry to the reader's table.
    if (i >= 2 && entries < 4096 && ++entries == 1 << width && width < 12) ++width;
  }
  // Flushes a last partial byte.
  if (held) data.append(char(bits & 0xff));
  // The data goes out in sub-blocks of at most 255 bytes, each after its length byte; a
  // zero-length block ends the image and ';' the file.
  for (qsizetype i = 0; i < data.size(); i += 255) {
    const QByteArray block = data.mid(i, 255);
    out.append(char(block.size()));
    out += block;
  }
  out.append('\0');
  out.append(';');
  return out;
}

struct GifFrameLayout {
  int left = 0, top = 0, width = 8, height = 6;
  bool interlace = false;
  int transparent = -1;
  int localColours = 0;  // 0: the global map
};

// Writes the frames through giflib into `out`, whose address is the user data the write callback
// appends to.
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
  // No map for a count of 0, so a frame with localColours 0 falls back to the global map, and a
  // globalColours of 0 leaves the screen without one.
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
      // A graphics control extension naming the transparent index, written before the image it
      // applies to.
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    ColorMapObject* local = makeMap(f.localColours);
    EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, local);
    // Pixels are reduced modulo the colours of the map in use; the floor of 1 keeps the modulo
    // defined when neither map exists.
    const int colours = std::max(1, f.localColours ? f.localColours : globalColours);
    std::vector<GifPixelType> line(size_t(f.width));
    for (int y = 0; y < f.height; ++y) {
      for (int x = 0; x < f.width; ++x) line[size_t(x)] = GifPixelType(pattern(x, y) % uint32_t(colours));
      EGifPutLine(g, line.data(), f.width);
    }
    GifFreeMapObject(local);
  }
  // Writes the trailer and frees g.
  EGifCloseFile(g, &error);
  GifFreeMapObject(global);
  return out;
}


}  // namespace

QByteArray encodePng(const PngLayout& s) {
  png_structp p = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(p);
  QByteArray out;
  // libpng writes through the callback into `out`; the flush callback has nothing to flush.
  png_set_write_fn(
      p, &out,
      [](png_structp png, png_bytep data, png_size_t n) {
        static_cast<QByteArray*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), qsizetype(n));
      },
      [](png_structp) {});
  png_set_IHDR(p, info, png_uint_32(s.width), png_uint_32(s.height), s.depth, s.colourType,
               s.interlace ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // 2^depth palette and alpha entries, capped at 256 for 16-bit depths.
  const int entries = 1 << std::min(s.depth, 8);
  std::vector<png_color> palette;
  for (uint32_t c : paletteOf(entries)) palette.push_back({png_byte(c >> 16), png_byte(c >> 8), png_byte(c)});
  if (s.colourType == PNG_COLOR_TYPE_PALETTE) png_set_PLTE(p, info, palette.data(), entries);
  std::vector<png_byte> alphas(static_cast<size_t>(entries));
  // An alpha ramp over the entries: with 16 entries i * 255 / 15 gives 0, 17, …, 255.
  for (int i = 0; i < entries; ++i) alphas[size_t(i)] = png_byte(i * 255 / std::max(1, entries - 1));
  png_color_16 key{};
  key.gray = 1, key.red = 1, key.green = 2, key.blue = 3;
  // A palette gets one alpha per entry; grey and RGB get a count of 0 and the single key colour
  // (grey 1, or RGB 1, 2, 3) marks transparency.
  if (s.transparency) png_set_tRNS(p, info, alphas.data(), s.colourType == PNG_COLOR_TYPE_PALETTE ? entries : 0, &key);
  // 11811 pixels per metre is 300 per inch (11811 × 0.0254 ≈ 300).
  if (s.phys) png_set_pHYs(p, info, 11811, 11811, PNG_RESOLUTION_METER);
  png_write_info(p, info);
  // Row size follows from the header just written; sub-byte depths pack several pixels per byte.
  const size_t rowBytes = png_get_rowbytes(p, info);
  std::vector<png_byte> pixels(rowBytes * size_t(s.height));
  // Every byte, packed pixels and 16-bit halves alike, comes from the pattern over byte position
  // and row.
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
  // Each colour type with every bit depth PNG allows it, named by the numeric colour type and
  // depth.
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
  // Then interlacing, pHYs and tRNS, each on a layout of its own.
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
  // The same CMYK layout without the Adobe marker.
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
  // Big-endian Exif with 1000 / 10 = 100 pixels per centimetre.
  s.app1 = exif(false, 1000, 10, 3);
  out.push_back({"exif-be-cm.jpg", encodeJpeg(s)});
  s.app1 = exifOrientation(true, 6);
  out.push_back({"exif-orientation6-le.jpg", encodeJpeg(s)});
  s.app1 = exifOrientation(false, 5);
  s.in = JCS_CMYK, s.components = 4;
  out.push_back({"exif-orientation5-be-cmyk.jpg", encodeJpeg(s)});
  s = JpegLayout{};
  // Type 8 is SSHORT and 9 SLONG, both handled by exifOrientation's cases.
  s.app1 = exifOrientation(false, 8, 8);
  out.push_back({"exif-orientation8-sshort.jpg", encodeJpeg(s)});
  s.app1 = exifOrientation(true, 3, 9);
  out.push_back({"exif-orientation3-slong.jpg", encodeJpeg(s)});

  // What real files carry: stray bytes between markers, an end cut short.
  s = JpegLayout{};
  const QByteArray clean = encodeJpeg(s);
  // Five zero bytes go before the first SOF0 marker, and three stray bytes (two of them 0xFF fill)
  // before the first SOS.
  const qsizetype sof = clean.indexOf("\xff\xc0"), sos = clean.indexOf("\xff\xda");
  out.push_back({"stray-bytes.jpg", clean.left(sof) + QByteArray(5, '\0') + clean.mid(sof, sos - sof) +
                                        QByteArray("\x12\xff\xff", 3) + clean.mid(sos)});
  // Keeps half of the scan data after SOS, so the end marker is gone.
  out.push_back({"cut-short.jpg", clean.left(sos + (clean.size() - sos) / 2)});
  s.progressive = true;
  const QByteArray progressive = encodeJpeg(s);
  // Two thirds of a progressive file, so the later scans are missing.
  out.push_back({"progressive-cut-short.jpg", progressive.left(progressive.size() * 2 / 3)});
  return out;
}

QByteArray oldStyleJpegTiff(uint32_t interchangeAt) {
  JpegLayout s;
  s.in = JCS_GRAYSCALE, s.components = 1;
  const QByteArray jpeg = encodeJpeg(s);
  QByteArray out("II*\0", 4);
  put32(out, 8);
  // The strip follows the 11-entry directory at offset 8: 8 + 2 + 132 + 4 = 146.
  const uint32_t entries = 11, data = 8 + 2 + 12 * entries + 4;
  put16(out, entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t value) {
    put16(out, tag), put16(out, type), put32(out, 1);
    // A SHORT value is left-justified in its four-byte field.
    if (type == 3) put16(out, value), put16(out, 0);
    else put32(out, value);
  };
  // Width, height, 8 bits, compression 6 (old-style JPEG), photometric 1 (black is zero), then one
  // strip of all rows at the stream; 513 and 514 give the interchange offset and the length left
  // from it, so interchangeAt 0 gives 146 and the whole stream's size.
  entry(256, 3, uint32_t(s.width)), entry(257, 3, uint32_t(s.height)), entry(258, 3, 8), entry(259, 3, 6);
  entry(262, 3, 1), entry(273, 4, data), entry(277, 3, 1), entry(278, 3, uint32_t(s.height));
  entry(279, 4, uint32_t(jpeg.size())), entry(513, 4, data + interchangeAt);
  entry(514, 4, uint32_t(jpeg.size()) - interchangeAt);
  // No further directory; the JPEG stream is appended at offset 146.
  put32(out, 0);
  return out + jpeg;
}

std::vector<Seed> gifSeeds() {
  std::vector<Seed> out;
  out.push_back({"global.gif", encodeGif(8, 6, 4, {GifFrameLayout{}})});
  out.push_back({"gif87a.gif", encodeGif(8, 6, 2, {GifFrameLayout{}}, false)});
  GifFrameLayout f;
  f.localColours = 256, f.interlace = true, f.height = 11;
  // No global map, so only the frame's local 256-entry map colours it.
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
  // The second frame keeps the (4, 3) offset and ends exactly at the 12×9 screen's corner (4 + 8,
  // 3 + 6).
  out.push_back({"two-frames.gif", encodeGif(12, 9, 4, {GifFrameLayout{}, second})});
  out.push_back({"no-colour-table.gif", gifByHand(6, 5, 0)});
  out.push_back({"index-past-table.gif", gifByHand(6, 5, 2)});
  // Minimum code sizes 9 and 11 start codes 10 and 12 bits wide; 24×24 gives enough codes for the
  // 9 case to grow to 11 bits.
  for (int codeSize : {9, 11}) out.push_back({"wide-codes-" + std::to_string(codeSize) + ".gif", gifByHand(24, 24, 8, codeSize)});
  return out;
}


}  // namespace fuzz::seeds
