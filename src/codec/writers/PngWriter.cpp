// PNG, 24-bit RGB, or 32-bit RGBA with straight alpha when some pixel is not
// opaque, written here rather than through libpng so that the deflate work can
// be split over both cores.
//
// Each row gets the Sub or the Up filter, whichever leaves smaller residuals
// (both are one subtraction a byte; on photos they compress within a few
// percent of Paeth and of the full five-way choice, at a fraction of the cost,
// and the per-row choice keeps flat and striped graphics small).
//
// The filtered rows are deflated in bands on worker threads, each band a raw
// deflate piece ending on a byte boundary, so that the pieces join into one
// zlib stream (the way parallel gzip works). A band that is mostly zero
// residuals (drawings, screenshots) goes to zlib at level 1, whose string
// matching pays off there and runs fast; any other band (photos) goes to
// deflateFast, a greedy matcher with one probe a position: on the 8000x6000
// photo it takes two fifths of the time of libpng at zlib level 1 for a file
// a tenth smaller.

#include "codec/writers/Bands.h"
#include "codec/writers/Encoders.h"
#include "codec/writers/FastDeflate.h"
#include "forms/RuntimeError.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <future>
#include <memory>
#include <new>
#include <vector>

namespace codec::writers {

namespace {

constexpr int kZlibLevel = 1;
constexpr std::size_t kWindow = 32768;
// Bands in flight: two being deflated while the next one is filtered.
constexpr std::size_t kInFlight = 3;

using Bytes = std::vector<uint8_t>;

void put32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24);
  p[1] = uint8_t(v >> 16);
  p[2] = uint8_t(v >> 8);
  p[3] = uint8_t(v);
}

// Filter-type byte followed by the filtered row; picks Sub or Up by the sum of
// the residuals taken as signed bytes (the usual minimum-sum heuristic). Bpp
// is the bytes a pixel takes, 3 or 4.
template <std::size_t Bpp>
void filterRow(const uint8_t* cur, const uint8_t* prev, std::size_t n, uint8_t* out, uint8_t* scratch) {
  uint8_t* sub = out + 1;
  uint8_t* up = scratch;
  uint32_t sumSub = 0, sumUp = 0;
  for (std::size_t i = 0; i < Bpp && i < n; ++i) {
    sub[i] = cur[i];
    up[i] = uint8_t(cur[i] - prev[i]);
    sumSub += uint32_t(std::abs(int(int8_t(sub[i]))));
    sumUp += uint32_t(std::abs(int(int8_t(up[i]))));
  }
  for (std::size_t i = Bpp; i < n; ++i) {
    const uint8_t s = uint8_t(cur[i] - cur[i - Bpp]);
    const uint8_t u = uint8_t(cur[i] - prev[i]);
    sub[i] = s;
    up[i] = u;
    sumSub += uint32_t(std::abs(int(int8_t(s))));
    sumUp += uint32_t(std::abs(int(int8_t(u))));
  }
  if (sumUp < sumSub) {
    out[0] = 2;
    std::copy(up, up + n, out + 1);
  } else {
    out[0] = 1;
  }
}

struct Piece {
  Bytes data;
  uLong adler = 0;
  std::size_t rawSize = 0;
};

// zlib at level 1 for one band, primed with the end of the band before (which
// the decoder has just produced), ended with a sync flush.
void deflateWithZlib(const Bytes& band, const Bytes* previous, bool last, Bytes& out) {
  z_stream z{};
  if (deflateInit2(&z, kZlibLevel, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream* z;
    ~End() { deflateEnd(z); }
  } end{&z};
  if (previous && !previous->empty()) {
    const std::size_t n = std::min(previous->size(), kWindow);
    deflateSetDictionary(&z, previous->data() + previous->size() - n, uInt(n));
  }
  out.resize(deflateBound(&z, uLong(band.size())) + 16);
  z.next_in = const_cast<Bytef*>(band.data());
  z.avail_in = uInt(band.size());
  z.next_out = out.data();
  z.avail_out = uInt(out.size());
  const int rc = deflate(&z, last ? Z_FINISH : Z_SYNC_FLUSH);
  if (rc != (last ? Z_STREAM_END : Z_OK) || z.avail_in != 0) failEncoder("zlib", z.msg ? z.msg : "deflate failed");
  out.resize(out.size() - z.avail_out);
}

// Deflates one band of filtered rows as a piece of the single stream. A band
// whose residuals are at least `zlibPercent` zeros goes to zlib.
Piece deflateBand(std::shared_ptr<const Bytes> band, std::shared_ptr<const Bytes> previous, bool last,
                  std::size_t zlibPercent) {
  Piece piece;
  piece.rawSize = band->size();
  piece.adler = adler32_z(adler32(0, nullptr, 0), band->data(), band->size());
  const std::size_t zeros = std::size_t(std::count(band->begin(), band->end(), uint8_t(0)));
  if (zeros * 100 >= band->size() * zlibPercent) {
    deflateWithZlib(*band, previous.get(), last, piece.data);
  } else {
    piece.data.reserve(band->size() / 2);
    deflateFast(band->data(), band->size(), last, piece.data);
  }
  return piece;
}

class ChunkWriter {
 public:
  explicit ChunkWriter(OutputFile& out) : out_(out) {}

  void begin(const char* type, uint32_t length) {
    uint8_t head[8];
    put32(head, length);
    std::copy(type, type + 4, head + 4);
    out_.write(head, 8);
    crc_ = crc32(crc32(0, nullptr, 0), head + 4, 4);
  }
  void data(const void* p, std::size_t n) {
    out_.write(p, n);
    crc_ = crc32_z(crc_, static_cast<const Bytef*>(p), n);
  }
  void end() {
    uint8_t tail[4];
    put32(tail, uint32_t(crc_));
    out_.write(tail, 4);
  }

 private:
  OutputFile& out_;
  uLong crc_ = 0;
};

}  // namespace

void writePng(RowSource& rows, OutputFile& out) {
  const int width = rows.width();
  const int height = rows.height();
  if (width > 0x7fffffff / 4) throw forms::RuntimeError::overflow();
  const bool alpha = rows.hasAlpha();
  const std::size_t rowBytes = std::size_t(width) * (alpha ? 4 : 3);

  ChunkWriter chunks(out);
  static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
  out.write(signature, 8);

  uint8_t ihdr[13] = {};
  put32(ihdr, uint32_t(width));
  put32(ihdr + 4, uint32_t(height));
  ihdr[8] = 8;  // bits per sample
  ihdr[9] = alpha ? 6 : 2;  // RGBA or RGB
  chunks.begin("IHDR", 13);
  chunks.data(ihdr, 13);
  chunks.end();

  uint8_t phys[9] = {};
  put32(phys, 3780);  // 96 dpi in pixels per metre
  put32(phys + 4, 3780);
  phys[8] = 1;
  chunks.begin("pHYs", 9);
  chunks.data(phys, 9);
  chunks.end();

  BandReader reader(rows, bandRowsFor(width, height), Alpha::Keep);
  const Unpremultiplier straight;
  // With alpha, every opaque pixel adds a zero residual of its own (a quarter
  // of a photo's bytes), which must not send a photo to zlib; the transparent
  // ground around a cut-out is long runs, which deflateFast codes as well.
  const std::size_t zlibPercent = alpha ? 80 : 50;
  // RGB of the row above (zeros above the first row) and of the current one.
  Bytes prev(rowBytes, 0), cur(rowBytes), scratch(rowBytes);
  std::shared_ptr<const Bytes> previousBand;
  std::deque<std::future<Piece>> pending;
  bool first = true;
  uLong adler = adler32(0, nullptr, 0);

  auto writePiece = [&](Piece piece, bool last) {
    adler = adler32_combine(adler, piece.adler, z_off_t(piece.rawSize));
    uint8_t zlibHeader[2] = {0x78, 0x01};  // 32 KB window, fastest
    uint8_t trailer[4];
    put32(trailer, uint32_t(adler));
    const std::size_t extra = (first ? 2 : 0) + (last ? 4 : 0);
    chunks.begin("IDAT", uint32_t(piece.data.size() + extra));
    if (first) chunks.data(zlibHeader, 2);
    chunks.data(piece.data.data(), piece.data.size());
    if (last) chunks.data(trailer, 4);
    chunks.end();
    first = false;
  };

  for (int y = 0; y < height; y += reader.bandRows()) {
    const int count = std::min(reader.bandRows(), height - y);
    reader.load(y, count);
    auto band = std::make_shared<Bytes>(std::size_t(count) * (rowBytes + 1));
    for (int i = 0; i < count; ++i) {
      uint8_t* out = band->data() + std::size_t(i) * (rowBytes + 1);
      if (alpha) {
        packStraightRgba(reader.row(i), cur.data(), width, straight);
        filterRow<4>(cur.data(), prev.data(), rowBytes, out, scratch.data());
      } else {
        packRgb(reader.row(i), cur.data(), width);
        filterRow<3>(cur.data(), prev.data(), rowBytes, out, scratch.data());
      }
      prev.swap(cur);
    }
    const bool last = y + count >= height;
    pending.push_back(std::async(std::launch::async, deflateBand, band, previousBand, last, zlibPercent));
    previousBand = std::move(band);
    while (pending.size() >= kInFlight || (last && !pending.empty())) {
      Piece piece = pending.front().get();
      pending.pop_front();
      writePiece(std::move(piece), last && pending.empty());
    }
  }

  chunks.begin("IEND", 0);
  chunks.end();
}

}  // namespace codec::writers
