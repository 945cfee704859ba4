/*
 * Shared reading helpers: error throws, the picture size check, large buffers on 2 MiB aligned
 * mappings, a thread that faults picture pages in ahead of a decoder, flattening alpha onto white,
 * default limits, and sniffing content by its leading bytes. readPicture sniffs the bytes and
 * hands them to the reader for that format. Pictures of 16 MiB or more get their own mapping from
 * allocatePicture, and Prefault relies on that: it acts only on page-aligned pictures of that
 * size.
 */
#include "codec/read_util.h"

#include <algorithm>
#include <new>
#include <system_error>
#include <sys/mman.h>
#include <unistd.h>

namespace codec {

namespace detail {

void throwInvalidPicture() { throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("Invalid picture")); }

void throwOutOfMemory() { throw forms::RuntimeError(forms::ErrOutOfMemory, QStringLiteral("Out of memory")); }

// Throws invalid for a zero or negative side and out of memory past the limit at 4 bytes a pixel;
// with maxBytes 1000, width 10 and height 30, 40 > 1000/30 = 33, so 1200 bytes are refused.
void checkPictureSize(qint64 width, qint64 height, const ReadLimits& limits) {
  if (width <= 0 || height <= 0) throwInvalidPicture();
  // Each factor is first bounded on its own so the product cannot overflow.
  const qint64 maxBytes = limits.maxPictureBytes;
  if (width > maxBytes / 4 || height > maxBytes / 4 || width * 4 > maxBytes / height) throwOutOfMemory();
}

namespace {

// The address and length mmap returned, which munmap needs; the picture itself starts at the
// aligned address inside.
struct Mapping {
  void* base;
  size_t length;
};

// Cleanup handed to QImage: unmaps the memory and frees this record too.
void releaseMapping(void* info) {
  auto* m = static_cast<Mapping*>(info);
  munmap(m->base, m->length);
  delete m;
}

constexpr size_t kHugePage = size_t(2) << 20;
// Below this the ordinary allocator is as good: few pages to fault in.
constexpr qsizetype kOwnMappingFrom = qsizetype(16) << 20;

// A private anonymous mapping with `bytes` usable from a 2 MiB boundary,
// asking for huge pages there. Returns the mapping; `start` gets the boundary.
Mapping mapHuge(size_t bytes, uchar** start) {
  // The extra kHugePage of slack means that rounding base up, by at most kHugePage − 1 bytes,
  // still leaves `bytes` usable after the boundary.
  const size_t length = bytes + kHugePage;
  void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (base == MAP_FAILED) throwOutOfMemory();
  const auto aligned = (reinterpret_cast<uintptr_t>(base) + kHugePage - 1) & ~(kHugePage - 1);
#ifdef MADV_HUGEPAGE
  // Only whole huge pages are advised: 5 MiB advises 4 MiB. The result is ignored; without huge
  // pages the mapping still works with ordinary pages.
  madvise(reinterpret_cast<void*>(aligned), bytes & ~(kHugePage - 1), MADV_HUGEPAGE);
#endif
  *start = reinterpret_cast<uchar*>(aligned);
  return Mapping{base, length};
}

}  // namespace

// From 4 MiB up the buffer is a mapping; below that, new[] of at least one byte, so a zero-size
// buffer still has non-null data.
ByteBuffer::ByteBuffer(size_t size) : size_(size) {
  if (size >= size_t(4) << 20) {
    const Mapping m = mapHuge(size, &data_);
    mapping_ = m.base;
    mappingLength_ = m.length;
  } else {
    data_ = new (std::nothrow) uchar[size ? size : 1];
    if (!data_) throwOutOfMemory();
  }
}

// A non-null mapping_ marks which of the two allocators made data_, so the matching release is
// used.
ByteBuffer::~ByteBuffer() {
  if (mapping_) munmap(mapping_, mappingLength_);
  else delete[] data_;
}

// RGB32 rows are packed at 4 bytes a pixel; only pictures of 16 MiB or more get their own mapping.
QImage allocatePicture(int width, int height) {
  const qsizetype bytesPerLine = qsizetype(width) * 4;
  const qsizetype bytes = bytesPerLine * height;
  if (bytes >= kOwnMappingFrom) {
    // Faulting in hundreds of megabytes 4 KiB at a time costs more than half
    // a JPEG decode; 2 MiB pages make that small.
    uchar* start = nullptr;
    const Mapping mapping = mapHuge(size_t(bytes), &start);
    const size_t length = mapping.length;
    void* base = mapping.base;
    Mapping* info = nullptr;
    // If the cleanup record cannot be allocated, the mapping would have no owner, so it is
    // unmapped here before throwing.
    try {
      info = new Mapping{base, length};
    } catch (const std::bad_alloc&) {
      munmap(base, length);
      throwOutOfMemory();
    }
    QImage image(start, width, height, bytesPerLine, QImage::Format_RGB32,
                 releaseMapping, info);
    if (image.isNull()) {
      releaseMapping(info);
      throwOutOfMemory();
    }
    return image;
  }
  QImage image(width, height, QImage::Format_RGB32);
  if (image.isNull()) throwOutOfMemory();
  return image;
}

// Starts a thread that asks the kernel to populate the picture's pages for writing, 4 MiB at a
// time. It does this only for pictures of 16 MiB or more, and only with at least two hardware
// threads.
Prefault::Prefault(const QImage& picture) {
#ifdef MADV_POPULATE_WRITE
  const qsizetype bytes = picture.sizeInBytes();
  if (bytes < kOwnMappingFrom || std::thread::hardware_concurrency() < 2) return;
  // Only our own mappings get here (see allocatePicture): page-aligned, with
  // slack after the picture, so rounding the length up stays inside.
  auto* base = const_cast<uchar*>(picture.constBits());
  const long page = sysconf(_SC_PAGESIZE);
  // A picture not on a page boundary did not come from allocatePicture's mapping, so nothing is
  // prefaulted.
  if (page <= 0 || reinterpret_cast<uintptr_t>(base) % uintptr_t(page)) return;
  // Rounds up to whole pages: 10000 bytes with 4096-byte pages gives 12288.
  const size_t length = (size_t(bytes) + size_t(page) - 1) & ~(size_t(page) - 1);
  try {
    thread_ = std::thread([this, base, length] {
      constexpr size_t kStep = size_t(4) << 20;
      for (size_t at = 0; at < length && !stop_.load(std::memory_order_relaxed); at += kStep)
        if (madvise(base + at, std::min(kStep, length - at), MADV_POPULATE_WRITE) != 0) break;
    });
  } catch (const std::system_error&) {
    // No thread: the decode faults the pages in itself.
  }
#else
  (void)picture;
#endif
}

// stop_ is checked between steps, so the thread ends after its current 4 MiB step and is joined
// here.
Prefault::~Prefault() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

// Composites each pixel over white and returns RGB32; a picture without alpha is only converted.
QImage flattenOntoWhite(QImage picture) {
  if (picture.isNull()) return picture;
  if (!picture.hasAlphaChannel()) {
    if (picture.format() != QImage::Format_RGB32) picture = picture.convertToFormat(QImage::Format_RGB32);
    if (picture.isNull()) throwOutOfMemory();
    return picture;
  }
  if (picture.format() != QImage::Format_ARGB32_Premultiplied && picture.format() != QImage::Format_ARGB32)
    picture = picture.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (picture.isNull()) throwOutOfMemory();
  const bool premultiplied = picture.format() == QImage::Format_ARGB32_Premultiplied;
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(picture.scanLine(y));
    if (picture.isNull()) throwOutOfMemory();  // scanLine detaches when shared
    for (int x = 0; x < picture.width(); ++x) {
      uint32_t p = row[x];
      if (!premultiplied) {
        const uint32_t a = p >> 24;
        if (a != 255) {
          // Rounded premultiplication: a colour of 200 at alpha 128 gives (25600 + 127) / 255 =
          // 100.
          auto mul = [a](uint32_t c) { return (c * a + 127) / 255; };
          p = a << 24 | mul((p >> 16) & 0xff) << 16 | mul((p >> 8) & 0xff) << 8 | mul(p & 0xff);
        }
      }
      row[x] = premultipliedOverWhite(p);
    }
  }
  // The bytes stay as they are; the alpha byte left by premultipliedOverWhite is simply ignored by
  // RGB32.
  picture.reinterpretAsFormat(QImage::Format_RGB32);
  return picture;
}

}  // namespace detail

using namespace detail;

// Half of physical memory, capped at INT32_MAX, worked out once: with 8 GiB of memory, 4 GiB is
// capped to 2147483647 bytes.
ReadLimits defaultReadLimits() {
  static const qint64 limit = [] {
    qint64 cap = qint64(INT32_MAX);
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
    if (pages > 0 && pageSize > 0) cap = std::min(cap, qint64(pages) * pageSize / 2);
    return cap;
  }();
  return ReadLimits{limit};
}

namespace {

// A 12-byte core header keeps planes and bit count at offsets 8 and 10; the longer headers keep
// them at 12 and 14.
bool isDibHeader(const uchar* d, size_t size) {
  if (size < 16) return false;
  const uint32_t headerSize = le32(d);
  if (headerSize == 12) {
    const uint16_t bits = le16(d + 10);
    return le16(d + 8) == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 24);
  }
  static constexpr uint32_t kSizes[] = {16, 40, 52, 56, 64, 108, 124};
  if (std::find(std::begin(kSizes), std::end(kSizes), headerSize) == std::end(kSizes)) return false;
  const uint16_t bits = le16(d + 14);
  return le16(d + 12) == 1 && (bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

}  // namespace

// Checks run in order, and the loose DIB test comes last. An icon needs a zero reserved word, type
// 1, at least one image and room for a 16-byte directory entry.
Content sniffContent(const uchar* d, size_t size) {
  if (size >= 2 && d[0] == 'B' && d[1] == 'M') return Content::Bmp;
  if (size >= 3 && d[0] == 0xff && d[1] == 0xd8 && d[2] == 0xff) return Content::Jpeg;
  if (size >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Content::Png;
  if (size >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Content::Gif;
  if (size >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0 ||
                    std::memcmp(d, "II+\0", 4) == 0 || std::memcmp(d, "MM\0+", 4) == 0))
    return Content::Tiff;
  if (size >= 4 && le32(d) == 0x9AC6CDD7u) return Content::Wmf;
  if (size >= 6) {
    const uint16_t type = le16(d), headerWords = le16(d + 2), version = le16(d + 4);
    if ((type == 1 || type == 2) && headerWords == 9 && (version == 0x100 || version == 0x300)) return Content::Wmf;
  }
  if (size >= 6 + 16 && le16(d) == 0 && le16(d + 2) == 1 && le16(d + 4) > 0) return Content::Ico;
  if (isDibHeader(d, size)) return Content::Dib;
  return Content::Unknown;
}

QImage readPicture(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  switch (sniffContent(data, size)) {
    case Content::Bmp: return readBmp(data, size, info, limits);
    case Content::Dib: return readDib(data, size, info, limits);
    case Content::Jpeg: return readJpeg(data, size, info, limits);
    case Content::Png: return readPng(data, size, info, limits);
    case Content::Gif: return readGif(data, size, info, limits);
    case Content::Tiff: return readTiff(data, size, info, limits);
    case Content::Ico: return readIco(data, size, info, limits);
    case Content::Wmf: return readWmf(data, size, info, limits);
    case Content::Unknown: break;
  }
  throwInvalidPicture();
}

}  // namespace codec
