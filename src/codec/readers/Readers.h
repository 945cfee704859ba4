#pragma once
// Decoders that turn the bytes of a picture file into one 32-bit picture,
// opaque RGB32 or, when the file has transparency, premultiplied ARGB32. Each works on a byte buffer alone (no file, no global state beyond
// the allocation ceiling), so that any of them can be driven directly by a
// fuzzer. All of them throw forms::RuntimeError on input they cannot read,
// never read outside the buffer, and refuse pictures larger than the limits
// before allocating them.

#include "codec/Drawing.h"
#include "codec/Formats.h"

#include <QImage>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace codec {

// What the file says about itself, as opposed to what the decoded picture is.
struct PictureInfo {
  ImageFormat format = ImageFormat::Unknown;
  int width = 0;
  int height = 0;
  int bitsPerPixel = 0;  // the file's own depth, e.g. 8 for a GIF, 24 for a colour JPEG
  double dpi = 96;       // horizontal; 96 when the file gives none
  // Set by the readers of drawings (metafiles, SVG): the drawing itself, to
  // be rendered again at another size.
  std::shared_ptr<const Drawing> drawing = nullptr;
};

struct ReadLimits {
  // Largest picture, counted as 4 bytes a pixel, that a decoder may allocate.
  qint64 maxPictureBytes = 0;
  // Longest side a picture may have.
  qint64 maxSide = 100000;
};

// The ceiling the program works with: half of physical memory, sides of up
// to 100,000 pixels. A picture beyond it is refused as out of memory with a
// description that names its size and the limit it passes.
ReadLimits defaultReadLimits();

// Every decoder returns its picture through here, and so do pictures that
// come from elsewhere (the clipboard), so that the program only ever holds
// two kinds: RGB32 when every pixel is opaque, premultiplied ARGB32 when any
// pixel is not. A decoder that knows its picture is opaque returns RGB32,
// which passes untouched; one that may have transparency returns ARGB32
// (straight) or premultiplied ARGB32, and its pixels are looked at once here.
// Other formats are converted. Works in place when the picture is 32-bit and
// not shared. Throws out-of-memory.
QImage finishPicture(QImage picture);

// What a file holds, decided from its first bytes only.
enum class Content { Unknown, Bmp, Dib, Jpeg, Png, Gif, Tiff, Ico, Wmf, WebP, Avif, Heif, Jxl, Psd, Svg, Emf };
Content sniffContent(const uchar* data, size_t size);

// The whole file: sniffs the content and dispatches. The fuzzing entry point
// that reaches every decoder.
QImage readPicture(const uchar* data, size_t size, PictureInfo* info,
                   const ReadLimits& limits = defaultReadLimits());

// One decoder per format; each expects the file's content to be of its kind
// but checks everything itself.
QImage readBmp(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());  // "BM" file
QImage readDib(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());  // header-less
QImage readJpeg(const uchar* data, size_t size, PictureInfo* info,
                const ReadLimits& limits = defaultReadLimits());
QImage readPng(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());
// The same, read from an open file of `size` bytes as the decoder goes, for
// files too large to be worth taking into memory first. Throws an I/O error
// when the file cannot be read to the end it had.
QImage readPngFile(int fd, uint64_t size, PictureInfo* info, const ReadLimits& limits = defaultReadLimits());
QImage readGif(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());
QImage readTiff(const uchar* data, size_t size, PictureInfo* info,
                const ReadLimits& limits = defaultReadLimits());
QImage readIco(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());
QImage readWmf(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());
QImage readWebp(const uchar* data, size_t size, PictureInfo* info,
                const ReadLimits& limits = defaultReadLimits());
QImage readHeif(const uchar* data, size_t size, PictureInfo* info,
                const ReadLimits& limits = defaultReadLimits());  // HEIF and AVIF
QImage readJxl(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());
QImage readPsd(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());  // PSD and PSB
QImage readEmf(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());
// SVG text or gzip-compressed SVG (SVGZ); the test looks at the start only.
bool looksLikeSvg(const uchar* data, size_t size);
QImage readSvg(const uchar* data, size_t size, PictureInfo* info,
               const ReadLimits& limits = defaultReadLimits());

}  // namespace codec
