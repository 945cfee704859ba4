// PSD and PSB (the large variant): the merged composite the file carries
// after its layers, in 1, 8 or 16 bits a channel, RGB, grey, CMYK, indexed
// or bitmap, stored raw or run-length coded. The layers themselves are
// never drawn: a file saved without its composite is refused and says so.
//
// Written here because no decoding library of the format's own is kept in
// the distribution; the general image libraries that read it carry far more
// than this needs. Every length and offset comes from the file and is
// checked against the buffer before use; rows are decoded one at a time
// into a buffer of exactly one row.

#include "codec/readers/ReadUtil.h"

#include <vector>

namespace codec {

using namespace detail;

namespace {

enum Mode : int { Bitmap = 0, Grey = 1, Indexed = 2, Rgb = 3, Cmyk = 4, Multichannel = 7, Duotone = 8, Lab = 9 };

[[noreturn]] void damaged() { throwDamaged(ImageFormat::Psd); }

// Reads big-endian numbers from a bounded window of the file.
class Cursor {
 public:
  Cursor(const uchar* d, uint64_t size) : d_(d), size_(size) {}
  uint64_t at() const { return at_; }
  uint64_t left() const { return size_ - at_; }
  const uchar* here() const { return d_ + at_; }
  void skip(uint64_t n) {
    if (!fits(at_, n, size_)) damaged();
    at_ += n;
  }
  uint32_t u8() { return take(1)[0]; }
  uint32_t u16() { return be16(take(2)); }
  uint32_t u32() { return be32(take(4)); }
  uint64_t u64() {
    const uchar* p = take(8);
    return uint64_t(be32(p)) << 32 | be32(p + 4);
  }

 private:
  const uchar* take(uint64_t n) {
    const uchar* p = here();
    skip(n);
    return p;
  }
  const uchar* d_;
  uint64_t size_;
  uint64_t at_ = 0;
};

struct Header {
  bool big = false;  // PSB: 64-bit section lengths, 32-bit run-length counts
  int channels = 0;
  int width = 0, height = 0;
  int depth = 0;
  int mode = 0;
};

// PackBits: a count byte n, then n + 1 literal bytes (n < 128) or one byte
// repeated 257 - n times (n > 128); 128 does nothing. The row must come out
// exactly full from exactly its bytes' worth of input.
bool unpackRow(const uchar* src, uint64_t length, uchar* dst, size_t rowBytes) {
  size_t out = 0;
  uint64_t in = 0;
  while (in < length) {
    const int n = src[in++];
    if (n < 128) {
      const size_t run = size_t(n) + 1;
      if (!fits(in, run, length) || run > rowBytes - out) return false;
      std::memcpy(dst + out, src + in, run);
      in += run;
      out += run;
    } else if (n > 128) {
      const size_t run = 257 - size_t(n);
      if (in >= length || run > rowBytes - out) return false;
      std::memset(dst + out, src[in++], run);
      out += run;
    }
  }
  return out == rowBytes;
}

// 16 bits to 8, rounded.
inline uint32_t narrow(const uchar* p) { return (uint32_t(be16(p)) * 255 + 32767) / 65535; }

}  // namespace

QImage readPsd(const uchar* data, size_t size, PictureInfo* info, const ReadLimits& limits) {
  Cursor c(data, size);
  Header h;
  if (size < 26 || std::memcmp(data, "8BPS", 4) != 0) damaged();
  c.skip(4);
  const uint32_t version = c.u16();
  if (version != 1 && version != 2) damaged();
  h.big = version == 2;
  c.skip(6);
  h.channels = int(c.u16());
  const uint32_t height = c.u32(), width = c.u32();
  h.depth = int(c.u16());
  h.mode = int(c.u16());
  if (h.channels < 1 || h.channels > 56 || width == 0 || height == 0 || width > INT32_MAX || height > INT32_MAX)
    damaged();
  h.width = int(width);
  h.height = int(height);

  const QString psd = h.big ? QStringLiteral("PSB") : QStringLiteral("PSD");
  int colours = 0;
  switch (h.mode) {
    case Bitmap:
    case Grey:
    case Duotone:  // the grey the inks are printed from
    case Indexed: colours = 1; break;
    case Rgb: colours = 3; break;
    case Cmyk: colours = 4; break;
    case Lab: throwUnsupported(psd + QStringLiteral(" in Lab"));
    case Multichannel: throwUnsupported(psd + QStringLiteral(" multicanale"));
    default: damaged();
  }
  if (h.mode == Indexed && h.depth != 8) damaged();
  if (h.depth == 32) throwUnsupported(psd + QStringLiteral(" a 32 bit"));
  if ((h.depth == 1) != (h.mode == Bitmap) || (h.depth != 1 && h.depth != 8 && h.depth != 16)) damaged();
  if (h.channels < colours) damaged();

  // Colour mode data: the palette of an indexed picture.
  const uint32_t modeLength = c.u32();
  std::vector<uint32_t> palette;
  if (h.mode == Indexed) {
    if (modeLength < 768) damaged();
    const uchar* p = c.here();
    c.skip(768);
    for (int i = 0; i < 256; ++i) palette.push_back(0xff000000u | uint32_t(p[i]) << 16 | uint32_t(p[256 + i]) << 8 | p[512 + i]);
    c.skip(modeLength - 768);
  } else {
    c.skip(modeLength);
  }

  // Image resources: the resolution, and whether the composite is real.
  double dpi = 96;
  bool merged = true;
  {
    const uint32_t length = c.u32();
    Cursor r(c.here(), length);
    c.skip(length);
    while (r.left() >= 12) {
      r.skip(4);  // a signature, "8BIM" or another maker's
      const uint32_t id = r.u16();
      const uint32_t nameLength = r.u8();
      r.skip(((nameLength + 2) & ~1u) - 1);  // a Pascal name, padded to even with its length byte
      const uint32_t blockLength = r.u32();
      const uchar* block = r.here();
      r.skip(blockLength);
      if (blockLength & 1) r.skip(std::min<uint64_t>(1, r.left()));
      if (id == 0x03ED && blockLength >= 16) {
        const double perInch = be32(block) / 65536.0;  // always per inch, whatever unit is shown
        if (perInch >= 1) dpi = perInch;  // some writers put 1 in the raw field, meaning none
      } else if (id == 0x0421 && blockLength >= 5) {
        merged = block[4] != 0;
      }
    }
  }

  // Layers: only the sign of their count matters here. Negative, the first
  // channel past the colours is the composite's transparency.
  bool alpha = false;
  {
    const uint64_t length = h.big ? c.u64() : c.u32();
    if (!fits(c.at(), length, size)) damaged();
    Cursor l(c.here(), length);
    c.skip(length);
    if (length >= (h.big ? 10u : 6u)) {
      const uint64_t layersLength = h.big ? l.u64() : l.u32();
      if (layersLength >= 2) alpha = int16_t(l.u16()) < 0;
    }
  }
  alpha = alpha && h.channels > colours && h.mode != Indexed && h.mode != Bitmap;

  const QString noComposite = QStringLiteral("Immagine %1 senza immagine composita: il file contiene solo i livelli").arg(psd);
  if (!merged || c.left() < 2) throw forms::RuntimeError(forms::ErrInvalidPicture, noComposite);
  const uint32_t compression = c.u16();
  if (compression == 2 || compression == 3) throwUnsupported(psd + QStringLiteral(" con immagine composita compressa ZIP"));
  if (compression > 1) damaged();

  checkPictureSize(h.width, h.height, limits);
  const int used = colours + (alpha ? 1 : 0);
  const size_t rowBytes = h.depth == 1 ? (size_t(h.width) + 7) / 8 : size_t(h.width) * size_t(h.depth / 8);
  const uint64_t rows = uint64_t(h.channels) * uint64_t(h.height);

  // Where the next row of each channel used starts. Rows are stored channel
  // after channel; run-length coded ones are preceded by every row's length.
  uint64_t next[5] = {};
  const uchar* counts = nullptr;
  const uint64_t countBytes = h.big ? 4 : 2;
  auto count = [&](uint64_t i) -> uint64_t { return h.big ? be32(counts + 4 * i) : be16(counts + 2 * i); };
  if (compression == 0) {
    if (rowBytes > c.left() / rows) damaged();
    for (int ch = 0; ch < used; ++ch) next[ch] = c.at() + uint64_t(ch) * uint64_t(h.height) * rowBytes;
  } else {
    if (rows > c.left() / countBytes) damaged();
    counts = c.here();
    c.skip(rows * countBytes);
    uint64_t at = c.at();
    for (int ch = 0; ch < used; ++ch) {
      next[ch] = at;
      for (int y = 0; y < h.height; ++y) {
        at += count(uint64_t(ch) * uint64_t(h.height) + uint64_t(y));
        if (at > size) damaged();
      }
    }
  }

  NewPicture target(h.width, h.height);
  QImage& picture = target.image;
  std::vector<uchar> buffers(size_t(used) * rowBytes);
  const uchar* row[5] = {};
  for (int y = 0; y < h.height; ++y) {
    for (int ch = 0; ch < used; ++ch) {
      if (compression == 0) {
        row[ch] = data + next[ch];
        next[ch] += rowBytes;
      } else {
        const uint64_t n = count(uint64_t(ch) * uint64_t(h.height) + uint64_t(y));
        uchar* out = buffers.data() + size_t(ch) * rowBytes;
        if (!fits(next[ch], n, size) || !unpackRow(data + next[ch], n, out, rowBytes)) damaged();
        next[ch] += n;
        row[ch] = out;
      }
    }
    auto* dst = reinterpret_cast<uint32_t*>(picture.scanLine(y));
    const size_t step = h.depth == 16 ? 2 : 1;
    auto sample = [&](int ch, int x) -> uint32_t {
      return step == 2 ? narrow(row[ch] + 2 * size_t(x)) : row[ch][x];
    };
    for (int x = 0; x < h.width; ++x) {
      uint32_t r, g, b;
      switch (h.mode) {
        case Bitmap: r = g = b = (row[0][x >> 3] >> (7 - (x & 7)) & 1) ? 0 : 255; break;
        case Indexed: {
          const uint32_t p = palette[row[0][x]];
          r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
          break;
        }
        case Rgb: r = sample(0, x), g = sample(1, x), b = sample(2, x); break;
        case Cmyk: {
          // Stored as the paper left uncovered: 255 is no ink.
          const uint32_t k = sample(3, x);
          r = (sample(0, x) * k + 127) / 255, g = (sample(1, x) * k + 127) / 255, b = (sample(2, x) * k + 127) / 255;
          break;
        }
        default: r = g = b = sample(0, x); break;
      }
      uint32_t a = 255;
      if (alpha) {
        a = sample(colours, x);
        // The composite's colours are matted with white where transparent;
        // taking the white away leaves the premultiplied colour.
        const uint32_t white = 255 - a;
        r = r > white ? std::min(r - white, a) : 0;
        g = g > white ? std::min(g - white, a) : 0;
        b = b > white ? std::min(b - white, a) : 0;
      }
      dst[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  if (alpha) picture.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
  if (info) *info = PictureInfo{ImageFormat::Psd, h.width, h.height, h.depth * (h.mode == Bitmap ? 1 : used), dpi};
  return finishPicture(std::move(picture));
}

}  // namespace codec
