#include "codec/readers/ReadUtil.h"

#include "forms/Memory.h"
#include "forms/Pixels.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#include <tmmintrin.h>
#define HAVE_SSSE3_PATH 1
#endif
#include <algorithm>
#include <cmath>
#include <mutex>
#include <new>
#include <utility>
#include <system_error>
#include <sys/mman.h>
#include <unistd.h>

namespace codec {

namespace detail {

namespace {
const QString kDamaged = QStringLiteral("Immagine danneggiata");
}

void throwInvalidPicture() { throw forms::RuntimeError(forms::ErrInvalidPicture, kDamaged); }

void throwDamaged(ImageFormat format) {
  throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("Immagine %1 danneggiata").arg(formatName(format)));
}

void throwUnsupported(const QString& what) {
  throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("Formato non supportato: ") + what);
}

void nameDamaged(const forms::RuntimeError& e, ImageFormat format) {
  // The metafile player says "not valid" for what is damaged.
  if (e.number() == forms::ErrInvalidPicture &&
      (e.description() == kDamaged || e.description() == QLatin1String("Immagine non valida")))
    throwDamaged(format);
}

void throwOutOfMemory() { throw forms::RuntimeError(forms::ErrOutOfMemory, QStringLiteral("Memoria insufficiente")); }

void checkPictureSize(qint64 width, qint64 height, const ReadLimits& limits) {
  if (width <= 0 || height <= 0) throwInvalidPicture();
  const QString size = QStringLiteral("Immagine troppo grande: %1 x %2 pixel").arg(width).arg(height);
  if (width > limits.maxSide || height > limits.maxSide)
    throw forms::RuntimeError(forms::ErrOutOfMemory,
                              size + QStringLiteral("; il limite è %1 pixel per lato").arg(limits.maxSide));
  // Each factor is first bounded on its own so the product cannot overflow.
  const qint64 maxBytes = limits.maxPictureBytes;
  if (width > maxBytes / 4 || height > maxBytes / 4 || width * 4 > maxBytes / height) {
    // In millions of bytes, as the weight of a picture is shown; the limit
    // rounded down so that a picture shown as within it always is.
    const double pictureMb = double(width) * double(height) * 4 / 1e6;
    throw forms::RuntimeError(forms::ErrOutOfMemory, size + QStringLiteral(" (%1 MB); il limite è %2 MB")
                                                               .arg(std::ceil(pictureMb), 0, 'f', 0)
                                                               .arg(std::floor(maxBytes / 1e6), 0, 'f', 0));
  }
}

bool declaredSize(const uchar* d, size_t size, qint64* width, qint64* height) {
  switch (sniffContent(d, size)) {
    case Content::Png:
      if (size < 24 || std::memcmp(d + 12, "IHDR", 4) != 0) return false;
      *width = be32(d + 16), *height = be32(d + 20);
      return true;
    case Content::Gif:
      // A zero screen takes the size of the frame, which comes later.
      if (size < 10 || le16(d + 6) == 0 || le16(d + 8) == 0) return false;
      *width = le16(d + 6), *height = le16(d + 8);
      return true;
    case Content::Jpeg:
      for (size_t pos = 2;;) {
        while (pos < size && d[pos] != 0xff) ++pos;
        while (pos < size && d[pos] == 0xff) ++pos;
        if (pos >= size) return false;
        const uchar marker = d[pos++];
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xd0 && marker <= 0xd8)) continue;
        if (marker == 0xd9 || marker == 0xda || !fits(pos, 2, size)) return false;
        // Frame headers: every SOFn but the define-Huffman, JPEG-extension and arithmetic-table markers.
        if (marker >= 0xc0 && marker <= 0xcf && marker != 0xc4 && marker != 0xc8 && marker != 0xcc) {
          if (!fits(pos, 7, size)) return false;
          *height = be16(d + pos + 3), *width = be16(d + pos + 5);
          return *width > 0 && *height > 0;
        }
        pos += std::max<size_t>(be16(d + pos), 2);
      }
    default:
      return false;
  }
}

namespace {

struct Mapping {
  void* base = nullptr;
  size_t length = 0;
};

size_t pageSize() {
  static const size_t size = [] {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? size_t(page) : size_t(4096);
  }();
  return size;
}

// Below this the ordinary allocator does as well: few pages to fault in.
constexpr qsizetype kOwnMappingFrom = qsizetype(16) << 20;

// Fresh pages are expensive: every 4 KiB page of a new picture costs a fault
// and clearing by the kernel, together a good part of a photo's JPEG decode
// on this program's machines. Huge pages would make that cheap, but where
// memory is lent by a hypervisor freed huge pages are handed back to it and
// the next first touch costs several times more than plain pages.
// So the mapping of the last picture freed is kept for the next picture of
// a similar size: opening photo after photo reuses the same pages. Its pages
// beyond the first kKeptResident bytes are marked free-on-demand, so the
// kernel takes them back whenever it needs memory, and the next picture
// simply faults in what was taken. Marking is not free either: the first
// write to each such page afterwards costs about as much as a fault on
// virtual machines (the page table's dirty bit is set again), twice the cost
// of writing the page, so a page-sized scan or fax reuses its pages as they are.
constexpr size_t kKeptResident = size_t(48) << 20;

class MappingCache {
 public:
  static MappingCache& instance() {
    // Never destroyed: pictures may be released after static destruction.
    static auto* cache = new MappingCache;
    return *cache;
  }

  Mapping acquire(size_t bytes, bool* recycled) {
    const size_t length = (bytes + pageSize() - 1) & ~(pageSize() - 1);
    Mapping spare;
    {
      std::lock_guard lock(mutex_);
      spare = std::exchange(cached_, Mapping{});
    }
    // A much bigger spare would hold memory the picture does not need.
    if (spare.base && spare.length >= length && spare.length / 2 <= length) {
      *recycled = true;
      return spare;
    }
    if (spare.base) munmap(spare.base, spare.length);
    void* base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throwOutOfMemory();
    return Mapping{base, length};
  }

  void release(Mapping m) {
#ifdef MADV_FREE
    const size_t kept = std::min(m.length, kKeptResident);
    if (kept == m.length || madvise(static_cast<char*>(m.base) + kept, m.length - kept, MADV_FREE) == 0) {
      Mapping old;
      {
        std::lock_guard lock(mutex_);
        old = std::exchange(cached_, m);
      }
      if (old.base) munmap(old.base, old.length);
      return;
    }
#endif
    munmap(m.base, m.length);
  }

 private:
  std::mutex mutex_;
  Mapping cached_;
};

void releasePicture(void* info) {
  auto* m = static_cast<Mapping*>(info);
  MappingCache::instance().release(*m);
  delete m;
}

// allocatePicture, telling whether the pages are new rather than recycled.
QImage allocate(int width, int height, bool* freshPages) {
  *freshPages = true;
  const qsizetype bytesPerLine = qsizetype(width) * 4;
  const qsizetype bytes = bytesPerLine * height;
  if (bytes < kOwnMappingFrom) {
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull()) throwOutOfMemory();
    return image;
  }
  bool recycled = false;
  const Mapping mapping = MappingCache::instance().acquire(size_t(bytes), &recycled);
  *freshPages = !recycled;
  auto* info = new (std::nothrow) Mapping(mapping);
  if (!info) {
    munmap(mapping.base, mapping.length);
    throwOutOfMemory();
  }
  QImage image(static_cast<uchar*>(info->base), width, height, bytesPerLine, QImage::Format_RGB32, releasePicture,
               info);
  if (image.isNull()) {
    releasePicture(info);
    throwOutOfMemory();
  }
  return image;
}

}  // namespace

ByteBuffer::ByteBuffer(size_t size) : size_(size) {
  data_ = new (std::nothrow) uchar[size ? size : 1];
  if (!data_) throwOutOfMemory();
}

ByteBuffer::~ByteBuffer() { delete[] data_; }

QImage allocatePicture(int width, int height) {
  bool fresh = false;
  return allocate(width, height, &fresh);
}

NewPicture::NewPicture(int width, int height) {
  bool freshPages = false;
  image = allocate(width, height, &freshPages);
#ifdef MADV_POPULATE_WRITE
  const qsizetype bytes = image.sizeInBytes();
  if (!freshPages || bytes < kOwnMappingFrom || std::thread::hardware_concurrency() < 2) return;
  // Only our own mappings get here (see allocate): page-aligned and
  // page-rounded, so rounding the length up stays inside.
  auto* base = const_cast<uchar*>(image.constBits());
  const long page = sysconf(_SC_PAGESIZE);
  if (page <= 0 || reinterpret_cast<uintptr_t>(base) % uintptr_t(page)) return;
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
  (void)freshPages;
#endif
}

NewPicture::~NewPicture() {
  stop_ = true;
  if (thread_.joinable()) thread_.join();
}

}  // namespace detail

using namespace detail;

namespace {

#ifdef HAVE_SSSE3_PATH
// Four pixels at a time with one byte shuffle; most machines have it, the
// build's baseline does not.
__attribute__((target("ssse3"))) void rgbRowShuffled(const uchar* in, uint32_t width, uint32_t* out) {
  const __m128i order = _mm_setr_epi8(2, 1, 0, -1, 5, 4, 3, -1, 8, 7, 6, -1, 11, 10, 9, -1);
  const __m128i opaque = _mm_set1_epi32(int(0xff000000u));
  uint32_t x = 0;
  for (; x < width && (reinterpret_cast<uintptr_t>(out + x) & 15); ++x)
    out[x] = 0xff000000u | uint32_t(in[3 * x]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x + 2];
  // Each load takes 16 bytes for the 12 used: stop while the row has 4 more.
  for (; x + 6 <= width; x += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + size_t(x) * 3));
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + x), _mm_or_si128(_mm_shuffle_epi8(p, order), opaque));
  }
  for (; x < width; ++x)
    out[x] = 0xff000000u | uint32_t(in[3 * x]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x + 2];
  // The streamed stores are seen by whoever reads the row next.
  _mm_sfence();
}

const bool kHasSsse3 = __builtin_cpu_supports("ssse3");
#endif

}  // namespace

namespace detail {

void widenRgbRow(const uchar* in, uint32_t width, uint32_t* out) {
#ifdef HAVE_SSSE3_PATH
  if (kHasSsse3) {
    rgbRowShuffled(in, width, out);
    return;
  }
#endif
  for (uint32_t x = 0; x < width; ++x)
    out[x] = 0xff000000u | uint32_t(in[3 * x]) << 16 | uint32_t(in[3 * x + 1]) << 8 | in[3 * x + 2];
}

}  // namespace detail

QImage finishPicture(QImage picture) {
  if (picture.isNull()) return picture;
  switch (picture.format()) {
    case QImage::Format_RGB32:
      return picture;
    case QImage::Format_ARGB32:
    case QImage::Format_ARGB32_Premultiplied:
      break;
    default:
      picture = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                  : QImage::Format_RGB32);
      if (picture.isNull()) throwOutOfMemory();
      if (picture.format() == QImage::Format_RGB32) return picture;
      break;
  }
  const bool straight = picture.format() == QImage::Format_ARGB32;
  uchar* const bits = picture.bits();  // detaches a shared picture once, here
  if (!bits) throwOutOfMemory();
  const qsizetype stride = picture.bytesPerLine();
  bool transparent = false;
  for (int y = 0; y < picture.height(); ++y) {
    auto* row = reinterpret_cast<uint32_t*>(bits + y * stride);
    for (int x = 0; x < picture.width(); ++x) {
      const uint32_t p = row[x], a = p >> 24;
      if (a == 255) continue;
      transparent = true;
      if (straight) {
        row[x] = forms::pixels::premultiply(p);
      } else {
        // A premultiplied channel never exceeds alpha, but files can lie.
        auto c = [a](uint32_t v) { return v > a ? a : v; };
        row[x] = a << 24 | c((p >> 16) & 0xff) << 16 | c((p >> 8) & 0xff) << 8 | c(p & 0xff);
      }
    }
  }
  picture.reinterpretAsFormat(transparent ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
  return picture;
}

ReadLimits defaultReadLimits() { return ReadLimits{forms::pictureCeilingBytes(), forms::kMaxPictureSide}; }

namespace {

bool isDibHeader(const uchar* d, size_t size) {
  if (size < 16) return false;
  const uint32_t headerSize = le32(d);
  if (headerSize == 12) {
    const uint16_t bits = le16(d + 10);
    return le16(d + 8) == 1 && (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 24);
  }
  // The header sizes the bitmap reader takes: OS/2 2.x headers stop after
  // any field, so every multiple of four from 16 to 64.
  const bool sized = (headerSize >= 16 && headerSize <= 64 && headerSize % 4 == 0) || headerSize == 108 ||
                     headerSize == 124;
  if (!sized) return false;
  const uint16_t bits = le16(d + 14);
  return le16(d + 12) == 1 &&
         (bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32);
}

bool brandIs(const uchar* d, std::initializer_list<const char*> brands) {
  for (const char* b : brands)
    if (std::memcmp(d, b, 4) == 0) return true;
  return false;
}

// An ISO media file ("ftyp" first) holding a still picture: AVIF or HEIF.
// The major brand decides when it can; a general one (mif1, msf1) leaves it
// to the compatible brands that follow.
Content isoPicture(const uchar* d, size_t size) {
  if (size < 16 || std::memcmp(d + 4, "ftyp", 4) != 0) return Content::Unknown;
  const uchar* major = d + 8;
  if (brandIs(major, {"avif", "avis"})) return Content::Avif;
  if (brandIs(major, {"heic", "heix", "hevc", "hevx", "heim", "heis"})) return Content::Heif;
  const uint64_t boxEnd = std::min<uint64_t>(be32(d), size);
  bool heif = brandIs(major, {"mif1", "msf1"});
  for (uint64_t at = 16; at + 4 <= boxEnd; at += 4) {
    if (brandIs(d + at, {"avif", "avis"})) return Content::Avif;
    heif = heif || brandIs(d + at, {"heic", "heix", "mif1", "msf1"});
  }
  return heif ? Content::Heif : Content::Unknown;
}

}  // namespace

ImageFormat detail::formatOf(Content content) {
  switch (content) {
    case Content::Bmp:
    case Content::Dib: return ImageFormat::Bmp;
    case Content::Jpeg: return ImageFormat::Jpeg;
    case Content::Png: return ImageFormat::Png;
    case Content::Gif: return ImageFormat::Gif;
    case Content::Tiff: return ImageFormat::Tiff;
    case Content::Ico: return ImageFormat::Ico;
    case Content::Wmf: return ImageFormat::Wmf;
    case Content::WebP: return ImageFormat::WebP;
    case Content::Avif: return ImageFormat::Avif;
    case Content::Heif: return ImageFormat::Heif;
    case Content::Jxl: return ImageFormat::Jxl;
    case Content::Psd: return ImageFormat::Psd;
    case Content::Svg: return ImageFormat::Svg;
    case Content::Emf: return ImageFormat::Emf;
    case Content::Unknown: break;
  }
  return ImageFormat::Unknown;
}

Content sniffContent(const uchar* d, size_t size) {
  if (size >= 2 && d[0] == 'B' && d[1] == 'M') return Content::Bmp;
  // Start of image; stray bytes may come before the next marker.
  if (size >= 3 && d[0] == 0xff && d[1] == 0xd8) return Content::Jpeg;
  if (size >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Content::Png;
  if (size >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Content::Gif;
  if (size >= 4 && (std::memcmp(d, "II*\0", 4) == 0 || std::memcmp(d, "MM\0*", 4) == 0 ||
                    std::memcmp(d, "II+\0", 4) == 0 || std::memcmp(d, "MM\0+", 4) == 0))
    return Content::Tiff;
  if (size >= 4 && le32(d) == 0x9AC6CDD7u) return Content::Wmf;
  if (size >= 12 && std::memcmp(d, "RIFF", 4) == 0 && std::memcmp(d + 8, "WEBP", 4) == 0) return Content::WebP;
  if (size >= 2 && d[0] == 0xff && d[1] == 0x0a) return Content::Jxl;  // a bare code stream
  if (size >= 12 && std::memcmp(d, "\0\0\0\x0cJXL \r\n\x87\n", 12) == 0) return Content::Jxl;
  if (size >= 6 && std::memcmp(d, "8BPS", 4) == 0 && (be16(d + 4) == 1 || be16(d + 4) == 2)) return Content::Psd;
  if (const Content iso = isoPicture(d, size); iso != Content::Unknown) return iso;
  if (size >= 6) {
    const uint16_t type = le16(d), headerWords = le16(d + 2), version = le16(d + 4);
    if ((type == 1 || type == 2) && headerWords == 9 && (version == 0x100 || version == 0x300)) return Content::Wmf;
  }
  if (size >= 44 && le32(d) == 1 && le32(d + 40) == 0x464D4520u) return Content::Emf;  // " EMF"
  if (size >= 6 + 16 && le16(d) == 0 && (le16(d + 2) == 1 || le16(d + 2) == 2) && le16(d + 4) > 0)
    return Content::Ico;  // icons, and cursors (type 2)
  if (isDibHeader(d, size)) return Content::Dib;
  if (looksLikeSvg(d, size)) return Content::Svg;
  return Content::Unknown;
}

QImage readPicture(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  const Content content = sniffContent(data, size);
  try {
    switch (content) {
      case Content::Bmp: return readBmp(data, size, info, limits);
      case Content::Dib: return readDib(data, size, info, limits);
      case Content::Jpeg: return readJpeg(data, size, info, limits);
      case Content::Png: return readPng(data, size, info, limits);
      case Content::Gif: return readGif(data, size, info, limits);
      case Content::Tiff: return readTiff(data, size, info, limits);
      case Content::Ico: return readIco(data, size, info, limits);
      case Content::Wmf: return readWmf(data, size, info, limits);
      case Content::Svg: return readSvg(data, size, info, limits);
      case Content::Emf: return readEmf(data, size, info, limits);
      case Content::WebP: return readWebp(data, size, info, limits);
      case Content::Avif:
      case Content::Heif: return readHeif(data, size, info, limits);
      case Content::Jxl: return readJxl(data, size, info, limits);
      case Content::Psd: return readPsd(data, size, info, limits);
      case Content::Unknown: break;
    }
  } catch (const forms::RuntimeError& e) {
    nameDamaged(e, formatOf(content));
    throw;
  }
  throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("File non riconosciuto come immagine"));
}

}  // namespace codec
