// GIF89a with a palette of at most 256 colours.
//
// A picture that already has 256 colours or fewer (icons, drawings) keeps them
// exactly: the first pass over the rows collects the colours and gives up at the
// 257th, which on a photo happens within the first rows. Anything richer is
// quantized by libimagequant and remapped with its Floyd-Steinberg dithering at
// full level: without dithering, smooth skies and skin tones in a photo break
// into visible bands at 256 colours, and libimagequant already holds dithering
// back on edges and flat areas, where it would only add noise.

#include "codec/writers/Bands.h"
#include "codec/writers/Encoders.h"
#include "forms/RuntimeError.h"

#include <gif_lib.h>
#include <libimagequant.h>

#include <array>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace codec::writers {

namespace {

constexpr int kMaxGifDimension = 65535;

struct Palette {
  std::array<GifColorType, 256> colors{};
  int count = 0;
};

// Maps the picture onto its own colours; false when it has more than 256.
bool mapExactly(RowSource& rows, uint8_t* indexed, Palette& palette) {
  const int width = rows.width();
  const int height = rows.height();
  // Open addressing on the RGB32 value; 0 marks a free slot (RGB32 pixels
  // always carry 0xff in the top byte).
  constexpr uint32_t kSlots = 1024;
  std::array<uint32_t, kSlots> keys{};
  std::array<uint8_t, kSlots> values{};
  BandReader reader(rows, bandRowsFor(width, height));
  for (int y = 0; y < height; y += reader.bandRows()) {
    const int count = std::min(reader.bandRows(), height - y);
    reader.load(y, count);
    for (int i = 0; i < count; ++i) {
      const uint32_t* src = reader.row(i);
      uint8_t* dst = indexed + std::size_t(y + i) * std::size_t(width);
      uint32_t lastKey = 0;
      uint8_t lastIndex = 0;
      for (int x = 0; x < width; ++x) {
        const uint32_t key = src[x] | 0xff000000u;
        if (key != lastKey) {
          uint32_t slot = (key * 2654435761u) >> 22;
          while (keys[slot] != key && keys[slot] != 0) slot = (slot + 1) & (kSlots - 1);
          if (keys[slot] == 0) {
            if (palette.count == 256) return false;
            keys[slot] = key;
            values[slot] = uint8_t(palette.count);
            palette.colors[std::size_t(palette.count)] = {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
            ++palette.count;
          }
          lastKey = key;
          lastIndex = values[slot];
        }
        dst[x] = lastIndex;
      }
    }
  }
  return true;
}

// Rows for libimagequant, which asks for them in any order and, built with
// OpenMP, from several threads. A picture in memory is read directly; any
// other source is read a band at a time into a few cached bands, under a lock.
class QuantizerRows {
 public:
  explicit QuantizerRows(RowSource& rows) : source_(rows), bandRows_(bandRowsFor(rows.width(), rows.height())) {
    const QImage* img = rows.image();
    if (img && img->format() == QImage::Format_RGB32 && img->width() == rows.width() &&
        img->height() == rows.height())
      image_ = img;
  }

  static void callback(liq_color out[], int row, int width, void* self) {
    static_cast<QuantizerRows*>(self)->fill(out, row, width);
  }

  // The first failure of the source; the quantizer cannot be stopped midway,
  // so the rows it asks for after that are black.
  std::exception_ptr error() const { return error_; }

 private:
  struct Band {
    int y = -1;
    std::unique_ptr<uint32_t[]> pixels;
    unsigned long long used = 0;
  };

  static void convert(const uint32_t* src, liq_color* out, int width) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = src[x];
      out[x] = {uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255};
    }
  }

  void fill(liq_color* out, int row, int width) noexcept {
    if (image_) {
      convert(reinterpret_cast<const uint32_t*>(image_->constScanLine(row)), out, width);
      return;
    }
    std::lock_guard lock(mutex_);
    const int y0 = row - row % bandRows_;
    Band* band = nullptr;
    for (Band& b : bands_)
      if (b.y == y0) band = &b;
    if (!band && error_) {
      for (int x = 0; x < width; ++x) out[x] = {0, 0, 0, 255};
      return;
    }
    if (!band) {
      band = &bands_[0];
      for (Band& b : bands_)
        if (b.used < band->used) band = &b;
      try {
        if (!band->pixels) band->pixels.reset(new uint32_t[std::size_t(width) * std::size_t(bandRows_)]);
        band->y = -1;
        source_.readRows(y0, std::min(bandRows_, source_.height() - y0), band->pixels.get(), qsizetype(width) * 4);
        band->y = y0;
      } catch (...) {
        if (!error_) error_ = std::current_exception();
        for (int x = 0; x < width; ++x) out[x] = {0, 0, 0, 255};
        return;
      }
    }
    band->used = ++clock_;
    convert(band->pixels.get() + std::size_t(row - y0) * std::size_t(width), out, width);
  }

  RowSource& source_;
  const int bandRows_;
  const QImage* image_ = nullptr;
  std::mutex mutex_;
  std::array<Band, 4> bands_;
  unsigned long long clock_ = 0;
  std::exception_ptr error_;
};

struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

void quantize(RowSource& rows, uint8_t* indexed, Palette& palette) {
  const int width = rows.width();
  const int height = rows.height();
  QuantizerRows source(rows);
  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  if (!attr) throw std::bad_alloc();
  liq_set_max_colors(attr.get(), 256);
  std::unique_ptr<liq_image, LiqFree> image(
      liq_image_create_custom(attr.get(), QuantizerRows::callback, &source, width, height, 0));
  if (!image) throw std::bad_alloc();
  liq_result* raw = nullptr;
  const liq_error quantized = liq_image_quantize(image.get(), attr.get(), &raw);
  std::unique_ptr<liq_result, LiqFree> result(raw);
  if (source.error()) std::rethrow_exception(source.error());
  if (quantized == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  if (quantized != LIQ_OK) failEncoder("libimagequant", "quantization failed");
  liq_set_dithering_level(result.get(), 1.0f);
  const liq_error remapped =
      liq_write_remapped_image(result.get(), image.get(), indexed, std::size_t(width) * std::size_t(height));
  if (source.error()) std::rethrow_exception(source.error());
  if (remapped == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  if (remapped != LIQ_OK) failEncoder("libimagequant", "remapping failed");
  const liq_palette* pal = liq_get_palette(result.get());
  palette.count = int(pal->count);
  for (unsigned i = 0; i < pal->count; ++i) palette.colors[i] = {pal->entries[i].r, pal->entries[i].g, pal->entries[i].b};
}

struct GifSink {
  OutputFile* out;
  std::exception_ptr error;
};

int writeGifBytes(GifFileType* gif, const GifByteType* data, int size) {
  auto* sink = static_cast<GifSink*>(gif->UserData);
  try {
    sink->out->write(data, std::size_t(size));
    return size;
  } catch (...) {
    if (!sink->error) sink->error = std::current_exception();
    return 0;
  }
}

void encode(const uint8_t* indexed, int width, int height, const Palette& palette, OutputFile& out) {
  GifSink sink{&out, nullptr};
  int error = 0;
  GifFileType* gif = EGifOpen(&sink, writeGifBytes, &error);
  if (!gif) failEncoder("giflib", GifErrorString(error));
  auto fail = [&](int code) {
    if (sink.error) std::rethrow_exception(sink.error);
    failEncoder("giflib", GifErrorString(code));
  };
  struct Closer {
    GifFileType* gif;
    ~Closer() {
      if (gif) EGifCloseFile(gif, nullptr);
    }
  } closer{gif};
  struct MapFree {
    ColorMapObject* map;
    ~MapFree() { GifFreeMapObject(map); }
  } map{nullptr};

  // The colour table holds a power of two entries, at least two.
  const int bits = std::max(1, GifBitSize(std::max(palette.count, 2)));
  map.map = GifMakeMapObject(1 << bits, nullptr);
  if (!map.map) throw std::bad_alloc();
  for (int i = 0; i < palette.count; ++i) map.map->Colors[i] = palette.colors[std::size_t(i)];

  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, width, height, bits, 0, map.map) == GIF_ERROR) fail(gif->Error);
  if (EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr) == GIF_ERROR) fail(gif->Error);
  for (int y = 0; y < height; ++y)
    if (EGifPutLine(gif, const_cast<GifPixelType*>(indexed + std::size_t(y) * std::size_t(width)), width) ==
        GIF_ERROR)
      fail(gif->Error);
  closer.gif = nullptr;
  if (EGifCloseFile(gif, &error) == GIF_ERROR) fail(error);
  if (sink.error) std::rethrow_exception(sink.error);
}

}  // namespace

void writeGif(RowSource& rows, OutputFile& out) {
  const int width = rows.width();
  const int height = rows.height();
  if (width > kMaxGifDimension || height > kMaxGifDimension)
    throw forms::RuntimeError(forms::ErrInvalidPicture, QStringLiteral("Invalid picture"));
  std::vector<uint8_t> indexed(std::size_t(width) * std::size_t(height));
  Palette palette;
  if (!mapExactly(rows, indexed.data(), palette)) {
    palette = Palette{};
    quantize(rows, indexed.data(), palette);
  }
  encode(indexed.data(), width, height, palette, out);
}

}  // namespace codec::writers
