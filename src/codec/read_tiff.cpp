// TIFF through libtiff's RGBA interface, first page only, which covers every
// photometric and compression libtiff knows. Reads from memory through client
// callbacks so that nothing touches the file system here.

#include "codec/read_util.h"

#include <cstdarg>
#include <tiffio.h>

namespace codec {

using namespace detail;

namespace {

struct Input {
  const uchar* data;
  uint64_t size;
  uint64_t pos;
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

// Messages go nowhere: failures are reported by return values.
int quiet(TIFF*, void*, const char*, const char*, va_list) { return 1; }

struct TiffCloser {
  TIFF* tif = nullptr;
  TIFFOpenOptions* options = nullptr;
  ~TiffCloser() {
    if (tif) TIFFClose(tif);
    if (options) TIFFOpenOptionsFree(options);
  }
};

struct RgbaCloser {
  TIFFRGBAImage* img = nullptr;
  ~RgbaCloser() {
    if (img) TIFFRGBAImageEnd(img);
  }
};

}  // namespace

QImage readTiff(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Input in{data, size, 0};
  TiffCloser closer;
  closer.options = TIFFOpenOptionsAlloc();
  if (!closer.options) throwOutOfMemory();
  TIFFOpenOptionsSetErrorHandlerExtR(closer.options, quiet, nullptr);
  TIFFOpenOptionsSetWarningHandlerExtR(closer.options, quiet, nullptr);
  // Whatever libtiff allocates for one strip or tile stays within the picture's own ceiling.
  TIFFOpenOptionsSetMaxSingleMemAlloc(closer.options, tmsize_t(limits.maxPictureBytes));
  closer.tif = TIFFClientOpenExt("picture", "r", &in, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc,
                                 unmapProc, closer.options);
  TIFF* tif = closer.tif;
  if (!tif) throwInvalidPicture();

  uint32_t width = 0, height = 0;
  if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &height))
    throwInvalidPicture();
  if (width > INT32_MAX || height > INT32_MAX) throwInvalidPicture();
  checkPictureSize(width, height, limits);

  uint16_t bitsPerSample = 1, samplesPerPixel = 1, unit = RESUNIT_INCH;
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bitsPerSample);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samplesPerPixel);
  TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &unit);
  float xResolution = 0;
  double dpi = 96;
  if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) && xResolution > 0 && xResolution < 1e6f) {
    if (unit == RESUNIT_INCH) dpi = xResolution;
    else if (unit == RESUNIT_CENTIMETER) dpi = xResolution * 2.54;
  }

  char message[1024] = {};
  if (!TIFFRGBAImageOK(tif, message)) throwInvalidPicture();
  TIFFRGBAImage rgba;
  if (!TIFFRGBAImageBegin(&rgba, tif, 1, message)) throwInvalidPicture();
  RgbaCloser rgbaCloser{&rgba};
  rgba.req_orientation = ORIENTATION_TOPLEFT;

  NewPicture target{int(width), int(height)};
  QImage& image = target.image;
  // libtiff fills width x height packed pixels; our rows are exactly width * 4 bytes.
  auto* raster = reinterpret_cast<uint32_t*>(image.bits());
  if (!TIFFRGBAImageGet(&rgba, raster, width, height)) throwInvalidPicture();

  // libtiff packs R in the low byte and premultiplies alpha; we want 0xffRRGGBB over white.
  const qsizetype count = qsizetype(width) * height;
  for (qsizetype i = 0; i < count; ++i) {
    const uint32_t p = raster[i];
    raster[i] = premultipliedOverWhite((p & 0xff00ff00u) | (p & 0xff) << 16 | ((p >> 16) & 0xff));
  }

  if (info) *info = PictureInfo{ImageFormat::Tiff, int(width), int(height), bitsPerSample * samplesPerPixel, dpi};
  return image;
}

}  // namespace codec
