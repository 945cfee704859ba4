// JPEG through libjpeg-turbo, decoded straight into the picture's own buffer:
// opening a camera photo must cost no more than the decode itself.

#include "codec/read_util.h"

#include <QtEndian>
#include <csetjmp>
#include <cstdio>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace codec {

using namespace detail;

namespace {

// Progressive files can repeat scans without end; real ones have a dozen.
constexpr int kMaxScans = 500;

struct Decoder {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  jpeg_progress_mgr progress;
  jmp_buf jump;
  bool created = false;
};

Decoder* decoderOf(j_common_ptr c) {
  // `err` is a member of Decoder; the library only hands us its address back.
  return reinterpret_cast<Decoder*>(reinterpret_cast<char*>(c->err) - offsetof(Decoder, err));
}

void onError(j_common_ptr c) { longjmp(decoderOf(c)->jump, 1); }

void onMessage(j_common_ptr c, int level) {
  // Corrupt-data warnings are common in real files and harmless; running out
  // of data is not: a truncated file fails rather than showing grey rows.
  if (level < 0 && c->err->msg_code == JWRN_JPEG_EOF) longjmp(decoderOf(c)->jump, 1);
}

void onProgress(j_common_ptr c) {
  if (c->is_decompressor && reinterpret_cast<j_decompress_ptr>(c)->input_scan_number > kMaxScans)
    longjmp(decoderOf(c)->jump, 1);
}

// The steps that may jump out of the library. They hold nothing with a
// destructor, so the jump skips no cleanup.
bool readHeader(Decoder& d, const uchar* data, size_t size, qint64 memoryLimit) {
  if (setjmp(d.jump)) return false;
  jpeg_create_decompress(&d.cinfo);
  d.created = true;
  d.cinfo.mem->max_memory_to_use = long(memoryLimit);
  d.cinfo.progress = &d.progress;
  jpeg_mem_src(&d.cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(&d.cinfo, JPEG_APP0 + 1, 0xffff);
  return jpeg_read_header(&d.cinfo, TRUE) == JPEG_HEADER_OK;
}

bool startDecompress(Decoder& d) {
  if (setjmp(d.jump)) return false;
  const bool cmyk = d.cinfo.jpeg_color_space == JCS_CMYK || d.cinfo.jpeg_color_space == JCS_YCCK;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_BGRX;
#else
  d.cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_XRGB;
#endif
  return jpeg_start_decompress(&d.cinfo);
}

bool readScanlines(Decoder& d, JSAMPROW* rows) {
  if (setjmp(d.jump)) return false;
  const JDIMENSION height = d.cinfo.output_height;
  while (d.cinfo.output_scanline < height) {
    const JDIMENSION done = d.cinfo.output_scanline;
    if (jpeg_read_scanlines(&d.cinfo, rows + done, height - done) == 0) return false;
  }
  return true;
}

struct DecoderGuard {
  Decoder& d;
  ~DecoderGuard() {
    if (d.created) jpeg_destroy_decompress(&d.cinfo);
  }
};

// Resolution from an Exif block's first directory, for files without JFIF density.
double exifDpi(const jpeg_saved_marker_ptr markers) {
  for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    const uchar* t = m->data + 6;
    const size_t size = m->data_length - 6;
    const bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return 0;
    auto u16 = [&](size_t o) { return le ? le16(t + o) : be16(t + o); };
    auto u32 = [&](size_t o) { return le ? le32(t + o) : be32(t + o); };
    if (u16(2) != 42) return 0;
    const uint64_t ifd = u32(4);
    if (!fits(ifd, 2, size)) return 0;
    const unsigned count = u16(ifd);
    double resolution = 0;
    unsigned unit = 2;  // inches unless told otherwise
    for (unsigned i = 0; i < count; ++i) {
      const uint64_t e = ifd + 2 + uint64_t(i) * 12;
      if (!fits(e, 12, size)) break;
      const unsigned tag = u16(e), type = u16(e + 2);
      if (tag == 0x011A && type == 5) {  // XResolution, RATIONAL
        const uint64_t at = u32(e + 8);
        if (fits(at, 8, size) && u32(at + 4) != 0) resolution = double(u32(at)) / u32(at + 4);
      } else if (tag == 0x0128 && type == 3) {  // ResolutionUnit, SHORT
        unit = u16(e + 8);
      }
    }
    if (resolution <= 0) return 0;
    if (unit == 2) return resolution;
    if (unit == 3) return resolution * 2.54;
    return 0;
  }
  return 0;
}

// Adobe's CMYK files store inverted values; others store plain ink amounts.
void cmykToRgb(QImage& image, bool inverted) {
  for (int y = 0; y < image.height(); ++y) {
    auto* px = reinterpret_cast<uint32_t*>(image.scanLine(y));
    const uchar* s = reinterpret_cast<const uchar*>(px);
    for (int x = 0; x < image.width(); ++x, s += 4) {
      uint32_t c = s[0], m = s[1], yy = s[2], k = s[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        yy = 255 - yy;
        k = 255 - k;
      }
      const uint32_t r = (c * k + 127) / 255, g = (m * k + 127) / 255, b = (yy * k + 127) / 255;
      px[x] = 0xff000000u | r << 16 | g << 8 | b;
    }
  }
}

[[noreturn]] void fail(const Decoder& d) {
  if (d.err.msg_code == JERR_OUT_OF_MEMORY || d.err.msg_code == JERR_NO_BACKING_STORE) throwOutOfMemory();
  throwInvalidPicture();
}

}  // namespace

QImage readJpeg(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Decoder d;
  d.cinfo.err = jpeg_std_error(&d.err);
  d.err.error_exit = onError;
  d.err.emit_message = onMessage;
  d.progress.progress_monitor = onProgress;
  DecoderGuard guard{d};

  if (!readHeader(d, data, size, limits.maxPictureBytes)) fail(d);
  const jpeg_decompress_struct& c = d.cinfo;
  checkPictureSize(c.image_width, c.image_height, limits);

  PictureInfo pi;
  pi.format = ImageFormat::Jpeg;
  pi.width = int(c.image_width);
  pi.height = int(c.image_height);
  pi.bitsPerPixel = c.num_components * 8;
  double dpi = 0;
  if (c.saw_JFIF_marker && c.X_density > 0) {
    if (c.density_unit == 1) dpi = c.X_density;
    else if (c.density_unit == 2) dpi = c.X_density * 2.54;
  }
  if (dpi <= 0) dpi = exifDpi(c.marker_list);
  pi.dpi = dpi > 0 ? dpi : 96;

  if (!startDecompress(d)) fail(d);
  if (int(c.output_width) != pi.width || int(c.output_height) != pi.height || c.output_components != 4)
    throwInvalidPicture();
  NewPicture target(pi.width, pi.height);
  QImage& image = target.image;
  std::vector<JSAMPROW> rows(size_t(pi.height));
  for (int y = 0; y < pi.height; ++y) rows[size_t(y)] = image.scanLine(y);
  if (!readScanlines(d, rows.data())) fail(d);
  if (c.out_color_space == JCS_CMYK) cmykToRgb(image, c.saw_Adobe_marker);

  if (info) *info = pi;
  return image;
}

}  // namespace codec
