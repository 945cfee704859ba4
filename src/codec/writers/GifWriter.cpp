// GIF89a with a palette of at most 256 colours: one image, and for a picture
// with transparency the one extension that names its transparent colour.
// The container is a few fixed fields, written here; the indices come from
// GifQuantize.cpp and their LZW coding from GifLzw.cpp, both spread over the
// cores, which giflib's one-line-at-a-time coder cannot be.

#include "codec/writers/Encoders.h"
#include "codec/writers/GifParts.h"
#include "forms/RuntimeError.h"

#include <algorithm>
#include <cstdint>
#include <vector>

namespace codec::writers {

namespace {

void put16(std::vector<uint8_t>& out, int v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}

void encode(const uint8_t* indexed, int width, int height, const gif::Palette& palette, bool seeThrough,
            OutputFile& out) {
  // The colour table holds a power of two entries, at least two; LZW codes
  // start one bit wider than the indices, which take at least two bits.
  int bits = 1;
  while ((1 << bits) < palette.count) ++bits;
  const int codeBits = std::max(2, bits);

  std::vector<uint8_t> head;
  head.insert(head.end(), {'G', 'I', 'F', '8', '9', 'a'});
  put16(head, width);
  put16(head, height);
  head.push_back(uint8_t(0x80 | (bits - 1) << 4 | (bits - 1)));  // global table, its depth and size
  head.push_back(0);                                             // background index
  head.push_back(0);                                             // square pixels
  for (int i = 0; i < (1 << bits); ++i) {
    const gif::Colour c = i < palette.count ? palette.colours[std::size_t(i)] : gif::Colour{};
    head.insert(head.end(), {c.r, c.g, c.b});
  }
  if (seeThrough)  // graphic control: no disposal, no delay, entry 0 transparent
    head.insert(head.end(), {0x21, 0xf9, 4, 0x01, 0, 0, gif::kTransparentEntry, 0});
  head.push_back(0x2c);  // the image: at the origin, the whole screen, no local table, not interlaced
  put16(head, 0);
  put16(head, 0);
  put16(head, width);
  put16(head, height);
  head.push_back(0);
  head.push_back(uint8_t(codeBits));
  out.write(head.data(), head.size());

  const std::vector<uint8_t> codes =
      gif::lzwEncode(indexed, std::size_t(width) * std::size_t(height), codeBits);
  // Sub-blocks of at most 255 bytes, each after its length, framed a stretch
  // at a time: a huge picture's codes are not held twice.
  constexpr std::size_t kBlock = 255;
  constexpr std::size_t kStretch = kBlock * 4096;
  std::vector<uint8_t> framed;
  framed.reserve(kStretch + kStretch / kBlock + 2);
  for (std::size_t at = 0; at < codes.size(); at += kBlock) {
    const std::size_t n = std::min(kBlock, codes.size() - at);
    framed.push_back(uint8_t(n));
    framed.insert(framed.end(), codes.begin() + std::ptrdiff_t(at), codes.begin() + std::ptrdiff_t(at + n));
    if (framed.size() >= kStretch) {
      out.write(framed.data(), framed.size());
      framed.clear();
    }
  }
  framed.push_back(0);     // end of the image data
  framed.push_back(0x3b);  // end of the file
  out.write(framed.data(), framed.size());
}

}  // namespace

void writeGif(RowSource& rows, OutputFile& out) {
  const int width = rows.width();
  const int height = rows.height();
  // Refused before any file is touched (checkWritableSize); sides are 16-bit fields.
  if (width > kMaxGifSide || height > kMaxGifSide) throw forms::RuntimeError::overflow();
  std::vector<uint8_t> indexed(std::size_t(width) * std::size_t(height));
  gif::Palette palette;
  // GIF has one transparent colour and no partial cover: a pixel under half
  // opacity becomes that colour, every other pixel its own colour, opaque.
  const bool seeThrough = rows.hasAlpha();
  gif::SeeThroughRows visible(rows);
  RowSource& source = seeThrough ? static_cast<RowSource&>(visible) : rows;
  if (!gif::mapExactly(source, indexed.data(), palette, seeThrough)) {
    palette = gif::paletteFromSample(source, seeThrough);
    gif::mapDithered(source, palette, indexed.data(), seeThrough);
  }
  encode(indexed.data(), width, height, palette, seeThrough, out);
}

}  // namespace codec::writers
