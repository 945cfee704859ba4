/*
 * Builds small picture files in memory for the reader tests. Bitmaps and icons are written field
 * by field with the little-endian helpers, while JPEG, TIFF and GIF go through libjpeg, libtiff
 * and giflib. Each builder takes a plain options struct whose defaults give a minimal one-pixel or
 * RGB file, so a test sets only the fields it cares about. Bmp::bytes is reused by iconDib, whose
 * results icoFile wraps in a directory, and writeFile puts any result on disk for readers that
 * take a path.
 */
#pragma once
// Small picture files made in code, with the real encoders where a format has
// one, so that each test shows the bytes it depends on.

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <gif_lib.h>
#include <gtest/gtest.h>
#include <jpeglib.h>
#include <tiffio.h>
#include <vector>

namespace fixtures {

// Low byte first: 0x1234 appends 0x34 then 0x12; put32 writes the low half, then the high half, so
// 0x11223344 gives 44 33 22 11.
inline void put16(QByteArray& b, uint32_t v) {
  b.append(char(v & 0xff));
  b.append(char((v >> 8) & 0xff));
}
inline void put32(QByteArray& b, uint32_t v) {
  put16(b, v & 0xffff);
  put16(b, v >> 16);
}

// Stored pixel rows, each padded to four bytes as bitmaps keep them.
inline QByteArray bmpRows(std::initializer_list<std::vector<uint8_t>> rows) {
  // Padding is judged on the whole output, but each earlier row already ended on a multiple of
  // four, so this pads the current row: a 3-byte row gets one zero, a 4-byte row none.
  QByteArray out;
  for (const auto& r : rows) {
    out.append(reinterpret_cast<const char*>(r.data()), qsizetype(r.size()));
    while (out.size() % 4) out.append('\0');
  }
  return out;
}

// A Windows bitmap written field by field.
struct Bmp {
  bool fileHeader = true;
  uint32_t headerSize = 40;
  // Width and height are cast to unsigned when written, so a negative height keeps its two's
  // complement bits and reads back as top-down.
  int32_t width = 1;
  int32_t height = 1;  // negative: top-down
  uint16_t bits = 24;
  uint32_t compression = 0;
  int32_t pelsPerMeter = 0;
  uint32_t colorsUsed = 0;
  std::vector<uint32_t> palette;  // 0xRRGGBB
  std::vector<uint32_t> masks;    // after a 40-byte header, or inside V4/V5
  QByteArray pixels;

  QByteArray bytes() const {
    QByteArray info;
    put32(info, headerSize);
    // A 12-byte header holds width and height in 16 bits each; larger values keep only their low
    // 16 bits.
    if (headerSize == 12) {
      put16(info, uint32_t(width));
      put16(info, uint32_t(height));
      put16(info, 1);
      put16(info, bits);
    } else {
      put32(info, uint32_t(width));
      put32(info, uint32_t(height));
      put16(info, 1);
      put16(info, bits);
      put32(info, compression);
      // The image size field is always pixels.size(), whatever the compression.
      put32(info, uint32_t(pixels.size()));
      put32(info, uint32_t(pelsPerMeter));
      put32(info, uint32_t(pelsPerMeter));
      put32(info, colorsUsed);
      put32(info, 0);
      // Masks go inside the header only when it is longer than 40 bytes; the header is then
      // zero-filled up to headerSize.
      for (size_t i = 0; headerSize > 40 && i < masks.size(); ++i) put32(info, masks[i]);
      while (uint32_t(info.size()) < headerSize) info.append('\0');
      // With headerSize 16, only size, width, height, planes and bits survive: 4 + 4 + 4 + 2 + 2
      // bytes.
      info.truncate(qsizetype(headerSize));  // an OS/2 header may stop after any field
    }
    // With exactly 40 bytes, the masks follow the header instead, outside its declared size and
    // before the palette.
    if (headerSize == 40)
      for (uint32_t m : masks) put32(info, m);
    // Palette entries are stored blue, green, red, plus a zero byte except after a 12-byte header.
    for (uint32_t c : palette) {
      info.append(char(c & 0xff));
      info.append(char((c >> 8) & 0xff));
      info.append(char((c >> 16) & 0xff));
      if (headerSize != 12) info.append('\0');
    }
    QByteArray out;
    // Example: a 40-byte header, no palette and one 24-bit pixel padded to 4 bytes give a total
    // size of 58 and a pixel offset of 54.
    if (fileHeader) {
      out.append("BM");
      put32(out, uint32_t(14 + info.size() + pixels.size()));
      put32(out, 0);
      put32(out, uint32_t(14 + info.size()));
    }
    return out + info + pixels;
  }
};

struct JpegOptions {
  J_COLOR_SPACE space = JCS_RGB;
  int components = 3;
  bool progressive = false;
  int densityUnit = 0;  // JFIF units: 0 none, 1 dpi, 2 dots per cm
  int density = 1;
  bool adobeMarker = true;  // only meaningful for CMYK
  QByteArray app1;          // raw APP1 payload, e.g. an Exif block
  int quality = 95;
};

// Encodes with libjpeg; `pixel` fills one pixel's components.
inline QByteArray encodeJpeg(int w, int h, const JpegOptions& o, const std::function<void(int, int, uint8_t*)>& pixel) {
  // Errors go through libjpeg's standard handler, which ends the program rather than returning
  // here.
  jpeg_compress_struct c;
  jpeg_error_mgr err;
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&c, &out, &outSize);
  c.image_width = JDIMENSION(w);
  c.image_height = JDIMENSION(h);
  c.input_components = o.components;
  c.in_color_space = o.space;
  // jpeg_set_defaults reads in_color_space, so it must come after the fields above; quality, the
  // Adobe marker, progression and density are set after it so the defaults don't overwrite them.
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, o.quality, TRUE);
  if (o.space == JCS_CMYK) c.write_Adobe_marker = o.adobeMarker;
  if (o.progressive) jpeg_simple_progression(&c);
  c.density_unit = UINT8(o.densityUnit);
  c.X_density = UINT16(o.density);
  c.Y_density = UINT16(o.density);
  jpeg_start_compress(&c, TRUE);
  // A marker can only be written after jpeg_start_compress has put out the header markers and
  // before the first scanline.
  if (!o.app1.isEmpty())
    jpeg_write_marker(&c, JPEG_APP0 + 1, reinterpret_cast<const JOCTET*>(o.app1.constData()), unsigned(o.app1.size()));
  // One row buffer of w * components bytes is reused; `pixel` gets the column and the current
  // scanline and fills that pixel's components.
  std::vector<uint8_t> row(size_t(w * o.components));
  while (c.next_scanline < c.image_height) {
    for (int x = 0; x < w; ++x) pixel(x, int(c.next_scanline), &row[size_t(x * o.components)]);
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The buffer jpeg_mem_dest allocated is copied into the result, then released with free.
  QByteArray bytes(reinterpret_cast<const char*>(out), qsizetype(outSize));
  free(out);
  return bytes;
}

struct TiffOptions {
  uint16_t compression = COMPRESSION_NONE;
  uint16_t photometric = PHOTOMETRIC_RGB;
  uint16_t samples = 3;
  uint16_t bitsPerSample = 8;
  bool unassociatedAlpha = false;
  bool associatedAlpha = false;
  float xResolution = 0;  // 0: none written
  uint16_t unit = RESUNIT_INCH;
  uint32_t rowsPerStrip = 2;
};

// Encodes with libtiff through a temporary file; `pixels` are packed rows.
inline QByteArray encodeTiff(int w, int h, const TiffOptions& o, const std::vector<uint8_t>& pixels) {
  // libtiff writes to a path, so the file lives in a temporary directory that is removed when the
  // function returns, after its bytes are read back.
  QTemporaryDir dir;
  const QByteArray path = QFile::encodeName(dir.filePath(QStringLiteral("t.tif")));
  TIFF* t = TIFFOpen(path.constData(), "w");
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, o.bitsPerSample);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, o.samples);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, o.photometric);
  TIFFSetField(t, TIFFTAG_COMPRESSION, o.compression);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, o.rowsPerStrip);
  // If both flags are set, associated alpha wins. `samples` must already count the alpha sample;
  // this only says what that extra sample means.
  if (o.unassociatedAlpha || o.associatedAlpha) {
    uint16_t extra = o.associatedAlpha ? EXTRASAMPLE_ASSOCALPHA : EXTRASAMPLE_UNASSALPHA;
    TIFFSetField(t, TIFFTAG_EXTRASAMPLES, 1, &extra);
  }
  // The one resolution is used for both axes, in `unit`.
  if (o.xResolution > 0) {
    TIFFSetField(t, TIFFTAG_XRESOLUTION, o.xResolution);
    TIFFSetField(t, TIFFTAG_YRESOLUTION, o.xResolution);
    TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, o.unit);
  }
  // For example, w = 3 with three 8-bit samples gives 9 bytes a row; `pixels` must hold h such
  // rows.
  const size_t rowBytes = size_t(w) * o.samples * o.bitsPerSample / 8;
  for (int y = 0; y < h; ++y)
    TIFFWriteScanline(t, const_cast<uint8_t*>(pixels.data() + size_t(y) * rowBytes), uint32_t(y), 0);
  TIFFClose(t);
  QFile f(QString::fromLocal8Bit(path));
  f.open(QIODevice::ReadOnly);
  return f.readAll();
}

struct GifFrame {
  int left = 0, top = 0, width = 1, height = 1;
  bool interlace = false;
  // -1 writes no graphics control block; 0 or more names the palette index that is transparent.
  int transparent = -1;
  std::vector<uint32_t> colours;  // local colour map, 0xRRGGBB; empty: use the global one
  std::vector<uint8_t> indices;   // rows top to bottom
};

// Encodes with giflib into memory.
inline QByteArray encodeGif(int screenW, int screenH, const std::vector<uint32_t>& globalColours,
                            const std::vector<GifFrame>& frames) {
  QByteArray out;
  // Appends to the QByteArray given as user data to EGifOpen and reports all n bytes as written.
  auto writer = [](GifFileType* g, const GifByteType* data, int n) {
    static_cast<QByteArray*>(g->UserData)->append(reinterpret_cast<const char*>(data), n);
    return n;
  };
  int error = 0;
  GifFileType* g = EGifOpen(&out, writer, &error);
  auto makeMap = [](const std::vector<uint32_t>& colours) -> ColorMapObject* {
    // An empty list gives no map object, so the descriptor carries no map.
    if (colours.empty()) return nullptr;
    std::vector<GifColorType> c;
    for (uint32_t v : colours) c.push_back({GifByteType(v >> 16), GifByteType(v >> 8), GifByteType(v)});
    return GifMakeMapObject(int(c.size()), c.data());
  };
  ColorMapObject* global = makeMap(globalColours);
  // Selects GIF89, which the graphics control extension needs.
  EGifSetGifVersion(g, true);
  EGifPutScreenDesc(g, screenW, screenH, 8, 0, global);
  for (const GifFrame& f : frames) {
    if (f.transparent >= 0) {
      GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, f.transparent};
      GifByteType ext[4];
      EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(g, GRAPHICS_EXT_FUNC_CODE, 4, ext);
    }
    ColorMapObject* local = makeMap(f.colours);
    EGifPutImageDesc(g, f.left, f.top, f.width, f.height, f.interlace, local);
    // giflib takes rows in the order they are stored, interlaced or not.
    std::vector<int> order;
    if (f.interlace) {
      // Four passes take every eighth row from 0, every eighth from 4, every fourth from 2, then
      // every second from 1; a height of 5 gives the order 0, 4, 2, 1, 3.
      const int start[] = {0, 4, 2, 1}, step[] = {8, 8, 4, 2};
      for (int p = 0; p < 4; ++p)
        for (int y = start[p]; y < f.height; y += step[p]) order.push_back(y);
    } else {
      for (int y = 0; y < f.height; ++y) order.push_back(y);
    }
    for (int y : order)
      EGifPutLine(g, const_cast<GifPixelType*>(f.indices.data() + size_t(y) * size_t(f.width)), f.width);
    GifFreeMapObject(local);
  }
  EGifCloseFile(g, &error);
  GifFreeMapObject(global);
  return out;
}

// An icon image: DIB header with doubled height, colour rows, then mask rows.
inline QByteArray iconDib(int w, int h, uint16_t bits, const std::vector<uint32_t>& palette, const QByteArray& colourRows,
                   const QByteArray& maskRows) {
  Bmp b;
  // The height is doubled because an icon's DIB counts the colour rows and the mask rows together,
  // and there is no file header.
  b.fileHeader = false, b.width = w, b.height = 2 * h, b.bits = bits, b.palette = palette;
  // colorsUsed is set only for a short palette: 2 entries at 4 bits gives 2, while 16 entries
  // leave it 0.
  if (bits <= 8 && palette.size() < (size_t(1) << bits)) b.colorsUsed = uint32_t(palette.size());
  b.pixels = colourRows + maskRows;
  return b.bytes();
}

// type 1: icon, 2: cursor.
inline QByteArray icoFile(const std::vector<QByteArray>& images, uint16_t type = 1) {
  QByteArray out;
  // Reserved word, type, then the image count; each directory entry is 16 bytes, so two images of
  // 100 and 200 bytes start at offsets 38 and 138.
  put16(out, 0), put16(out, type), put16(out, uint32_t(images.size()));
  uint32_t offset = 6 + 16 * uint32_t(images.size());
  for (const QByteArray& img : images) {
    // Directory sizes and depths left at zero, as some writers do.
    put32(out, 0), put16(out, 1), put16(out, 0), put32(out, uint32_t(img.size())), put32(out, offset);
    offset += uint32_t(img.size());
  }
  for (const QByteArray& img : images) out += img;
  return out;
}

// The path is returned even if opening fails, which is only recorded as a test failure; `dir` must
// outlive any use of the path.
inline QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& bytes) {
  const QString path = dir.filePath(name);
  QFile f(path);
  EXPECT_TRUE(f.open(QIODevice::WriteOnly));
  f.write(bytes);
  return path;
}

}  // namespace fixtures
