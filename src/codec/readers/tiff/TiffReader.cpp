// TIFF, first page only: plain 8-bit and bilevel pages in strips on both cores
// (tiff/Strips.cpp), other plain 8-bit pages and those only libtiff knows
// how to turn into colour (YCbCr, LogLuv, old-style JPEG) through libtiff's
// RGBA interface, the rest from their samples (tiff/Samples.cpp). Reads
// from memory through client callbacks so that nothing touches the file system
// here.

#include "codec/readers/tiff/Strips.h"
#include "codec/readers/ReadUtil.h"

#include <algorithm>
#include <cstdarg>
#include <memory>
#include <tiffio.h>

namespace codec {

using namespace detail;

namespace {

struct Input {
  const uchar* data;
  uint64_t size;
  uint64_t pos;
  unsigned errors = 0;  // reported by libtiff on the handle reading this
};

tmsize_t readProc(thandle_t h, void* buf, tmsize_t n) {
  auto* in = static_cast<Input*>(h);
  if (n <= 0 || in->pos >= in->size) return 0;
  const uint64_t k = std::min<uint64_t>(uint64_t(n), in->size - in->pos);
  std::memcpy(buf, in->data + in->pos, size_t(k));
  in->pos += k;
  return tmsize_t(k);
}

tmsize_t writeProc(thandle_t, void*, tmsize_t) { return -1; }

toff_t seekProc(thandle_t h, toff_t offset, int whence) {
  auto* in = static_cast<Input*>(h);
  uint64_t base = 0;
  if (whence == SEEK_CUR) base = in->pos;
  else if (whence == SEEK_END) base = in->size;
  else if (whence != SEEK_SET) return toff_t(-1);
  if (offset > UINT64_MAX - base) return toff_t(-1);
  // Seeking past the end is allowed, as with a file; reads there return nothing.
  in->pos = base + offset;
  return in->pos;
}

int closeProc(thandle_t) { return 0; }
toff_t sizeProc(thandle_t h) { return static_cast<Input*>(h)->size; }

// Lets libtiff read strips straight from the buffer rather than copy them.
int mapProc(thandle_t h, void** base, toff_t* size) {
  auto* in = static_cast<Input*>(h);
  *base = const_cast<uchar*>(in->data);
  *size = in->size;
  return 1;
}
void unmapProc(thandle_t, void*, toff_t) {}

// Messages go nowhere: failures are reported by return values. Errors are
// counted, for the decoders that report damage and carry on.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }
int countError(TIFF*, void* input, const char*, const char*, va_list) {
  ++static_cast<Input*>(input)->errors;
  return 1;
}

struct TiffCloser {
  TIFF* tif = nullptr;
  TIFFOpenOptions* options = nullptr;
  ~TiffCloser() { close(); }
  void close() {
    if (tif) TIFFClose(tif);
    if (options) TIFFOpenOptionsFree(options);
    tif = nullptr;
    options = nullptr;
  }
};

// Opens the first directory with a ceiling on any single allocation libtiff makes.
void open(TiffCloser& closer, Input& in, uint64_t maxAlloc) {
  closer.close();
  in.pos = 0;
  closer.options = TIFFOpenOptionsAlloc();
  if (!closer.options) throwOutOfMemory();
  TIFFOpenOptionsSetErrorHandlerExtR(closer.options, countError, &in);
  TIFFOpenOptionsSetWarningHandlerExtR(closer.options, quiet, nullptr);
  TIFFOpenOptionsSetMaxSingleMemAlloc(closer.options, tmsize_t(std::min<uint64_t>(maxAlloc, INT64_MAX)));
  closer.tif = TIFFClientOpenExt("picture", "r", &in, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                 unmapProc, closer.options);
  if (!closer.tif) throwInvalidPicture();
}

// A further handle on the same bytes, for decoding on another thread.
std::shared_ptr<TIFF> openAnother(const uchar* data, size_t size, uint64_t maxAlloc) {
  struct Handle {
    Input in;
    TiffCloser closer;
  };
  auto handle = std::make_shared<Handle>();
  handle->in = Input{data, size, 0, 0};
  open(handle->closer, handle->in, maxAlloc);
  return std::shared_ptr<TIFF>(handle, handle->closer.tif);
}

struct RgbaCloser {
  TIFFRGBAImage* img = nullptr;
  ~RgbaCloser() {
    if (img) TIFFRGBAImageEnd(img);
  }
};

// Room for what libtiff needs beside the samples themselves: directories,
// codec state, a strip's worth of rows for the RGBA interface.
constexpr uint64_t kWorkingRoom = uint64_t(64) << 20;

// The stored raster through libtiff's RGBA interface, rows in stored order.
void decodeWithRgbaInterface(TIFF* tif, QImage& out) {
  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) throwInvalidPicture();
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, message)) throwInvalidPicture();
  RgbaCloser rgbaCloser{&rgba};
  // Asking for the file's own orientation leaves rows and columns as stored;
  // turning the page upright is done afterwards for every decoder alike.
  rgba.req_orientation = rgba.orientation;
  const uint32_t width = uint32_t(out.width()), height = uint32_t(out.height());
  // libtiff fills width x height packed pixels; our rows are exactly width * 4 bytes.
  auto* raster = reinterpret_cast<uint32_t*>(out.bits());
  if (!TIFFRGBAImageGet(&rgba, raster, width, height)) throwInvalidPicture();
  // libtiff packs R in the low byte and premultiplies alpha, as the picture is held.
  const qsizetype count = qsizetype(width) * height;
  for (qsizetype i = 0; i < count; ++i) {
    const uint32_t p = raster[i];
    raster[i] = (p & 0xff00ff00u) | (p & 0xff) << 16 | ((p >> 16) & 0xff);
  }
}

bool transposes(uint16_t orientation) { return orientation >= ORIENTATION_LEFTTOP; }

// Turns the stored raster upright: `stored` row 0 and column 0 are where the
// orientation tag says they belong. Works in blocks, so that the column-wise
// reads of a transposed page stay in the cache.
void orient(const QImage& stored, uint16_t orientation, QImage& out) {
  const int w = stored.width(), h = stored.height();
  const int outW = out.width(), outH = out.height();
  constexpr int kBlock = 64;
  for (int by = 0; by < outH; by += kBlock)
    for (int bx = 0; bx < outW; bx += kBlock)
      for (int y = by; y < std::min(by + kBlock, outH); ++y) {
        auto* o = reinterpret_cast<uint32_t*>(out.scanLine(y));
        for (int x = bx; x < std::min(bx + kBlock, outW); ++x) {
          int sx = x, sy = y;
          switch (orientation) {
            case ORIENTATION_TOPRIGHT: sx = w - 1 - x; break;
            case ORIENTATION_BOTRIGHT: sx = w - 1 - x, sy = h - 1 - y; break;
            case ORIENTATION_BOTLEFT: sy = h - 1 - y; break;
            case ORIENTATION_LEFTTOP: sx = y, sy = x; break;
            case ORIENTATION_RIGHTTOP: sx = y, sy = h - 1 - x; break;
            case ORIENTATION_RIGHTBOT: sx = w - 1 - y, sy = h - 1 - x; break;
            case ORIENTATION_LEFTBOT: sx = w - 1 - y, sy = x; break;
            default: break;
          }
          o[x] = reinterpret_cast<const uint32_t*>(stored.constScanLine(sy))[sx];
        }
      }
}

// Old-style JPEG pages name where their JPEG stream starts. Some writers
// point past its start marker, at the stream's first segment; where the
// first strip or tile starts with the marker instead, the stream is there.
void findOldJpegStream(TIFF* tif, const uchar* data, size_t size) {
  auto startsJpeg = [&](uint64_t at) { return at < size && size - at >= 2 && data[at] == 0xFF && data[at + 1] == 0xD8; };
  uint64_t named = 0;
  if (!TIFFGetField(tif, TIFFTAG_JPEGIFOFFSET, &named) || named == 0 || startsJpeg(named)) return;
  const bool tiled = TIFFIsTiled(tif);
  if ((tiled ? TIFFNumberOfTiles(tif) : TIFFNumberOfStrips(tif)) == 0) return;
  uint64_t* offsets = nullptr;
  if (!TIFFGetField(tif, tiled ? TIFFTAG_TILEOFFSETS : TIFFTAG_STRIPOFFSETS, &offsets) || !offsets) return;
  if (!startsJpeg(offsets[0])) return;
  // The stream then runs to where the named one ends, or to the end of the file.
  uint64_t length = 0;
  TIFFGetField(tif, TIFFTAG_JPEGIFBYTECOUNT, &length);
  const uint64_t end = length <= size - std::min<uint64_t>(named, size) ? named + length : size;
  TIFFSetField(tif, TIFFTAG_JPEGIFOFFSET, offsets[0]);
  if (end > offsets[0]) TIFFSetField(tif, TIFFTAG_JPEGIFBYTECOUNT, end - offsets[0]);
}

double dotsPerInch(float resolution, uint16_t unit) {
  if (!(resolution > 0 && resolution < 1e6f)) return 0;
  if (unit == RESUNIT_INCH) return resolution;
  if (unit == RESUNIT_CENTIMETER) return resolution * 2.54;
  return 0;
}

}  // namespace

namespace detail {

unsigned tiffErrorCount(TIFF* tif) { return static_cast<Input*>(TIFFClientdata(tif))->errors; }

}  // namespace detail

QImage readTiff(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Input in{data, size, 0};
  TiffCloser closer;
  // The directory alone needs little; the ceiling for decoding follows from what it declares.
  open(closer, in, std::min<uint64_t>(uint64_t(limits.maxPictureBytes), kWorkingRoom));

  uint32_t width = 0, height = 0;
  if (!TIFFGetField(closer.tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(closer.tif, TIFFTAG_IMAGELENGTH, &height))
    throwInvalidPicture();
  if (width > INT32_MAX || height > INT32_MAX) throwInvalidPicture();
  checkPictureSize(width, height, limits);

  // A few hundred bytes may declare strips or tiles of gigabytes: neither
  // libtiff nor the decoders here may allocate more at once than the declared
  // picture and some room. Deep samples of large strips are read row by row.
  uint16_t bits = 1, samples = 1;
  TIFFGetFieldDefaulted(closer.tif, TIFFTAG_BITSPERSAMPLE, &bits);
  TIFFGetFieldDefaulted(closer.tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  const uint64_t ceiling = uint64_t(width) * height * 4 + kWorkingRoom;
  open(closer, in, ceiling);
  TIFF* tif = closer.tif;

  const TiffPage page = describeTiffPage(tif);
  if (page.width != width || page.height != height) throwInvalidPicture();
  if (page.compression == COMPRESSION_OJPEG) findOldJpegStream(tif, data, size);
  uint16_t orientation = ORIENTATION_TOPLEFT, unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
  if (orientation < ORIENTATION_TOPLEFT || orientation > ORIENTATION_LEFTBOT) orientation = ORIENTATION_TOPLEFT;
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  // A transposed page's horizontal resolution is that of the stored columns.
  float resolution = 0;
  double dpi = 96;
  if (TIFFGetField(tif, transposes(orientation) ? TIFFTAG_YRESOLUTION : TIFFTAG_XRESOLUTION, &resolution) &&
      dotsPerInch(resolution, unit) > 0)
    dpi = dotsPerInch(resolution, unit);

  auto decode = [&](QImage& stored) {
    if (isPlainStripPage(page) &&
        decodePlainStrips(page, stored, ceiling, [&] { return openAnother(data, size, ceiling); }))
      return;
    if (isBilevelStripPage(page) && decodeBilevelStrips(page, stored, ceiling)) return;
    if (page.ownDecoding()) decodeSamples(page, stored, ceiling);
    else decodeWithRgbaInterface(tif, stored);
  };
  const int outW = int(transposes(orientation) ? height : width);
  const int outH = int(transposes(orientation) ? width : height);
  NewPicture target{outW, outH};
  if (orientation == ORIENTATION_TOPLEFT) {
    decode(target.image);
  } else {
    QImage stored = allocatePicture(int(width), int(height));
    decode(stored);
    orient(stored, orientation, target.image);
  }

  if (info) *info = PictureInfo{ImageFormat::Tiff, outW, outH, bits * samples, dpi};
  // Only a page with extra samples can have alpha, which every decoder above
  // leaves premultiplied.
  if (!page.extraSamples.empty() && target.image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied))
    return finishPicture(std::move(target.image));
  return target.image;
}

}  // namespace codec
