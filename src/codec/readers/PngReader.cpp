// PNG: the program offers no PNG to open, but a PNG under another name must
// still open as what it is. libpng's simplified reader decodes, quietly and
// straight into the picture; the header is read here for size, depth and
// resolution before anything is allocated. Plain 8-bit RGB, the photo case,
// is read row by row instead and widened while the row is in cache: the
// simplified reader's own widening and reordering cost a tenth more than
// libpng's decoding of the rows.
//
// The simplified reader offers none of libpng's memory limits, and before the
// image data it keeps every chunk it knows: a text chunk is allocated (and
// cleared) at the length it declares before its bytes are read, and each of up
// to a thousand compressed text chunks inflates to megabytes. So libpng reads
// the file through a view that leaves out the chunks no pixel depends on, and
// a file whose chunks before the image data run past its end (which libpng
// would refuse once it got there) is refused here, before anything is taken.
//
// An opened file is read from its descriptor as libpng goes rather than taken
// into memory whole: the file of a large picture is itself hundreds of
// megabytes, and reading it in first costs a tenth of the decode and as much
// memory again.

#include "codec/readers/ReadUtil.h"

#include <csetjmp>
#include <cstdio>
#include <cerrno>
#include <png.h>
#include <unistd.h>
#include <vector>

namespace codec {

using namespace detail;

namespace {

struct PngImageGuard {
  png_image* image;
  ~PngImageGuard() { png_image_free(image); }
};

struct FileGuard {
  FILE* file;
  ~FileGuard() {
    if (file) std::fclose(file);
  }
};

// Chunks libpng keeps, or allocates for, that change no pixel of the
// simplified reader's output: text, suggested palettes, metadata.
bool unusedChunk(const uchar* type) {
  static const char* const kUnused[] = {"tEXt", "zTXt", "iTXt", "sPLT", "eXIf", "pCAL",
                                        "sCAL", "tIME", "oFFs", "pHYs", "hIST", "sTER"};
  for (const char* name : kUnused)
    if (std::memcmp(type, name, 4) == 0) return true;
  return false;
}

// The file's bytes, from memory or read from its descriptor. A read that
// cannot be had (an I/O error, or a file that shrank under us) is remembered,
// so that it is told apart from a file that is not a PNG.
class Bytes {
 public:
  Bytes(const uchar* data, uint64_t size) : data_(data), size_(size) {}
  Bytes(int fd, uint64_t size) : fd_(fd), size_(size) {}
  uint64_t size() const { return size_; }
  bool failed() const { return failed_; }

  // [offset, offset + n), which the caller has checked lies within size().
  bool read(uint64_t offset, uchar* out, size_t n) {
    if (data_) {
      std::memcpy(out, data_ + offset, n);
      return true;
    }
    while (n > 0) {
      const ssize_t got = pread(fd_, out, n, off_t(offset));
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        failed_ = true;
        return false;
      }
      out += got;
      offset += uint64_t(got);
      n -= size_t(got);
    }
    return true;
  }

 private:
  const uchar* data_ = nullptr;
  int fd_ = -1;
  uint64_t size_;
  bool failed_ = false;
};

// The bytes libpng is given, as pieces of the file read one after another.
class ChunkView {
 public:
  explicit ChunkView(Bytes& bytes) : bytes_(bytes) {}
  void add(uint64_t offset, uint64_t length) {
    if (length == 0) return;
    if (!pieces_.empty() && pieces_.back().offset + pieces_.back().length == offset)
      pieces_.back().length += length;
    else
      pieces_.push_back({offset, length});
  }
  // A read-only stream over the pieces; libpng reads it as a file.
  FILE* open() {
    cookie_io_functions_t io{};
    io.read = [](void* cookie, char* buffer, size_t size) -> ssize_t {
      return static_cast<ChunkView*>(cookie)->read(reinterpret_cast<uchar*>(buffer), size);
    };
    FILE* file = fopencookie(this, "rb", io);
    // libpng asks for the image data a few kilobytes at a time; from a file,
    // each of those would be a system call of its own.
    if (file) setvbuf(file, nullptr, _IOFBF, size_t(1) << 20);
    return file;
  }

 private:
  ssize_t read(uchar* buffer, size_t size) {
    size_t done = 0;
    while (done < size && next_ < pieces_.size()) {
      const Piece& p = pieces_[next_];
      const size_t n = size_t(std::min<uint64_t>(p.length - at_, size - done));
      if (!bytes_.read(p.offset + at_, buffer + done, n)) return -1;
      done += n;
      at_ += n;
      if (at_ == p.length) ++next_, at_ = 0;
    }
    return ssize_t(done);
  }

  struct Piece {
    uint64_t offset, length;
  };
  Bytes& bytes_;
  std::vector<Piece> pieces_;
  size_t next_ = 0;
  uint64_t at_ = 0;
};

void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warnQuietly(png_structp, png_const_charp) {}

// 8-bit RGB without interlacing into the picture, read from the same view
// the simplified reader gets; false on any failure. libpng reports failures
// by long jump back here, past nothing that needs destroying: the row buffer
// belongs to the caller.
bool readRgb8(FILE* file, QImage& image, uchar* row) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnQuietly);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  volatile bool ok = false;
  if (info && !setjmp(png_jmpbuf(png))) {
    png_init_io(png, file);
    png_read_info(png, info);
    if (png_get_image_width(png, info) == uint32_t(image.width()) &&
        png_get_image_height(png, info) == uint32_t(image.height()) && png_get_bit_depth(png, info) == 8 &&
        png_get_color_type(png, info) == PNG_COLOR_TYPE_RGB &&
        png_get_interlace_type(png, info) == PNG_INTERLACE_NONE) {
      for (int y = 0; y < image.height(); ++y) {
        png_read_row(png, row, nullptr);
        widenRgbRow(row, uint32_t(image.width()), reinterpret_cast<uint32_t*>(image.scanLine(y)));
      }
      // What follows the image data is not read, as the simplified reader
      // does not read it either.
      ok = true;
    }
  }
  png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  return ok;
}

}  // namespace

namespace {

[[noreturn]] void throwIoError() {
  throw forms::RuntimeError(forms::ErrFileIo, QStringLiteral("Errore di lettura o scrittura sul dispositivo"));
}

QImage readPngBytes(Bytes& bytes, PictureInfo* info, const ReadLimits& limits) {
  const uint64_t size = bytes.size();
  // What is read of the file here is read through this: the file failing is
  // an I/O error, not a picture that is not valid.
  auto need = [&](uint64_t offset, uchar* out, size_t n) {
    if (!bytes.read(offset, out, n)) throwIoError();
  };
  uchar d[33];
  if (size < 33) throwInvalidPicture();
  need(0, d, 33);
  if (std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) != 0 || be32(d + 8) != 13 || std::memcmp(d + 12, "IHDR", 4) != 0)
    throwInvalidPicture();
  const qint64 width = be32(d + 16), height = be32(d + 20);
  const int bitDepth = d[24], colourType = d[25];
  int channels;
  switch (colourType) {
    case 0: channels = 1; break;
    case 2: channels = 3; break;
    case 3: channels = 1; break;
    case 4: channels = 2; break;
    case 6: channels = 4; break;
    default: throwInvalidPicture();
  }
  if (width > INT32_MAX || height > INT32_MAX) throwInvalidPicture();
  checkPictureSize(width, height, limits);

  PictureInfo pi{ImageFormat::Png, int(width), int(height), bitDepth * channels, 96};
  // Only these can make a pixel less than opaque.
  bool transparency = colourType == 4 || colourType == 6;
  // The simplified reader converts to sRGB's gamma; pixels need no conversion
  // without a gamma, with the sRGB chunk, or with a gamma within libpng's own
  // tolerance of sRGB's (0.45455).
  bool srgb = true, srgbChunk = false;
  // Everything up to the image data is looked at here; libpng never reads
  // past the image data, so what follows it is left as it is.
  ChunkView view(bytes);
  uint64_t at = 8;
  view.add(0, at);
  for (;;) {
    if (!fits(at, 8, size)) throwInvalidPicture();
    uchar head[8 + 9];  // length, type, and as much of the data as is looked at
    need(at, head, 8);
    const uint64_t length = be32(head);
    const uchar* type = head + 4;
    if (std::memcmp(type, "IDAT", 4) == 0) break;
    if (length > 0x7fffffffu || !fits(at + 8, length + 4, size)) throwInvalidPicture();
    // Resolution, transparency and gamma come before the image data if at all.
    const bool gammaChunk = std::memcmp(type, "gAMA", 4) == 0, physChunk = std::memcmp(type, "pHYs", 4) == 0;
    if (gammaChunk || physChunk) need(at + 8, head + 8, size_t(std::min<uint64_t>(length, 9)));
    if (std::memcmp(type, "tRNS", 4) == 0) transparency = true;
    if (std::memcmp(type, "sRGB", 4) == 0) srgbChunk = true;
    if (gammaChunk) {
      const uint32_t gamma = length >= 4 ? be32(head + 8) : 0;
      srgb = srgb && gamma >= 43200 && gamma <= 47700;
    }
    if (physChunk && length >= 9) {
      const uint32_t perUnitX = be32(head + 8);
      if (head[16] == 1 && perUnitX > 0) pi.dpi = perUnitX * 0.0254;
    }
    if (std::memcmp(type, "IEND", 4) == 0) throwInvalidPicture();  // no image data
    if (!unusedChunk(type)) view.add(at, 12 + length);
    at += 12 + length;
  }
  view.add(at, size - at);

  if (colourType == 2 && bitDepth == 8 && d[28] == 0 && !transparency && (srgb || srgbChunk)) {
    NewPicture target{pi.width, pi.height};
    std::vector<uchar> row(size_t(pi.width) * 3);
    FileGuard file{view.open()};
    if (!file.file) throwOutOfMemory();
    if (!readRgb8(file.file, target.image, row.data())) {
      if (bytes.failed()) throwIoError();
      throwInvalidPicture();
    }
    if (info) *info = pi;
    return target.image;
  }

  png_image png;
  std::memset(&png, 0, sizeof png);
  png.version = PNG_IMAGE_VERSION;
  FileGuard file{view.open()};
  if (!file.file) throwOutOfMemory();
  PngImageGuard guard{&png};
  if (!png_image_begin_read_from_stdio(&png, file.file)) {
    if (bytes.failed()) throwIoError();
    throwInvalidPicture();
  }
  if (png.width != uint32_t(width) || png.height != uint32_t(height)) throwInvalidPicture();
  // 16-bit files without gamma are sRGB in practice, as every viewer treats them.
  png.flags |= PNG_IMAGE_FLAG_16BIT_sRGB;
#if Q_BYTE_ORDER == Q_LITTLE_ENDIAN
  png.format = PNG_FORMAT_BGRA;  // 0xAARRGGBB words
#else
  png.format = PNG_FORMAT_ARGB;
#endif
  NewPicture target{pi.width, pi.height};
  QImage& image = target.image;
  if (image.bytesPerLine() > INT32_MAX) throwOutOfMemory();
  if (!png_image_finish_read(&png, nullptr, image.bits(), png_int_32(image.bytesPerLine()), nullptr)) {
    if (bytes.failed()) throwIoError();
    throwInvalidPicture();
  }
  if (info) *info = pi;
  // Straight alpha, which only these files can hold below opaque.
  if (transparency && image.reinterpretAsFormat(QImage::Format_ARGB32)) return finishPicture(std::move(image));
  return image;
}

}  // namespace

QImage readPng(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Bytes bytes(data, size);
  return readPngBytes(bytes, info, limits);
}

QImage readPngFile(int fd, uint64_t size, PictureInfo* info, const ReadLimits& limits) {
  Bytes bytes(fd, size);
  try {
    return readPngBytes(bytes, info, limits);
  } catch (const forms::RuntimeError& e) {
    nameDamaged(e, ImageFormat::Png);  // as readPicture names it
    throw;
  }
}

}  // namespace codec
