// Turning rows into palette indices.
//
// A picture that already has 256 colours or fewer (icons, drawings) keeps them
// exactly: the first pass over the rows collects the colours and gives up at
// the 257th, which on a photo happens within the first rows.
//
// Anything richer gets a palette from libimagequant run on a sample of the
// picture: one pixel in every square of a few pixels, half a megapixel in all.
// The colours of a photo are spread over its whole area, so the sample finds
// nearly the palette the whole picture would, at a fraction of the cost: on
// the 8000x6000 photo quantizing the whole picture took seconds, and a sample
// of one to three megapixels mapped hardly better than a smaller one.
//
// The pixels are then mapped onto the palette with Floyd-Steinberg error
// diffusion, serpentine, in horizontal stripes on the workers: without it,
// smooth skies and skin tones break into visible bands at 256 colours. Each
// stripe starts its diffusion afresh, which leaves no visible seam on a
// dithered picture. The nearest colour is looked up in a table of 64 levels a
// channel, each entry filled the first time it is needed; the error a coarse
// entry makes is carried on by the diffusion like any other.

#include "codec/writers/Bands.h"
#include "codec/writers/Encoders.h"
#include "codec/writers/GifParts.h"

#include <libimagequant.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <future>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace codec::writers::gif {

int workerCount() {
  const unsigned n = std::thread::hardware_concurrency();
  return int(std::clamp(n, 1u, 8u));
}

void SeeThroughRows::readRows(int y, int count, uint32_t* dst, qsizetype dstStride) {
  source_.readRows(y, count, dst, dstStride);
  static const Unpremultiplier straight;
  for (int i = 0; i < count; ++i) {
    uint32_t* row = reinterpret_cast<uint32_t*>(reinterpret_cast<uchar*>(dst) + i * dstStride);
    for (int x = 0; x < width(); ++x)
      row[x] = (row[x] >> 24) < 128 ? 0u : 0xff000000u | straight(row[x]);
  }
}

bool mapExactly(RowSource& rows, uint8_t* indexed, Palette& palette, bool seeThrough) {
  const int width = rows.width();
  const int height = rows.height();
  if (seeThrough) palette.count = kTransparentEntry + 1;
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
        if (src[x] == 0) {  // only see-through rows hold it
          dst[x] = kTransparentEntry;
          continue;
        }
        const uint32_t key = src[x] | 0xff000000u;
        if (key != lastKey) {
          uint32_t slot = (key * 2654435761u) >> 22;
          while (keys[slot] != key && keys[slot] != 0) slot = (slot + 1) & (kSlots - 1);
          if (keys[slot] == 0) {
            if (palette.count == 256) return false;
            keys[slot] = key;
            values[slot] = uint8_t(palette.count);
            palette.colours[std::size_t(palette.count)] = {uint8_t(key >> 16), uint8_t(key >> 8), uint8_t(key)};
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

namespace {

constexpr double kSamplePixels = 5e5;
// libimagequant at its fastest, then a few rounds of k-means in the measure the
// mapping uses: on the 8000x6000 photo 0.15 s for a palette that maps within
// 2 % of the mean error of libimagequant's default speed, which took 1.1 s.
constexpr int kQuantizeSpeed = 10;
constexpr int kRefineRounds = 3;

// Rows for the workers: straight from the picture when it is in memory as
// RGB32, otherwise read one at a time under a lock (the sources keep state),
// transparency over white.
class SharedRows {
 public:
  explicit SharedRows(RowSource& rows) : source_(rows) {
    const QImage* img = rows.image();
    if (img && !rows.hasAlpha() &&
        (img->format() == QImage::Format_RGB32 || img->format() == QImage::Format_ARGB32_Premultiplied) &&
        img->width() == rows.width() && img->height() == rows.height())
      image_ = img;
  }

  // Rows [y, y + count) into `buffer` (count * width pixels), unless the
  // picture is in memory; returns where row y starts, rows width apart.
  const uint32_t* rows(int y, int count, uint32_t* buffer) {
    if (image_ && image_->bytesPerLine() == qsizetype(image_->width()) * 4)
      return reinterpret_cast<const uint32_t*>(image_->constScanLine(y));
    std::lock_guard lock(mutex_);
    if (image_) {
      for (int i = 0; i < count; ++i)
        std::memcpy(buffer + std::size_t(i) * std::size_t(image_->width()), image_->constScanLine(y + i),
                    std::size_t(image_->width()) * 4);
    } else {
      source_.readRows(y, count, buffer, qsizetype(source_.width()) * 4);
      if (source_.hasAlpha()) putOverWhite(buffer, count * source_.width());
    }
    return buffer;
  }

 private:
  RowSource& source_;
  const QImage* image_ = nullptr;
  std::mutex mutex_;
};

struct LiqFree {
  void operator()(liq_attr* p) const { liq_attr_destroy(p); }
  void operator()(liq_image* p) const { liq_image_destroy(p); }
  void operator()(liq_result* p) const { liq_result_destroy(p); }
};

// Nearest palette entry from `first` on by plain RGB distance, through a table
// of 64 levels a channel filled on demand.
class Nearest {
 public:
  explicit Nearest(const Palette& palette, int first = 0)
      : first_(first), count_(palette.count), table_(new uint16_t[kCells]) {
    std::fill(table_.get(), table_.get() + kCells, kUnknown);
    for (int i = 0; i < count_; ++i) {
      r_[i] = palette.colours[std::size_t(i)].r;
      g_[i] = palette.colours[std::size_t(i)].g;
      b_[i] = palette.colours[std::size_t(i)].b;
    }
  }

  int operator()(int r, int g, int b) {
    const int cell = (r >> 2) << 12 | (g >> 2) << 6 | (b >> 2);
    uint16_t& entry = table_[std::size_t(cell)];
    if (entry == kUnknown) entry = search((r & ~3) + 2, (g & ~3) + 2, (b & ~3) + 2);
    return entry;
  }

 private:
  static constexpr std::size_t kCells = 64 * 64 * 64;
  static constexpr uint16_t kUnknown = 0xffff;

  uint16_t search(int r, int g, int b) const {
    int best = first_, bestDistance = INT32_MAX;
    for (int i = first_; i < count_; ++i) {
      const int dr = r - r_[i], dg = g - g_[i], db = b - b_[i];
      const int d = dr * dr + dg * dg + db * db;
      if (d < bestDistance) {
        bestDistance = d;
        best = i;
      }
    }
    return uint16_t(best);
  }

  int first_;
  int count_;
  int r_[256] = {}, g_[256] = {}, b_[256] = {};
  std::unique_ptr<uint16_t[]> table_;
};

// One row of Floyd-Steinberg in the direction Step. Errors are kept in 64ths
// and diffused at three quarters of their size (weights 21, 9, 15 and 3 in
// place of 28, 12, 20 and 4): on photos full-strength diffusion adds its own
// noise to the picture's, raising the mean error well above libimagequant's,
// while three quarters still breaks smooth areas out of their bands.
template <int Step>
void ditherRow(const uint32_t* src, uint8_t* dst, int width, int* here, int* below, Nearest& nearest,
               const Palette& palette) {
  int x = Step > 0 ? 0 : width - 1;
  for (int n = 0; n < width; ++n, x += Step) {
    const uint32_t p = src[x];
    if (p == 0) {  // transparent (only see-through rows hold it): no colour, no error to pass on
      dst[x] = kTransparentEntry;
      continue;
    }
    int* e = here + 3 * (x + 1);
    int* b = below + 3 * (x + 1);
    const int red = std::clamp(int((p >> 16) & 0xff) + ((e[0] + 32) >> 6), 0, 255);
    const int green = std::clamp(int((p >> 8) & 0xff) + ((e[1] + 32) >> 6), 0, 255);
    const int blue = std::clamp(int(p & 0xff) + ((e[2] + 32) >> 6), 0, 255);
    const int index = nearest(red, green, blue);
    dst[x] = uint8_t(index);
    const Colour& c = palette.colours[std::size_t(index)];
    const int error[3] = {red - c.r, green - c.g, blue - c.b};
    for (int k = 0; k < 3; ++k) {
      e[3 * Step + k] += error[k] * 21;
      b[-3 * Step + k] += error[k] * 9;
      b[k] += error[k] * 15;
      b[3 * Step + k] += error[k] * 3;
    }
  }
}

// Floyd-Steinberg over rows [y0, y1), serpentine.
void ditherStripe(SharedRows& shared, int width, int y0, int y1, const Palette& palette, int first,
                  uint8_t* indexed) {
  Nearest nearest(palette, first);
  const int bandRows = bandRowsFor(width, y1 - y0);
  std::unique_ptr<uint32_t[]> buffer(new uint32_t[std::size_t(width) * std::size_t(bandRows)]);
  // Errors of this row and the next, one pixel of margin each side.
  const std::size_t span = std::size_t(width + 2) * 3;
  std::vector<int> here(span, 0), below(span, 0);
  for (int y = y0; y < y1; y += bandRows) {
    const int count = std::min(bandRows, y1 - y);
    const uint32_t* band = shared.rows(y, count, buffer.get());
    for (int i = 0; i < count; ++i) {
      const uint32_t* src = band + std::size_t(i) * std::size_t(width);
      uint8_t* dst = indexed + std::size_t(y + i) * std::size_t(width);
      if (((y + i - y0) & 1) == 0)
        ditherRow<1>(src, dst, width, here.data(), below.data(), nearest, palette);
      else
        ditherRow<-1>(src, dst, width, here.data(), below.data(), nearest, palette);
      std::swap(here, below);
      std::fill(below.begin(), below.end(), 0);
    }
  }
}

// One round of k-means in plain RGB over the sample: each entry moves to the
// mean of the sample pixels nearest to it. libimagequant chooses the palette
// for its own, perceptual, measure; the mapping here uses plain RGB distance.
void refine(Palette& palette, int first, const std::vector<liq_color>& sample) {
  Nearest nearest(palette, first);
  std::array<std::array<uint64_t, 4>, 256> sums{};
  for (const liq_color& c : sample) {
    auto& s = sums[std::size_t(nearest(c.r, c.g, c.b))];
    s[0] += c.r, s[1] += c.g, s[2] += c.b, s[3] += 1;
  }
  for (int i = first; i < palette.count; ++i) {
    const auto& s = sums[std::size_t(i)];
    if (s[3] == 0) continue;
    palette.colours[std::size_t(i)] = {uint8_t((s[0] + s[3] / 2) / s[3]), uint8_t((s[1] + s[3] / 2) / s[3]),
                                       uint8_t((s[2] + s[3] / 2) / s[3])};
  }
}

}  // namespace

Palette paletteFromSample(RowSource& rows, bool seeThrough) {
  const int width = rows.width();
  const int height = rows.height();
  const int step = std::max(1, int(std::ceil(std::sqrt(double(width) * double(height) / kSamplePixels))));
  const int sampleWidth = (width + step - 1) / step, sampleHeight = (height + step - 1) / step;
  std::vector<liq_color> sample;
  sample.reserve(std::size_t(sampleWidth) * std::size_t(sampleHeight));
  std::unique_ptr<uint32_t[]> row(new uint32_t[std::size_t(width)]);
  for (int sy = 0; sy < sampleHeight; ++sy) {
    // The middle row of each step, and the pixel in the middle of each step
    // (shifted from row to row so that columns do not line up).
    const int y = std::min(height - 1, sy * step + step / 2);
    rows.readRows(y, 1, row.get(), qsizetype(width) * 4);
    for (int sx = 0; sx < sampleWidth; ++sx) {
      const uint32_t p = row[std::size_t(std::min(width - 1, sx * step + (sy + sx) % step))];
      if (p != 0) sample.push_back({uint8_t(p >> 16), uint8_t(p >> 8), uint8_t(p), 255});  // transparent: no colour
    }
  }
  // One entry goes to the transparent pixels; a picture with none visible needs no colours.
  Palette palette;
  if (seeThrough) palette.count = kTransparentEntry + 1;
  if (sample.empty()) {
    palette.count = std::max(palette.count, 2);
    return palette;
  }

  std::unique_ptr<liq_attr, LiqFree> attr(liq_attr_create());
  if (!attr) throw std::bad_alloc();
  liq_set_max_colors(attr.get(), 256 - palette.count);
  liq_set_speed(attr.get(), kQuantizeSpeed);
  std::unique_ptr<liq_image, LiqFree> image(
      liq_image_create_rgba(attr.get(), sample.data(), int(sample.size()), 1, 0));
  if (!image) throw std::bad_alloc();
  liq_result* raw = nullptr;
  const liq_error quantized = liq_image_quantize(image.get(), attr.get(), &raw);
  std::unique_ptr<liq_result, LiqFree> result(raw);
  if (quantized == LIQ_OUT_OF_MEMORY) throw std::bad_alloc();
  if (quantized != LIQ_OK) failEncoder("libimagequant", "quantization failed");
  const liq_palette* pal = liq_get_palette(result.get());
  const int first = palette.count;
  for (unsigned i = 0; i < pal->count; ++i)
    palette.colours[std::size_t(first) + i] = {pal->entries[i].r, pal->entries[i].g, pal->entries[i].b};
  palette.count += int(pal->count);
  for (int round = 0; round < kRefineRounds; ++round) refine(palette, first, sample);
  return palette;
}

void mapDithered(RowSource& rows, const Palette& palette, uint8_t* indexed, bool seeThrough) {
  const int first = seeThrough ? kTransparentEntry + 1 : 0;
  const int width = rows.width();
  const int height = rows.height();
  SharedRows shared(rows);
  // Stripes of at least a few hundred rows: the table each fills is worth it.
  const int stripes = std::max(1, std::min(workerCount(), height / 256));
  std::vector<std::future<void>> work;
  for (int s = 1; s < stripes; ++s) {
    const int y0 = int(qint64(height) * s / stripes), y1 = int(qint64(height) * (s + 1) / stripes);
    work.push_back(std::async(std::launch::async, ditherStripe, std::ref(shared), width, y0, y1, std::cref(palette),
                              first, indexed));
  }
  std::exception_ptr error;
  try {
    ditherStripe(shared, width, 0, int(height / stripes), palette, first, indexed);
  } catch (...) {
    error = std::current_exception();
  }
  for (auto& f : work) {
    try {
      f.get();
    } catch (...) {
      if (!error) error = std::current_exception();
    }
  }
  if (error) std::rethrow_exception(error);
}

}  // namespace codec::writers::gif
