// GIF's LZW, coded in pieces on the workers and joined bit for bit.
//
// Every piece but the last ends with a clear code, which empties the decoder's
// table, so the next piece starts from the state a fresh coder has. Pieces are
// therefore independent, and the join only shifts each piece to the bit where
// the one before it ends. A restart every few megapixels costs nothing
// measurable in size (the table fills and is cleared every few thousand codes
// anyway).

#include "codec/writers/GifParts.h"

#include <algorithm>
#include <cstring>
#include <future>
#include <memory>

namespace codec::writers::gif {

namespace {

constexpr int kMaxCode = 4095;
constexpr std::size_t kMinPiece = std::size_t(1) << 20;

// Codes packed least significant bit first, as GIF wants them.
class BitWriter {
 public:
  explicit BitWriter(std::size_t reserve) { bytes_.reserve(reserve); }

  void put(uint32_t code, int width) {
    acc_ |= uint64_t(code) << used_;
    used_ += width;
    while (used_ >= 8) {
      bytes_.push_back(uint8_t(acc_));
      acc_ >>= 8;
      used_ -= 8;
    }
  }

  // The bytes and how many bits of the last one count (1..8).
  std::vector<uint8_t> finish(int& lastBits) {
    lastBits = 8;
    if (used_ > 0) {
      bytes_.push_back(uint8_t(acc_));
      lastBits = used_;
    }
    acc_ = 0;
    used_ = 0;
    return std::move(bytes_);
  }

 private:
  std::vector<uint8_t> bytes_;
  uint64_t acc_ = 0;
  int used_ = 0;
};

struct Piece {
  std::vector<uint8_t> bytes;
  int lastBits = 8;
};

// Codes one piece. The first one starts with a clear code, as decoders
// expect; every other piece follows one ending in a clear code.
Piece encodePiece(const uint8_t* data, std::size_t count, int bits, bool first, bool last) {
  const uint32_t clear = 1u << bits, end = clear + 1;
  // Open addressing on (prefix << 8 | byte); the key is stored plus one so
  // that zero marks a free slot. 8192 slots for at most 4096 codes.
  constexpr uint32_t kSlots = 8192;
  std::unique_ptr<uint32_t[]> keys(new uint32_t[kSlots]);
  std::unique_ptr<uint16_t[]> codes(new uint16_t[kSlots]);
  auto reset = [&] { std::memset(keys.get(), 0, kSlots * sizeof(uint32_t)); };
  reset();

  BitWriter out(count / 2 + 64);
  int width = bits + 1;
  uint32_t next = end + 1;
  // Writes a code at the current width, widening for the next code once the
  // decoder's table (which trails ours by one entry) reaches the limit.
  auto send = [&](uint32_t code) {
    out.put(code, width);
    if (next >= (1u << width) && width < 12) ++width;
  };
  auto restart = [&] {
    send(clear);
    width = bits + 1;
    next = end + 1;
    reset();
  };
  if (first) out.put(clear, width);

  Piece piece;
  if (count == 0) {
    if (last) send(end);
    piece.bytes = out.finish(piece.lastBits);
    return piece;
  }
  uint32_t current = data[0];
  for (std::size_t i = 1; i < count; ++i) {
    const uint32_t pixel = data[i];
    const uint32_t key = (current << 8 | pixel) + 1;
    uint32_t slot = (key * 2654435761u) >> 19;
    for (;;) {
      const uint32_t k = keys[slot];
      if (k == key) break;
      if (k == 0) break;
      slot = (slot + 1) & (kSlots - 1);
    }
    if (keys[slot] == key) {
      current = codes[slot];
      continue;
    }
    send(current);
    current = pixel;
    if (next >= kMaxCode) {
      restart();
    } else {
      keys[slot] = key;
      codes[slot] = uint16_t(next++);
    }
  }
  send(current);
  if (last) send(end);
  else restart();
  piece.bytes = out.finish(piece.lastBits);
  return piece;
}

}  // namespace

std::vector<uint8_t> lzwEncode(const uint8_t* indices, std::size_t count, int bits, int maxPieces) {
  const std::size_t pieces =
      std::max<std::size_t>(1, std::min<std::size_t>(std::size_t(std::max(1, maxPieces)), count / kMinPiece));
  const std::size_t step = (count + pieces - 1) / pieces;
  std::vector<std::future<Piece>> work;
  for (std::size_t p = 1; p < pieces; ++p) {
    const std::size_t from = p * step, n = std::min(step, count - std::min(count, from));
    work.push_back(std::async(std::launch::async, encodePiece, indices + from, n, bits, false, p + 1 == pieces));
  }
  Piece head = encodePiece(indices, std::min(step, count), bits, true, pieces == 1);

  // Joins the pieces: each starts at the bit where the one before ends.
  std::vector<uint8_t> stream = std::move(head.bytes);
  int lastBits = head.lastBits;
  for (auto& f : work) {
    Piece piece = f.get();
    if (piece.bytes.empty()) continue;
    if (lastBits == 8) {
      stream.insert(stream.end(), piece.bytes.begin(), piece.bytes.end());
      lastBits = piece.lastBits;
      continue;
    }
    const int shift = lastBits;
    std::size_t at = stream.size() - 1;
    stream.resize(stream.size() + piece.bytes.size());
    for (const uint8_t b : piece.bytes) {
      stream[at] = uint8_t(stream[at] | (b << shift));
      stream[++at] = uint8_t(b >> (8 - shift));
    }
    // The piece's bits now end shift bits later than they did on their own.
    const int total = lastBits + piece.lastBits;
    if (total <= 8) {
      stream.pop_back();
      lastBits = total;
    } else {
      lastBits = total - 8;
    }
  }
  return stream;
}

}  // namespace codec::writers::gif
