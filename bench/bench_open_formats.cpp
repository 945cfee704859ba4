// Opening the other formats the program reads, each against the library's own
// decode of the same file, measured in the same run with the two alternated:
//
//   open-png   the photo as our PNG writer saves it; libpng reading its rows
//              (RGB, as stored) into a buffer it already has
//   open-tiff  the photo as our TIFF writer saves it (8-bit RGB, deflate);
//              libtiff decoding every strip into a buffer it already has
//   open-gif   the photo as our GIF writer saves it; giflib decoding the rows
//              and expanding each through the palette into 32-bit pixels
//   open-bmp   the photo as a 24-bit bitmap; a plain read of the file's rows
//              and their expansion to 32-bit pixels, into buffers it has
//   open-tiff-fax  an A4 page at 300 dpi, 1 bit, CCITT group 4 as faxes and
//              scanners store it; libtiff decoding it into its packed bits
//
// Ours is CodecImage::LoadFile + Picture(): reading the file, decoding and the
// picture ready to show (32-bit pixels). Each figure is the best of a few runs;
// the processor times beside them are printed for reading on a busy machine.

#include "codec/CodecImage.h"
#include "codec/RowSource.h"
#include "codec/writers/ImageWriter.h"
#include "common/Photo.h"
#include "common/Timing.h"

#include <QFile>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/resource.h>
#include <gif_lib.h>
#include <png.h>
#include <tiffio.h>
#include <unistd.h>

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 7;

QByteArray readAll(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Our side: LoadFile + Picture(); false when the picture is not the expected size.
bool openOurs(const QString& path, int w, int h) {
  codec::CodecImage img;
  img.LoadFile(path);
  const QImage picture = img.Picture();
  return picture.width() == w && picture.height() == h;
}

// ---- libpng, rows as stored ----

struct MemoryReader {
  const uchar* data;
  size_t size, pos;
};

void pngRead(png_structp png, png_bytep out, size_t n) {
  auto* in = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (n > in->size - in->pos) png_error(png, "truncated");
  std::memcpy(out, in->data + in->pos, n);
  in->pos += n;
}

bool decodePng(const QByteArray& file, std::vector<uchar>& buffer) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryReader in{reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), 0};
  bool ok = false;
  if (!setjmp(png_jmpbuf(png))) {
    png_set_read_fn(png, &in, pngRead);
    png_read_info(png, info);
    const png_uint_32 h = png_get_image_height(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    if (buffer.size() >= rowBytes * h) {
      for (png_uint_32 y = 0; y < h; ++y) png_read_row(png, buffer.data() + rowBytes * y, nullptr);
      png_read_end(png, nullptr);
      ok = true;
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  return ok;
}

// ---- libtiff, strips as stored ----

tmsize_t tiffRead(thandle_t h, void* buf, tmsize_t n) {
  auto* in = static_cast<MemoryReader*>(h);
  const size_t k = std::min(size_t(n), in->size - std::min(in->pos, in->size));
  std::memcpy(buf, in->data + in->pos, k);
  in->pos += k;
  return tmsize_t(k);
}
tmsize_t tiffWrite(thandle_t, void*, tmsize_t) { return -1; }
toff_t tiffSeek(thandle_t h, toff_t off, int whence) {
  auto* in = static_cast<MemoryReader*>(h);
  in->pos = size_t(whence == SEEK_SET ? off : whence == SEEK_CUR ? in->pos + off : in->size + off);
  return in->pos;
}
int tiffClose(thandle_t) { return 0; }
toff_t tiffSize(thandle_t h) { return static_cast<MemoryReader*>(h)->size; }
int tiffMap(thandle_t h, void** base, toff_t* size) {
  auto* in = static_cast<MemoryReader*>(h);
  *base = const_cast<uchar*>(in->data);
  *size = in->size;
  return 1;
}
void tiffUnmap(thandle_t, void*, toff_t) {}

bool decodeTiff(const QByteArray& file, std::vector<uchar>& buffer) {
  MemoryReader in{reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), 0};
  TIFF* tif = TIFFClientOpen("bench", "rm", &in, tiffRead, tiffWrite, tiffSeek, tiffClose, tiffSize, tiffMap, tiffUnmap);
  if (!tif) return false;
  bool ok = true;
  size_t at = 0;
  const tmsize_t stripSize = TIFFStripSize(tif);
  for (uint32_t s = 0; ok && s < TIFFNumberOfStrips(tif); ++s) {
    if (at + size_t(stripSize) > buffer.size()) {
      ok = false;
      break;
    }
    const tmsize_t n = TIFFReadEncodedStrip(tif, s, buffer.data() + at, stripSize);
    ok = n > 0;
    at += size_t(n);
  }
  TIFFClose(tif);
  return ok;
}

// ---- giflib, rows expanded through the palette ----

int gifRead(GifFileType* gif, GifByteType* out, int n) {
  auto* in = static_cast<MemoryReader*>(gif->UserData);
  const size_t k = std::min(size_t(n), in->size - in->pos);
  std::memcpy(out, in->data + in->pos, k);
  in->pos += k;
  return int(k);
}

bool decodeGif(const QByteArray& file, std::vector<uchar>& buffer) {
  MemoryReader in{reinterpret_cast<const uchar*>(file.constData()), size_t(file.size()), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, gifRead, &error);
  if (!gif) return false;
  bool ok = false;
  GifRecordType record;
  while (DGifGetRecordType(gif, &record) == GIF_OK && record != TERMINATE_RECORD_TYPE) {
    if (record == EXTENSION_RECORD_TYPE) {
      int code;
      GifByteType* block;
      if (DGifGetExtension(gif, &code, &block) != GIF_OK) break;
      while (block && DGifGetExtensionNext(gif, &block) == GIF_OK) {
      }
      continue;
    }
    if (record != IMAGE_DESC_RECORD_TYPE || DGifGetImageDesc(gif) != GIF_OK) break;
    const ColorMapObject* map = gif->Image.ColorMap ? gif->Image.ColorMap : gif->SColorMap;
    const int w = gif->Image.Width, h = gif->Image.Height;
    if (!map || size_t(w) * size_t(h) * 4 > buffer.size()) break;
    uint32_t colours[256] = {};
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
      colours[i] = 0xff000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
                   map->Colors[i].Blue;
    std::vector<GifPixelType> line(static_cast<size_t>(w));
    ok = true;
    for (int y = 0; ok && y < h; ++y) {
      ok = DGifGetLine(gif, line.data(), w) == GIF_OK;
      auto* out = reinterpret_cast<uint32_t*>(buffer.data()) + size_t(y) * size_t(w);
      for (int x = 0; x < w; ++x) out[x] = colours[line[size_t(x)]];
    }
    break;
  }
  DGifCloseFile(gif, &error);
  return ok;
}

// ---- bitmap: the rows read and widened ----

bool readBmp(const QString& path, int w, int h, std::vector<uchar>& file, std::vector<uchar>& pixels) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY);
  if (fd < 0) return false;
  uchar header[54];
  bool ok = ::pread(fd, header, sizeof header, 0) == ssize_t(sizeof header);
  const uint32_t offset = uint32_t(header[10]) | uint32_t(header[11]) << 8 | uint32_t(header[12]) << 16 |
                          uint32_t(header[13]) << 24;
  const size_t stride = (size_t(w) * 3 + 3) & ~size_t(3);
  ok = ok && file.size() >= stride * size_t(h) && ::pread(fd, file.data(), stride * size_t(h), offset) == ssize_t(stride * size_t(h));
  ::close(fd);
  if (!ok) return false;
  for (int y = 0; y < h; ++y) {
    const uchar* src = file.data() + stride * size_t(h - 1 - y);
    auto* out = reinterpret_cast<uint32_t*>(pixels.data()) + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) out[x] = 0xff000000u | uint32_t(src[3 * x + 2]) << 16 | uint32_t(src[3 * x + 1]) << 8 | src[3 * x];
  }
  return true;
}

// ---- the fax page ----

// A page of text as a scanner sees it: one-inch margins, lines of words made
// of glyph-like strokes, a ruled table and a signature scrawl. Bit set = black.
std::vector<uchar> makeFaxPage(int w, int h) {
  const size_t stride = size_t(w + 7) / 8;
  std::vector<uchar> bits(stride * size_t(h), 0);
  auto set = [&](int x, int y) {
    if (x >= 0 && x < w && y >= 0 && y < h) bits[size_t(y) * stride + size_t(x / 8)] |= uchar(0x80 >> (x % 8));
  };
  auto box = [&](int x0, int y0, int x1, int y1) {
    for (int y = y0; y < y1; ++y)
      for (int x = x0; x < x1; ++x) set(x, y);
  };
  uint32_t seed = 777;
  auto rnd = [&](int n) {
    seed = seed * 1664525u + 1013904223u;
    return int((seed >> 8) % uint32_t(n));
  };
  const int margin = 300, pitch = 50, xHeight = 22, stroke = 3;
  for (int line = 0, y = margin; y + pitch < h - margin; ++line, y += pitch) {
    if (line % 17 == 16) {  // a table row rule
      box(margin, y + 20, w - margin, y + 20 + stroke);
      continue;
    }
    int x = margin + (line % 9 == 0 ? 100 : 0);
    const int lineEnd = w - margin - rnd(line % 9 == 8 ? 1200 : 60);
    while (x < lineEnd) {
      const int letters = 2 + rnd(8);
      for (int i = 0; i < letters && x < lineEnd; ++i) {
        const int gw = 14 + rnd(10), base = y + 30, top = base - xHeight - (rnd(3) == 0 ? 12 : 0);
        box(x, top, x + stroke, base);                               // stem
        if (rnd(2)) box(x + gw - stroke, base - xHeight, x + gw, base);  // second stem
        if (rnd(2)) box(x, base - xHeight, x + gw, base - xHeight + stroke);
        if (rnd(2)) box(x, base - stroke, x + gw, base);
        if (rnd(4) == 0) box(x + gw / 2, base - xHeight, x + gw / 2 + stroke, base + 10);
        x += gw + 5;
      }
      x += 18;
    }
  }
  for (int x = 0; x < 500; ++x) {  // signature
    const int y = h - margin - 150 + int(40 * std::sin(x * 0.05) + 20 * std::sin(x * 0.31));
    box(w - margin - 600 + x, y, w - margin - 600 + x + 3, y + 3);
  }
  return bits;
}

bool writeFaxTiff(const QString& path, int w, int h) {
  const std::vector<uchar> bits = makeFaxPage(w, h);
  TIFF* tif = TIFFOpen(QFile::encodeName(path).constData(), "w");
  if (!tif) return false;
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(w));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
  TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(h));
  TIFFSetField(tif, TIFFTAG_XRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_YRESOLUTION, 300.0);
  TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, RESUNIT_INCH);
  const bool ok = TIFFWriteEncodedStrip(tif, 0, const_cast<uchar*>(bits.data()), tmsize_t(bits.size())) > 0;
  TIFFClose(tif);
  return ok;
}

void quiet(const char*, const char*, va_list) {}

}  // namespace

// With arguments, only the named lines (png, tiff, gif, bmp, fax) are timed.
int main(int argc, char** argv) {
  TIFFSetWarningHandler(quiet);
  auto wanted = [&](const char* name) {
    if (argc < 2) return true;
    for (int i = 1; i < argc; ++i)
      if (std::strcmp(argv[i], name) == 0) return true;
    return false;
  };
  QTemporaryDir dir;
  auto at = [&](const char* name) { return dir.filePath(QString::fromLatin1(name)); };

  const int w = 8000, h = 6000;
  {
    codec::ImageRowSource source(bench::makePhoto(w, h));
    for (auto [format, name] : {std::pair{codec::ImageFormat::Png, "photo.png"}, {codec::ImageFormat::Tiff, "photo.tif"},
                                {codec::ImageFormat::Gif, "photo.gif"}, {codec::ImageFormat::Bmp, "photo.bmp"}})
      codec::writeImageFile(source, format, at(name));
  }
  const int faxW = 2480, faxH = 3508;  // A4 at 300 dpi
  if (!writeFaxTiff(at("fax.tif"), faxW, faxH)) {
    std::printf("FAILED cannot write the fax page\n");
    return 1;
  }
  for (const char* name : {"photo.png", "photo.tif", "photo.gif", "photo.bmp", "fax.tif"})
    std::printf("%-10s %6.1f MB\n", name, QFile(at(name)).size() / 1e6);

  // Buffers the library decodes into, allocated and touched once beforehand.
  std::vector<uchar> buffer(size_t(w) * h * 4, 1), raw(size_t(w) * h * 3 + 4 * size_t(w), 1);

  const QByteArray png = readAll(at("photo.png")), tiff = readAll(at("photo.tif")), gif = readAll(at("photo.gif")),
                   fax = readAll(at("fax.tif"));
  auto ours = [&](const char* name, int ow, int oh) { return [&, name, ow, oh] { return openOurs(at(name), ow, oh); }; };
  struct Line {
    const char* key;
    const char* ratio;
    const char* label;
    std::function<bool()> raw, ours;
  };
  const Line lines[] = {
      {"png", "open-png", "png", [&] { return decodePng(png, buffer); }, ours("photo.png", w, h)},
      {"tiff", "open-tiff", "tiff", [&] { return decodeTiff(tiff, buffer); }, ours("photo.tif", w, h)},
      {"gif", "open-gif", "gif", [&] { return decodeGif(gif, buffer); }, ours("photo.gif", w, h)},
      {"bmp", "open-bmp", "bmp", [&] { return readBmp(at("photo.bmp"), w, h, raw, buffer); }, ours("photo.bmp", w, h)},
      {"fax", "open-tiff-fax", "tiff fax", [&] { return decodeTiff(fax, buffer); }, ours("fax.tif", faxW, faxH)},
  };
  std::vector<std::pair<const char*, double>> ratios;
  for (const Line& line : lines) {
    if (!wanted(line.key)) continue;
    bench::Pair t;
    if (!bench::timePair(line.label, kRuns, line.raw, line.ours, t)) return 1;
    ratios.emplace_back(line.ratio, t.ours / t.raw);
  }
  for (const auto& [name, value] : ratios) bench::ratioLine(name, value);
  return 0;
}
