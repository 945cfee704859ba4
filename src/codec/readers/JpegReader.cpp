// JPEG through libjpeg-turbo, decoded straight into the picture's own buffer:
// opening a camera photo must cost no more than the decode itself.

#include "codec/readers/ReadUtil.h"

#include <QtEndian>
#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jerror.h>
#include <jpeglib.h>

namespace codec {

using namespace detail;

namespace {

// Progressive files can repeat scans without end; real ones have a dozen.
constexpr int kMaxScans = 500;

// Memory the library may take beyond its coefficient buffer (see readJpeg).
constexpr qint64 kLibraryHeadroom = qint64(64) << 20;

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

// Warnings (stray bytes between markers, corrupt data, a file cut short)
// are what real files are like: the library carries on, filling what is
// missing with grey, and so does the picture.
void onMessage(j_common_ptr, int) {}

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
  // Bounds what the library takes for its whole-picture buffers; its other
  // allocations are small.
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

// Reads the next `count` rows into `rows`.
bool readScanlines(Decoder& d, JSAMPROW* rows, JDIMENSION count) {
  if (setjmp(d.jump)) return false;
  for (JDIMENSION done = 0; done < count;) {
    const JDIMENSION got = jpeg_read_scanlines(&d.cinfo, rows + done, count - done);
    if (got == 0) return false;
    done += got;
  }
  return true;
}

struct DecoderGuard {
  Decoder& d;
  ~DecoderGuard() {
    if (d.created) jpeg_destroy_decompress(&d.cinfo);
  }
};

// What the Exif block's first directory says about the picture.
struct ExifFacts {
  double xDpi = 0, yDpi = 0;  // 0: not given
  int orientation = 1;        // 1 to 8, as TIFF numbers them
};

ExifFacts exifFacts(const jpeg_saved_marker_ptr markers) {
  ExifFacts facts;
  for (jpeg_saved_marker_ptr m = markers; m; m = m->next) {
    if (m->marker != JPEG_APP0 + 1 || m->data_length < 14 || std::memcmp(m->data, "Exif\0\0", 6) != 0) continue;
    const uchar* t = m->data + 6;
    const size_t size = m->data_length - 6;
    const bool le = t[0] == 'I' && t[1] == 'I';
    if (!le && !(t[0] == 'M' && t[1] == 'M')) return facts;
    auto u16 = [&](size_t o) { return le ? le16(t + o) : be16(t + o); };
    auto u32 = [&](size_t o) { return le ? le32(t + o) : be32(t + o); };
    if (u16(2) != 42) return facts;
    const uint64_t ifd = u32(4);
    if (!fits(ifd, 2, size)) return facts;
    const unsigned count = u16(ifd);
    double resolution[2] = {0, 0};
    unsigned unit = 2;  // inches unless told otherwise
    for (unsigned i = 0; i < count; ++i) {
      const uint64_t e = ifd + 2 + uint64_t(i) * 12;
      if (!fits(e, 12, size)) break;
      const unsigned tag = u16(e), type = u16(e + 2);
      if ((tag == 0x011A || tag == 0x011B) && type == 5) {  // X or YResolution, RATIONAL
        const uint64_t at = u32(e + 8);
        if (fits(at, 8, size) && u32(at + 4) != 0) resolution[tag - 0x011A] = double(u32(at)) / u32(at + 4);
      } else if (tag == 0x0128 && type == 3) {  // ResolutionUnit, SHORT
        unit = u16(e + 8);
      } else if (tag == 0x0112) {
        // Orientation: a SHORT by the book; writers use every integer type,
        // signed or not, the value always in the entry itself.
        uint64_t value = 0;
        switch (type) {
          case 1: case 6: case 7: value = t[e + 8]; break;    // BYTE, SBYTE, UNDEFINED
          case 3: case 8: value = u16(e + 8); break;          // SHORT, SSHORT
          case 4: case 9: case 13: value = u32(e + 8); break;  // LONG, SLONG, IFD
          default: break;
        }
        if (value >= 1 && value <= 8) facts.orientation = int(value);
      }
    }
    const double scale = unit == 2 ? 1 : unit == 3 ? 2.54 : 0;
    facts.xDpi = resolution[0] * scale;
    facts.yDpi = resolution[1] * scale;
    return facts;
  }
  return facts;
}

// Adobe's CMYK files store inverted values; others store plain ink amounts.
void cmykToRgb(uchar* first, qsizetype stride, int width, int rows, bool inverted) {
  for (int y = 0; y < rows; ++y) {
    auto* px = reinterpret_cast<uint32_t*>(first + y * stride);
    const uchar* s = reinterpret_cast<const uchar*>(px);
    for (int x = 0; x < width; ++x, s += 4) {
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

// Walks the segments before the first scan as the library reads them,
// checking each one's length against the bytes really there, and returns
// where the first scan's coded data starts. A file that ends before that
// data holds no picture at all and is refused here, before the library
// allocates anything for what its headers claim.
size_t firstScanData(const uchar* d, size_t size) {
  size_t pos = 2;  // past the start-of-image marker
  for (;;) {
    // Stray bytes between segments are skipped, as the library does.
    while (pos < size && d[pos] != 0xff) ++pos;
    while (pos < size && d[pos] == 0xff) ++pos;
    if (pos >= size) throwInvalidPicture();
    const uchar marker = d[pos++];
    // A stuffed zero, TEM, RSTn and SOI carry no length.
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
    if (marker == 0xd9) throwInvalidPicture();  // end of image before any scan
    if (!fits(pos, 2, size)) throwInvalidPicture();
    // A length below its own two bytes: the library skips nothing more, or
    // refuses the segment itself.
    const size_t length = std::max<size_t>(be16(d + pos), 2);
    if (!fits(pos, length, size)) throwInvalidPicture();
    pos += length;
    if (marker == 0xda) {
      if (pos >= size || (d[pos] == 0xff && pos + 1 < size && d[pos + 1] == 0xd9)) throwInvalidPicture();
      return pos;
    }
  }
}

// Where a file that does not end in its end-of-image marker must be cut for
// the library to read what it holds: after the last marker segment it holds
// whole. A file cut short inside coded data ends well as it is (the library
// fills in grey), but one cut inside a later segment (the tables of the next
// progressive scan) would make the library fail on the lengths it lacks.
size_t wholeSegmentsEnd(const uchar* d, size_t size, size_t pos) {
  for (;;) {
    // Coded data (or stray bytes) up to the next marker.
    size_t at = 0;
    uchar marker = 0;
    for (;;) {
      const void* ff = std::memchr(d + pos, 0xff, size - pos);
      if (!ff) return size;
      at = size_t(static_cast<const uchar*>(ff) - d);
      pos = at + 1;
      while (pos < size && d[pos] == 0xff) ++pos;
      if (pos >= size) return size;
      marker = d[pos++];
      // A stuffed zero, TEM and RSTn belong to the coded data.
      if (!(marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd7))) break;
    }
    if (marker == 0xd9 || marker == 0xd8) return size;  // what follows is not read
    if (!fits(pos, 2, size)) return at;
    const size_t length = std::max<size_t>(be16(d + pos), 2);
    if (!fits(pos, length, size)) return at;
    pos += length;
  }
}

// Where pixel (x, y) of a stored picture w pixels wide and h high goes in
// the upright one, for each Exif orientation: the first pixel's position and
// the step to the next one along the stored row, both in pixels of `to`.
struct Placement {
  qsizetype start;
  qsizetype step;
};

Placement placeRow(int orientation, int y, int w, int h, qsizetype toStride) {
  switch (orientation) {
    case 2: return {qsizetype(y) * toStride + (w - 1), -1};                       // mirrored
    case 3: return {qsizetype(h - 1 - y) * toStride + (w - 1), -1};               // upside down
    case 4: return {qsizetype(h - 1 - y) * toStride, 1};                          // flipped
    case 5: return {y, toStride};                                                 // transposed
    case 6: return {h - 1 - y, toStride};                                         // turned left: turn right
    case 7: return {qsizetype(w - 1) * toStride + (h - 1 - y), -toStride};        // transversed
    case 8: return {qsizetype(w - 1) * toStride + y, -toStride};                  // turned right: turn left
    default: return {qsizetype(y) * toStride, 1};
  }
}

}  // namespace

QImage readJpeg(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  if (size < 2 || data[0] != 0xff || data[1] != 0xd8) throwInvalidPicture();
  const size_t scanData = firstScanData(data, size);
  if (!(data[size - 2] == 0xff && data[size - 1] == 0xd9)) {
    size = wholeSegmentsEnd(data, size, scanData);
    if (size <= scanData) throwInvalidPicture();  // not one coded byte before the cut
  }
  // Beside the picture, the library keeps a buffer of coefficients (128 bytes
  // a block) for progressive and multi-scan files. Coded data takes at least
  // a bit for every block, so a file cannot honestly need more than 1 KiB of
  // it per byte of coded data: a few hundred bytes claiming a huge picture
  // get headroom, not gigabytes.
  const qint64 libraryLimit =
      std::min<qint64>(limits.maxPictureBytes, kLibraryHeadroom + qint64(size - scanData) * 1024);

  Decoder d;
  d.cinfo.err = jpeg_std_error(&d.err);
  d.err.error_exit = onError;
  d.err.emit_message = onMessage;
  d.progress.progress_monitor = onProgress;
  DecoderGuard guard{d};

  if (!readHeader(d, data, size, libraryLimit)) fail(d);
  const jpeg_decompress_struct& c = d.cinfo;
  checkPictureSize(c.image_width, c.image_height, limits);
  const int w = int(c.image_width), h = int(c.image_height);
  const ExifFacts exif = exifFacts(c.marker_list);
  const bool transposed = exif.orientation >= 5;

  // The information describes the picture as shown: upright, so for a
  // picture turned a quarter its vertical resolution is the horizontal one.
  PictureInfo pi;
  pi.format = ImageFormat::Jpeg;
  pi.width = transposed ? h : w;
  pi.height = transposed ? w : h;
  pi.bitsPerPixel = c.num_components * 8;
  double dpi = 0;
  if (c.saw_JFIF_marker) {
    const int density = transposed && c.Y_density > 0 ? c.Y_density : c.X_density;
    if (density > 0 && c.density_unit == 1) dpi = density;
    else if (density > 0 && c.density_unit == 2) dpi = density * 2.54;
  }
  if (dpi <= 0) dpi = transposed && exif.yDpi > 0 ? exif.yDpi : exif.xDpi;
  pi.dpi = dpi > 0 ? dpi : 96;

  if (!startDecompress(d)) fail(d);
  if (int(c.output_width) != w || int(c.output_height) != h || c.output_components != 4) throwInvalidPicture();
  const bool cmyk = c.out_color_space == JCS_CMYK;
  NewPicture target(pi.width, pi.height);
  QImage& image = target.image;

  if (exif.orientation == 1) {
    // Straight into the picture.
    std::vector<JSAMPROW> rows(static_cast<size_t>(h));
    for (int y = 0; y < h; ++y) rows[size_t(y)] = image.scanLine(y);
    if (!readScanlines(d, rows.data(), JDIMENSION(h))) fail(d);
    if (cmyk) cmykToRgb(image.bits(), image.bytesPerLine(), w, h, c.saw_Adobe_marker);
  } else {
    // A band of stored rows at a time, each pixel then put where it shows;
    // a turned picture costs no second copy of itself.
    constexpr int kBandRows = 32;
    const qsizetype bandStride = qsizetype(w) * 4;
    std::vector<uint32_t> band(size_t(w) * kBandRows);
    std::vector<JSAMPROW> rows(kBandRows);
    for (int i = 0; i < kBandRows; ++i) rows[size_t(i)] = reinterpret_cast<JSAMPROW>(band.data() + size_t(i) * size_t(w));
    auto* to = reinterpret_cast<uint32_t*>(image.bits());
    const qsizetype toStride = image.bytesPerLine() / 4;
    for (int y0 = 0; y0 < h; y0 += kBandRows) {
      const int n = std::min(kBandRows, h - y0);
      if (!readScanlines(d, rows.data(), JDIMENSION(n))) fail(d);
      if (cmyk) cmykToRgb(reinterpret_cast<uchar*>(band.data()), bandStride, w, n, c.saw_Adobe_marker);
      if (!transposed) {
        for (int i = 0; i < n; ++i) {
          const Placement p = placeRow(exif.orientation, y0 + i, w, h, toStride);
          const uint32_t* from = band.data() + size_t(i) * size_t(w);
          uint32_t* out = to + p.start;
          for (int x = 0; x < w; ++x, out += p.step) *out = from[x];
        }
      } else {
        // Column by column, so that each row of the picture gets its band's
        // pixels in one run rather than one pixel per pass.
        Placement p[kBandRows];
        for (int i = 0; i < n; ++i) p[i] = placeRow(exif.orientation, y0 + i, w, h, toStride);
        for (int x = 0; x < w; ++x)
          for (int i = 0; i < n; ++i) to[p[i].start + p[i].step * x] = band[size_t(i) * size_t(w) + size_t(x)];
      }
    }
  }

  if (info) *info = pi;
  return image;
}

}  // namespace codec
