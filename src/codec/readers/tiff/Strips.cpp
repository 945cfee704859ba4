#include "codec/readers/tiff/Strips.h"

#include "codec/readers/ReadUtil.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

namespace codec::detail {

namespace {

// Streaming stores: a picture is tens or hundreds of megabytes that would only
// push everything else out of the cache, and need not be read in first.
template <typename PixelAt>
void storeRow(uint32_t* out, uint32_t width, PixelAt at) {
  uint32_t x = 0;
#ifdef __SSE2__
  for (; x < width && (reinterpret_cast<uintptr_t>(out + x) & 15); ++x) out[x] = at(x);
  for (; x + 4 <= width; x += 4)
    _mm_stream_si128(reinterpret_cast<__m128i*>(out + x),
                     _mm_set_epi32(int(at(x + 3)), int(at(x + 2)), int(at(x + 1)), int(at(x))));
#endif
  for (; x < width; ++x) out[x] = at(x);
}

// Makes the streamed stores visible before the rows are handed on.
void fence() {
#ifdef __SSE2__
  _mm_sfence();
#endif
}

enum class Layout { Grey, Rgb, RgbAssociatedAlpha, RgbUnassociatedAlpha };

// One stored row of 8-bit samples into pixels, as libtiff's RGBA interface
// makes them: premultiplied, unassociated alpha multiplied in with its
// rounding.
void widenRow(Layout layout, const uint32_t* grey, const uchar* in, uint32_t width, uint32_t* out) {
  switch (layout) {
    case Layout::Grey:
      storeRow(out, width, [&](uint32_t x) { return grey[in[x]]; });
      break;
    case Layout::Rgb:
      widenRgbRow(in, width, out);
      break;
    case Layout::RgbAssociatedAlpha:
      storeRow(out, width, [&](uint32_t x) {
        const uchar* p = in + size_t(x) * 4;
        // A premultiplied sample never exceeds alpha, but files can lie.
        const uchar a = p[3];
        return uint32_t(a) << 24 | uint32_t(std::min(p[0], a)) << 16 | uint32_t(std::min(p[1], a)) << 8 |
               std::min(p[2], a);
      });
      break;
    case Layout::RgbUnassociatedAlpha:
      storeRow(out, width, [&](uint32_t x) {
        const uchar* p = in + size_t(x) * 4;
        const uint32_t a = p[3];
        auto m = [a](uint32_t v) { return (v * a + 127) / 255; };
        return a << 24 | m(p[0]) << 16 | m(p[1]) << 8 | m(p[2]);
      });
      break;
  }
}

bool isAlpha(uint16_t kind) { return kind == EXTRASAMPLE_ASSOCALPHA || kind == EXTRASAMPLE_UNASSALPHA; }

uint32_t stripRows(const TiffPage& page) {
  uint32_t rows = 0;
  TIFFGetFieldDefaulted(page.tif, TIFFTAG_ROWSPERSTRIP, &rows);
  return rows == 0 || rows > page.height ? page.height : rows;
}

}  // namespace

BilevelWidener::BilevelWidener(bool whiteIsZero) {
  const uint32_t ink = 0xff000000u, paper = 0xffffffffu;
  for (int byte = 0; byte < 256; ++byte)
    for (int b = 0; b < 8; ++b) table_[byte][b] = ((byte >> (7 - b)) & 1) != whiteIsZero ? paper : ink;
}

void BilevelWidener::row(const uchar* in, uint32_t width, uint32_t* out) const {
  // Fax pages are megapixels of single bits: a table per byte keeps this at
  // the speed of copying.
  const uint32_t whole = width / 8;
#ifdef __SSE2__
  if ((reinterpret_cast<uintptr_t>(out) & 15) == 0) {
    for (uint32_t i = 0; i < whole; ++i) {
      const auto* from = reinterpret_cast<const __m128i*>(table_[in[i]]);
      auto* to = reinterpret_cast<__m128i*>(out + size_t(i) * 8);
      _mm_stream_si128(to, _mm_load_si128(from));
      _mm_stream_si128(to + 1, _mm_load_si128(from + 1));
    }
    _mm_sfence();
  } else
#endif
    for (uint32_t i = 0; i < whole; ++i) std::memcpy(out + size_t(i) * 8, table_[in[i]], 32);
  for (uint32_t x = whole * 8; x < width; ++x) out[x] = table_[in[whole]][x - whole * 8];
}

bool isPlainStripPage(const TiffPage& p) {
  if (p.ownDecoding() || TIFFIsTiled(p.tif) || p.compression == COMPRESSION_OJPEG) return false;
  if (p.sampleFormat != SAMPLEFORMAT_UINT || p.bitsPerSample != 8) return false;
  if (p.samplesPerPixel > 1 && p.planar != PLANARCONFIG_CONTIG) return false;
  switch (p.photometric) {
    case PHOTOMETRIC_MINISBLACK:
    case PHOTOMETRIC_MINISWHITE:
      return p.samplesPerPixel == 1;
    case PHOTOMETRIC_RGB:
      return p.samplesPerPixel == 3 ||
             (p.samplesPerPixel == 4 && !p.extraSamples.empty() && isAlpha(p.extraSamples[0]));
    default:
      return false;
  }
}

bool decodePlainStrips(const TiffPage& page, QImage& out, uint64_t maxBuffer, const OpenAnotherHandle& another) {
  TIFF* tif = page.tif;
  const uint32_t band = stripRows(page);
  const uint32_t strips = (page.height - 1) / band + 1;
  if (TIFFNumberOfStrips(tif) < strips) throwInvalidPicture();
  const size_t rowBytes = size_t(page.width) * page.samplesPerPixel;
  if (uint64_t(TIFFScanlineSize64(tif)) != rowBytes) throwInvalidPicture();
  const uint64_t stripBytes = uint64_t(band) * rowBytes;
  // Each thread holds a strip.
  const bool both = strips > 1 && std::thread::hardware_concurrency() > 1 && stripBytes <= maxBuffer / 2;
  if (!both && stripBytes > maxBuffer) return false;

  Layout layout = Layout::Grey;
  if (page.photometric == PHOTOMETRIC_RGB)
    layout = page.samplesPerPixel == 3                              ? Layout::Rgb
             : page.extraSamples[0] == EXTRASAMPLE_ASSOCALPHA ? Layout::RgbAssociatedAlpha
                                                              : Layout::RgbUnassociatedAlpha;
  uint32_t grey[256];
  for (uint32_t v = 0; v < 256; ++v)
    grey[v] = 0xff000000u | (page.photometric == PHOTOMETRIC_MINISWHITE ? 255 - v : v) * 0x010101u;

  // Taken once here: QImage's non-const accessors may detach, which no two
  // threads may do at once.
  uchar* const pixels = out.bits();
  const size_t stride = size_t(out.bytesPerLine());
  enum Failure { None, Invalid, Memory };
  std::atomic<uint32_t> next{0};
  std::atomic<int> failure{None};
  // Strips are taken in turn by whichever thread is free; each fills its own rows.
  auto work = [&](TIFF* t) noexcept {
    std::vector<uchar> strip;
    try {
      strip.resize(size_t(stripBytes));
    } catch (const std::bad_alloc&) {
      failure = Memory;
      return;
    }
    for (uint32_t s; failure.load(std::memory_order_relaxed) == None && (s = next.fetch_add(1)) < strips;) {
      const uint32_t y = s * band, rows = std::min(band, page.height - y);
      const tmsize_t wanted = tmsize_t(rows * rowBytes);
      if (TIFFReadEncodedStrip(t, s, strip.data(), wanted) < wanted) {
        failure = Invalid;
        return;
      }
      for (uint32_t r = 0; r < rows; ++r)
        widenRow(layout, grey, strip.data() + r * rowBytes, page.width,
                 reinterpret_cast<uint32_t*>(pixels + size_t(y + r) * stride));
    }
    fence();
  };

  std::shared_ptr<TIFF> second;
  std::thread helper;
  if (both) {
    try {
      second = another();
      helper = std::thread(work, second.get());
    } catch (...) {
      // No second handle or thread: this one reads every strip.
    }
  }
  work(tif);
  if (helper.joinable()) helper.join();
  if (failure == Memory) throwOutOfMemory();
  if (failure == Invalid) throwInvalidPicture();
  return true;
}

bool isBilevelStripPage(const TiffPage& p) {
  return p.bitsPerSample == 1 && p.samplesPerPixel == 1 && p.sampleFormat != SAMPLEFORMAT_IEEEFP &&
         (p.photometric == PHOTOMETRIC_MINISWHITE || p.photometric == PHOTOMETRIC_MINISBLACK) &&
         !TIFFIsTiled(p.tif) && p.compression != COMPRESSION_OJPEG && p.compression != COMPRESSION_JPEG;
}

bool decodeBilevelStrips(const TiffPage& page, QImage& out, uint64_t maxBuffer) {
  TIFF* tif = page.tif;
  const size_t rowBytes = (size_t(page.width) + 7) / 8;
  if (uint64_t(TIFFScanlineSize64(tif)) != rowBytes) throwInvalidPicture();
  const uint64_t total = uint64_t(rowBytes) * page.height;
  if (total > maxBuffer) return false;
  ByteBuffer packed{size_t(total)};
  const BilevelWidener widener(page.photometric == PHOTOMETRIC_MINISWHITE);

  // Writing the 32-bit pixels costs more than decompressing the page, so
  // one thread decompresses while the other widens each block of rows as it
  // is done; the first, once through, widens blocks too. `ready` counts the
  // rows decompressed, or is kFailed.
  constexpr uint32_t kBlock = 32, kFailed = UINT32_MAX;
  uchar* const pixels = out.bits();  // once: QImage's non-const accessors may detach
  const size_t stride = size_t(out.bytesPerLine());
  std::atomic<uint32_t> ready{0}, nextBlock{0};
  auto widen = [&]() noexcept {
    for (;;) {
      const uint64_t first = uint64_t(nextBlock.fetch_add(1)) * kBlock;
      if (first >= page.height) return;
      const uint32_t last = uint32_t(std::min<uint64_t>(first + kBlock, page.height));
      uint32_t r;
      while ((r = ready.load(std::memory_order_acquire)) != kFailed && r < last)
        ready.wait(r, std::memory_order_acquire);
      if (r == kFailed) return;
      for (uint32_t y = uint32_t(first); y < last; ++y)
        widener.row(packed.data() + size_t(y) * rowBytes, page.width,
                    reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride));
    }
  };
  // Fax coding does not recover where its data is damaged. Read a row at a
  // time, group 4 decodes garbage past the break until libtiff reports it,
  // and a failed row would cost the whole page; libtiff's own reader decodes
  // such a strip whole and shows the rows before the break, white after. A
  // damaged strip is passed over here, and read that way once the rest is done.
  const bool fax = page.compression == COMPRESSION_CCITTRLE || page.compression == COMPRESSION_CCITTFAX3 ||
                   page.compression == COMPRESSION_CCITTFAX4 || page.compression == COMPRESSION_CCITTRLEW;
  const bool reportsDamage = page.compression == COMPRESSION_CCITTFAX4;
  uint32_t stripRows = 0;
  TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &stripRows);
  if (stripRows == 0 || stripRows > page.height) stripRows = page.height;
  std::vector<uint32_t> damaged;  // strips, for the decoding thread alone until it is done
  auto decode = [&]() noexcept {
    // Row by row even within one strip: a fax page is often a single strip.
    for (uint32_t y = 0; y < page.height; ++y) {
      const unsigned errors = reportsDamage ? tiffErrorCount(tif) : 0;
      const bool read = TIFFReadScanline(tif, packed.data() + size_t(y) * rowBytes, y, 0) >= 0;
      if (fax && (!read || (reportsDamage && tiffErrorCount(tif) != errors))) {
        damaged.push_back(y / stripRows);
        y = uint32_t(std::min<uint64_t>((uint64_t(y) / stripRows + 1) * stripRows, page.height)) - 1;
      } else if (!read) {
        ready.store(kFailed, std::memory_order_release);
        ready.notify_all();
        return;
      }
      if ((y + 1) % kBlock == 0 || y + 1 == page.height) {
        ready.store(y + 1, std::memory_order_release);
        ready.notify_all();
      }
    }
    widen();
  };
  std::thread decoder;
  try {
    decoder = std::thread(decode);
  } catch (const std::system_error&) {
    decode();
  }
  widen();
  if (decoder.joinable()) decoder.join();
  if (ready.load() == kFailed) throwInvalidPicture();
  const uchar white = page.photometric == PHOTOMETRIC_MINISWHITE ? 0x00 : 0xff;
  for (const uint32_t strip : damaged) {
    const uint32_t first = strip * stripRows, rows = std::min(stripRows, page.height - first);
    uchar* at = packed.data() + size_t(first) * rowBytes;
    std::memset(at, white, size_t(rows) * rowBytes);
    TIFFReadEncodedStrip(tif, strip, at, tmsize_t(size_t(rows) * rowBytes));
    for (uint32_t y = first; y < first + rows; ++y)
      widener.row(packed.data() + size_t(y) * rowBytes, page.width, reinterpret_cast<uint32_t*>(pixels + size_t(y) * stride));
  }
  return true;
}

}  // namespace codec::detail
