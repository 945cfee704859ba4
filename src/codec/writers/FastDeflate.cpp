#include "codec/writers/FastDeflate.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <numeric>

namespace codec::writers {

namespace {

// Tokens per block: small enough for the codes to follow the picture's
// changing content, large enough for the block headers not to matter.
constexpr std::size_t kBlockTokens = 64 * 1024;
constexpr int kMinMatch = 6;
constexpr int kMaxMatch = 258;
constexpr uint32_t kWindow = 32768;
constexpr int kLitLenSymbols = 286;
constexpr int kDistSymbols = 30;
constexpr int kEndOfBlock = 256;
// Positions in the hash table are 32-bit: longer inputs are matched in
// segments of this size, each with a table of its own.
constexpr std::size_t kSegmentBytes = std::size_t(1) << 30;
// 2^15 entries of 4 bytes: the table stays in the second-level cache.
constexpr int kHashBits = 15;

// Deflate's length symbols 257..285: the shortest match each stands for, and
// the extra bits that pick a length within its range.
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthBits[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                     2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};

// Distance symbols 0..29 in the same way.
constexpr uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                    193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistBits[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

struct SymbolTables {
  std::array<uint8_t, kMaxMatch + 1> length{};  // match length -> length symbol - 257
  // Distance - 1 -> distance symbol: below 256 directly, above by its bits
  // from the eighth up (every symbol from 16 up spans a multiple of 128).
  std::array<uint8_t, 512> distance{};
  constexpr SymbolTables() {
    for (int s = 0; s < 29; ++s) {
      // 258 has its own symbol, 285, rather than 284 with extra bits.
      const int end = s == 28 ? kMaxMatch + 1 : kLengthBase[s + 1];
      for (int len = kLengthBase[s]; len < end; ++len) length[std::size_t(len)] = uint8_t(s);
    }
    for (int s = 0; s < 30; ++s) {
      const int end = s == 29 ? int(kWindow) + 1 : kDistBase[s + 1];
      for (int d = kDistBase[s]; d < end; ++d)
        distance[std::size_t(d - 1 < 256 ? d - 1 : 256 + ((d - 1) >> 7))] = uint8_t(s);
    }
  }
  int distanceSymbol(uint32_t d) const { return distance[d - 1 < 256 ? d - 1 : 256 + ((d - 1) >> 7)]; }
};
constexpr SymbolTables kSymbols;

// Huffman code lengths no longer than maxLength for the symbols with a
// nonzero frequency. Too deep a tree is made shallower by flattening the
// frequencies and building again, which costs a little compression only on
// the rare, extremely skewed blocks that need it.
void codeLengths(const uint32_t* freq, int count, int maxLength, uint8_t* lengths) {
  std::fill(lengths, lengths + count, 0);
  std::vector<uint32_t> f(freq, freq + count);
  std::vector<int> used;
  for (int s = 0; s < count; ++s)
    if (f[std::size_t(s)]) used.push_back(s);
  if (used.empty()) return;
  if (used.size() == 1) {
    lengths[used[0]] = 1;
    return;
  }
  const std::size_t m = used.size();
  std::vector<uint64_t> weight(2 * m - 1);
  std::vector<int> parent(2 * m - 1);
  for (;;) {
    std::sort(used.begin(), used.end(), [&](int a, int b) { return f[std::size_t(a)] < f[std::size_t(b)]; });
    for (std::size_t i = 0; i < m; ++i) weight[i] = f[std::size_t(used[i])];
    // Two queues: leaves in order of weight, and internal nodes, which are made
    // in order of weight too.
    std::size_t leaf = 0, inner = m, made = m;
    auto takeSmallest = [&] {
      if (leaf < m && (inner == made || weight[leaf] <= weight[inner])) return leaf++;
      return inner++;
    };
    while (made < 2 * m - 1) {
      const std::size_t a = takeSmallest();
      const std::size_t b = takeSmallest();
      weight[made] = weight[a] + weight[b];
      parent[a] = parent[b] = int(made);
      ++made;
    }
    std::vector<int> depth(2 * m - 1, 0);
    int deepest = 0;
    for (std::size_t n = 2 * m - 2; n-- > 0;) {
      depth[n] = depth[std::size_t(parent[n])] + 1;
      deepest = std::max(deepest, depth[n]);
    }
    if (deepest <= maxLength) {
      for (std::size_t i = 0; i < m; ++i) lengths[used[i]] = uint8_t(depth[i]);
      return;
    }
    for (int s : used) f[std::size_t(s)] = (f[std::size_t(s)] >> 1) | 1;
  }
}

// Canonical codes for the lengths, bit-reversed for deflate's LSB-first order.
void canonicalCodes(const uint8_t* lengths, int count, uint16_t* codes) {
  int perLength[16] = {};
  for (int s = 0; s < count; ++s) ++perLength[lengths[s]];
  perLength[0] = 0;
  int next[16] = {};
  for (int len = 1, code = 0; len < 16; ++len) {
    code = (code + perLength[len - 1]) << 1;
    next[len] = code;
  }
  for (int s = 0; s < count; ++s) {
    const int len = lengths[s];
    if (!len) continue;
    int code = next[len]++, reversed = 0;
    for (int i = 0; i < len; ++i, code >>= 1) reversed = (reversed << 1) | (code & 1);
    codes[s] = uint16_t(reversed);
  }
}

class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& out) : out_(&out) {}

  // Room for `bytes` more output without checks in put().
  void reserve(std::size_t bytes) {
    const std::size_t at = std::size_t(pos_ - out_->data());
    if (out_->size() - at < bytes + 16) {
      out_->resize(at + bytes + 16);
      pos_ = out_->data() + at;
    }
  }
  // Stores the whole accumulator every time and moves on by the complete
  // bytes: no branch to mispredict on the unpredictable code lengths. Takes
  // at most 56 bits at a time.
  void put(uint64_t bits, int count) {
    acc_ |= bits << filled_;
    filled_ += count;
    std::memcpy(pos_, &acc_, 8);  // little-endian, as deflate wants
    pos_ += filled_ >> 3;
    acc_ >>= filled_ & ~7;
    filled_ &= 7;
  }
  void alignToByte() {
    if (filled_ > 0) *pos_++ = uint8_t(acc_);
    acc_ = 0;
    filled_ = 0;
  }
  void finish() { out_->resize(std::size_t(pos_ - out_->data())); }
  void start() { pos_ = out_->data() + out_->size(); }

 private:
  std::vector<uint8_t>* out_;
  uint8_t* pos_ = nullptr;
  uint64_t acc_ = 0;
  int filled_ = 0;
};

// Tokens: 0..255 a literal byte; a match is its length << 16 | its distance
// (lengths are at least kMinMatch, so no match looks like a literal).
struct Tokens {
  std::vector<uint32_t> token;
  uint32_t litLenFreq[kLitLenSymbols];
  uint32_t distFreq[kDistSymbols];
};

// Length of the match between a and b (a before b), known to be at least
// `len` long, up to `limit`: eight bytes a comparison.
inline std::size_t extend(const uint8_t* a, const uint8_t* b, std::size_t len, std::size_t limit) {
  while (len + 8 <= limit) {
    uint64_t x, y;
    std::memcpy(&x, a + len, 8);
    std::memcpy(&y, b + len, 8);
    if (x != y) return len + std::size_t(__builtin_ctzll(x ^ y) >> 3);
    len += 8;
  }
  while (len < limit && a[len] == b[len]) ++len;
  return len;
}

void writeBlock(Tokens& t, std::size_t count, bool final, BitWriter& out) {
  // A local copy the compiler can keep in registers: its stores through a
  // byte pointer could otherwise be the writer's own fields.
  BitWriter bits = out;
  uint32_t* litLenFreq = t.litLenFreq;
  uint32_t* distFreq = t.distFreq;
  litLenFreq[kEndOfBlock] = 1;
  // A single used symbol would make an incomplete code, which decoders refuse
  // for literals/lengths; a second one with a zero count keeps it complete.
  // The distance code gets two for the same reason (a block of literals only
  // uses none).
  if (std::count_if(litLenFreq, litLenFreq + kLitLenSymbols, [](uint32_t f) { return f != 0; }) < 2)
    litLenFreq[0] = 1;
  for (int s = 0; s < 2; ++s)
    if (std::count_if(distFreq, distFreq + kDistSymbols, [](uint32_t f) { return f != 0; }) < 2) distFreq[s] |= 1;
  uint8_t litLenLengths[kLitLenSymbols];
  uint16_t litLenCodes[kLitLenSymbols] = {};
  codeLengths(litLenFreq, kLitLenSymbols, 15, litLenLengths);
  canonicalCodes(litLenLengths, kLitLenSymbols, litLenCodes);
  uint8_t distLengths[kDistSymbols];
  uint16_t distCodes[kDistSymbols] = {};
  codeLengths(distFreq, kDistSymbols, 15, distLengths);
  canonicalCodes(distLengths, kDistSymbols, distCodes);

  int hlit = kLitLenSymbols;
  while (hlit > 257 && litLenLengths[hlit - 1] == 0) --hlit;
  int hdist = kDistSymbols;
  while (hdist > 1 && distLengths[hdist - 1] == 0) --hdist;

  // The code lengths, themselves Huffman-coded (no run-length symbols: the
  // header stays well under a percent of a block).
  uint8_t all[kLitLenSymbols + kDistSymbols];
  std::copy(litLenLengths, litLenLengths + hlit, all);
  std::copy(distLengths, distLengths + hdist, all + hlit);
  const int allCount = hlit + hdist;
  uint32_t clFreq[19] = {};
  for (int i = 0; i < allCount; ++i) ++clFreq[all[i]];
  if (std::count_if(clFreq, clFreq + 19, [](uint32_t f) { return f != 0; }) < 2) clFreq[all[0] == 0 ? 1 : 0] = 1;
  uint8_t clLengths[19];
  uint16_t clCodes[19] = {};
  codeLengths(clFreq, 19, 7, clLengths);
  canonicalCodes(clLengths, 19, clCodes);
  static constexpr uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  int hclen = 19;
  while (hclen > 4 && clLengths[kOrder[hclen - 1]] == 0) --hclen;

  // The block's exact size in bits is known from the counts; the header is
  // well under 400 bytes.
  uint64_t payloadBits = 0;
  for (int sym = 0; sym < kLitLenSymbols; ++sym)
    payloadBits += uint64_t(litLenFreq[sym]) * (litLenLengths[sym] + (sym > 256 ? kLengthBits[sym - 257] : 0u));
  for (int sym = 0; sym < kDistSymbols; ++sym)
    payloadBits += uint64_t(distFreq[sym]) * (distLengths[sym] + kDistBits[sym]);
  bits.reserve(std::size_t(payloadBits / 8) + 400);
  bits.put(final ? 1 : 0, 1);
  bits.put(2, 2);  // dynamic Huffman codes
  bits.put(uint64_t(hlit - 257), 5);
  bits.put(uint64_t(hdist - 1), 5);
  bits.put(uint64_t(hclen - 4), 4);
  for (int i = 0; i < hclen; ++i) bits.put(clLengths[kOrder[i]], 3);
  for (int i = 0; i < allCount; ++i) bits.put(clCodes[all[i]], clLengths[all[i]]);

  // Each literal's and each length's complete bits (code and extra bits) with
  // their count in the top byte; a match adds its distance's (at most 48
  // bits in all, one put).
  uint32_t literal[256];
  for (int b = 0; b < 256; ++b) literal[b] = litLenCodes[b] | uint32_t(litLenLengths[b]) << 24;
  uint32_t length[kMaxMatch + 1] = {};
  for (int len = kMinMatch; len <= kMaxMatch; ++len) {
    const int s = kSymbols.length[std::size_t(len)];
    const uint32_t code = litLenCodes[257 + s] | uint32_t(len - kLengthBase[s]) << litLenLengths[257 + s];
    length[len] = code | uint32_t(litLenLengths[257 + s] + kLengthBits[s]) << 24;
  }
  for (std::size_t i = 0; i < count; ++i) {
    const uint32_t token = t.token[i];
    if (token < 256) {
      bits.put(literal[token] & 0xffffff, int(literal[token] >> 24));
    } else {
      const uint32_t len = length[token >> 16], d = token & 0xffff;
      const int s = kSymbols.distanceSymbol(d);
      const int lenBits = int(len >> 24);
      const uint64_t dist = distCodes[s] | uint64_t(d - kDistBase[s]) << distLengths[s];
      bits.put(uint64_t(len & 0xffffff) | dist << lenBits, lenBits + distLengths[s] + kDistBits[s]);
    }
  }
  bits.put(litLenCodes[kEndOfBlock], litLenLengths[kEndOfBlock]);
  out = bits;
}

// Greedy matching with one hash probe a position, over the six bytes there
// (two pixels of RGB; on photos, shorter matches cost more bits as a length
// and a distance than as literals). Positions inside a match are not hashed:
// it would cost more time than the matches it finds save. Runs come out as
// matches at distance one.
void deflateSegment(const uint8_t* data, std::size_t size, bool final, Tokens& t, std::vector<uint32_t>& table,
                    BitWriter& bits) {
  std::fill(table.begin(), table.end(), 0u);
  auto hashAt = [&](std::size_t i) {
    uint64_t v;
    std::memcpy(&v, data + i, 8);
    return uint32_t(((v << 16) * 0x9E3779B97F4A7C15ull) >> (64 - kHashBits));
  };
  std::size_t i = 0;
  do {
    std::fill(std::begin(t.litLenFreq), std::end(t.litLenFreq), 0u);
    std::fill(std::begin(t.distFreq), std::end(t.distFreq), 0u);
    std::size_t count = 0;
    for (; count < kBlockTokens && i < size; ++count) {
      // The hash reads eight bytes; the last few go out as literals.
      if (size - i >= 8) {
        const uint32_t h = hashAt(i);
        const std::size_t candidate = table[h];
        table[h] = uint32_t(i);
        const std::size_t distance = i - candidate;
        // A slot never written holds 0, a position like any other: whatever it
        // points at is checked before it is used.
        if (distance - 1 < kWindow) {
          const std::size_t len = extend(data + candidate, data + i, 0, std::min<std::size_t>(kMaxMatch, size - i));
          if (len >= kMinMatch) {
            t.token[count] = uint32_t(len) << 16 | uint32_t(distance);
            ++t.litLenFreq[257 + kSymbols.length[len]];
            ++t.distFreq[kSymbols.distanceSymbol(uint32_t(distance))];
            i += len;
            continue;
          }
        }
      }
      t.token[count] = data[i];
      ++t.litLenFreq[data[i]];
      ++i;
    }
    writeBlock(t, count, final && i == size, bits);
  } while (i < size);
}

}  // namespace

void deflateFast(const uint8_t* data, std::size_t size, bool last, std::vector<uint8_t>& out) {
  BitWriter bits(out);
  bits.start();
  Tokens tokens;
  tokens.token.resize(std::min(size, kBlockTokens) + 1);
  std::vector<uint32_t> table(std::size_t(1) << kHashBits);
  std::size_t at = 0;
  do {
    const std::size_t n = std::min(size - at, kSegmentBytes);
    deflateSegment(data + at, n, last && at + n == size, tokens, table, bits);
    at += n;
  } while (at < size);
  if (!last) {
    // Empty stored block: brings the piece to a byte boundary.
    bits.reserve(16);
    bits.put(0, 3);
    bits.alignToByte();
    bits.put(0xffff0000u, 32);  // LEN 0, NLEN its complement
  } else {
    bits.alignToByte();
  }
  bits.finish();
}

}  // namespace codec::writers
